#pragma once

#include <QString>
#include <cstdint>

namespace korvana {

// After a recording: when the file's header claims a duration more than 10 % off the
// recorded one (realDuration plus one frame time, 100 ns units), its frame time is set so
// that its frames last as long as the recording did. True when the header was corrected.
bool CorrectAviTiming(const QString& fileName, int64_t realDuration, int64_t avgTimePerFrame);

}  // namespace korvana

#pragma once

#include <QString>

namespace korvana {

// A muxer that could not finish its file (the disk ran full under it) leaves the headers it
// wrote at the start: no frame count, RIFF and "movi" sizes that cover nothing, perhaps half a
// frame at the end. This cuts such a file after its last whole chunk and writes the sizes and
// the frame count, so that players show every frame written and the right duration. The file
// keeps no index ("idx1"): players find the frames by reading them. True when the file was
// mended; a finished file, an OpenDML file or one that is not AVI is left as it is.
bool FinishCutAviFile(const QString& fileName);

// True for an AVI file with its headers but not one frame, as a recording stopped at once
// after a switch to a new file leaves it: nothing a player could show.
bool AviHoldsNoFrame(const QString& fileName);

}  // namespace korvana

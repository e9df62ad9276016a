#pragma once
// Settings files that hold a password are readable by their owner only, also one written by
// hand or copied in with everyone's rights.

#include <QString>

namespace korvana {

// Takes every right of the group and of other users from the file when it holds a password;
// true when it did so. A missing file, one without a password or one already private is left.
bool MakeOwnerOnlyIfItHoldsPassword(const QString& path);

}  // namespace korvana

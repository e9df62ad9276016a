#pragma once

#include <QByteArray>
#include <QString>

namespace korvana {

// Writes bytes to a temporary file beside path, flushes it to disk and renames it over path
// only when every byte was written; on any failure path is left as it was and no temporary
// file remains. The file keeps the permissions of the one it replaces; ownerOnly takes away
// every right of the group and of other users, for a file that holds a password.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                         bool ownerOnly = false);

}  // namespace korvana

#include "settings/owner_only.h"

#include <QFile>
#include <QFileInfo>

#include "settings/xml_document.h"

namespace korvana {

bool MakeOwnerOnlyIfItHoldsPassword(const QString& path) {
  constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  if (!QFileInfo(path).isFile()) return false;
  const QFile::Permissions permissions = QFile::permissions(path);
  if (!(permissions & kOthers)) return false;
  // A file that fails to load still holds what was read before the fault.
  TXmlDocument document(QStringLiteral("settings"));
  document.LoadFromFile(path);
  if (!document.HoldsPassword()) return false;
  return QFile::setPermissions(path, permissions & ~kOthers);
}

}  // namespace korvana

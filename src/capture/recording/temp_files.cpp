/*
 * Hands out temporary file names in one folder, each proven by creating the file, and records
 * every name with its tag so the destructor deletes them all; reuse returns the first earlier name
 * of the same tag.
 */
#include "capture/recording/temp_files.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <chrono>

namespace korvana {

TTempFiles::TTempFiles(const QString& tempFolder)
    : FTempFolder(tempFolder.isEmpty() ? QDir::tempPath() : tempFolder) {}

TTempFiles::~TTempFiles() {
  for (const auto& [tag, name] : FEntries) QFile::remove(name);
}

QString TTempFiles::MakeTempFileName(const QString& tag, bool reuse) {
  if (reuse) {
    for (const auto& [listedTag, name] : FEntries) {
      if (listedTag == tag) return name;
    }
  }
  const QString base = QDir(FTempFolder).filePath(tag);
  // Up to six tries (0 through kFurtherAttempts); XXXXXX becomes a unique part, and the file stays
  // on disk after this object closes it.
  for (int attempt = 0; attempt <= kFurtherAttempts; ++attempt) {
    QTemporaryFile file(base + "XXXXXX.tmp");
    file.setAutoRemove(false);
    if (file.open()) {
      const QString name = file.fileName();
      FEntries.emplace_back(tag, name);
      return name;
    }
  }
  const auto clockMs = static_cast<quint32>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now().time_since_epoch())
                                                .count());
  const QString name = QString("%1%2%3.tmp")
                           .arg(base)
                           .arg(clockMs, 8, 16, QChar('0'))
                           .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
  // Listed under kFailedTag, so a later reuse of tag never returns this name, which was never
  // created.
  FEntries.emplace_back(kFailedTag, name);
  return name;
}

}  // namespace korvana

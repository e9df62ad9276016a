#pragma once
// Files no user sees (the compressor dialog's recording, for one), made unique in the system's
// temporary folder and deleted when the engine registry goes away at the end of the process.

#include <QString>
#include <utility>
#include <vector>

namespace korvana {

// Main thread only.
class TTempFiles {
 public:
  // Tag under which a name that could not be created is remembered.
  static constexpr char kFailedTag[] = "zzz";
  static constexpr int kFurtherAttempts = 5;

  // tempFolder empty: QDir::tempPath().
  explicit TTempFiles(const QString& tempFolder = {});
  ~TTempFiles();
  TTempFiles(const TTempFiles&) = delete;
  TTempFiles& operator=(const TTempFiles&) = delete;

  // With reuse, a name already handed out for tag comes again. Otherwise a new file named
  // tag + a unique part + ".tmp" is created to prove it can be; when no attempt succeeds the
  // name is made from a clock value and a random number and is not created.
  QString MakeTempFileName(const QString& tag, bool reuse);

  // Every name handed out with its tag, in order.
  const std::vector<std::pair<QString, QString>>& Entries() const { return FEntries; }

 private:
  QString FTempFolder;
  std::vector<std::pair<QString, QString>> FEntries;  // tag, file name
};

}  // namespace korvana

#pragma once
// The activity log: the timestamp text of every log line and the log file log.txt
// (UTF-16 little-endian, written straight through, readable by others while open).

#include <QDateTime>
#include <QString>
#include <memory>

namespace korvana {

// The system's short date, a blank and its long time without time zone; the date alone at
// exactly 00:00:00.
QString TimestampText(const QDateTime& at);

class TLogFile {
 public:
  // Creates path anew (an existing file is emptied); nullptr when it cannot be created.
  static std::unique_ptr<TLogFile> Create(const QString& path);
  ~TLogFile();
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  // Appends text in one write; returns false when the write failed. Never throws: the
  // program keeps running on a full disk or a removed file.
  bool Write(const QString& text);

 private:
  explicit TLogFile(int fd) : FFd(fd) {}
  int FFd;
};

}  // namespace korvana

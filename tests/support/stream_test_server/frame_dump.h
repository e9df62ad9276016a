#pragma once
// Every picture a test camera sends, appended to a file as it goes out: a 32-bit little-endian
// length, then the bytes. A test compares what a recording holds with what was sent.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <mutex>

namespace korvana::test {

class TFrameDump {
 public:
  // No file name: nothing is written.
  explicit TFrameDump(const QString& fileName) : FFile(fileName) {
    if (!fileName.isEmpty()) FFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
  }

  // From any thread; written through at once, as the server may be killed at any moment.
  void Append(const char* data, qsizetype size) {
    if (!FFile.isOpen()) return;
    const std::lock_guard lock(FLock);
    char length[4];
    qToLittleEndian<quint32>(quint32(size), length);
    FFile.write(length, 4);
    FFile.write(data, size);
    FFile.flush();
  }

 private:
  std::mutex FLock;
  QFile FFile;
};

}  // namespace korvana::test

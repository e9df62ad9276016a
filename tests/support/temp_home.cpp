/*
 * Reads and writes whole files inside the test's temporary folder. The constructor throws when the
 * folder cannot be made, so every object that exists has a valid path.
 */
#include "temp_home.h"

#include <QFile>
#include <stdexcept>

namespace korvana::test {

TTempHome::TTempHome() {
  if (!FDir.isValid()) throw std::runtime_error("cannot create a temporary folder");
}

void TTempHome::Write(const QString& name, const QByteArray& bytes) const {
  QFile file(File(name));
  // A failed open and a short write both throw.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write " + name.toStdString());
  }
}

QByteArray TTempHome::Read(const QString& name) const {
  QFile file(File(name));
  // A missing or unreadable file reads as empty bytes, just like an empty file.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace korvana::test

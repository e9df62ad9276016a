#pragma once
// A temporary folder for one test, removed with everything in it when the test ends.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace korvana::test {

class TTempHome {
 public:
  TTempHome();
  QString Path() const { return FDir.path(); }
  QString File(const QString& name) const { return FDir.filePath(name); }
  void Write(const QString& name, const QByteArray& bytes) const;
  QByteArray Read(const QString& name) const;

 private:
  QTemporaryDir FDir;
};

}  // namespace korvana::test

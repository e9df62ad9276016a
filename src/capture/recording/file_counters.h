#pragma once
// The numbers behind the numbered file names, shared by every grabber of the process: one
// counter per folder, prefix and extension, seeded from the files already in the folder.

#include <QString>
#include <QStringList>
#include <map>

namespace korvana {

// Main thread only (names are made there); the engine registry owns the one instance.
class TFileCounters {
 public:
  // Folder (with its trailing "/"), prefix and extension without its dot, joined as they are.
  static QString CounterKey(const QString& folder, const QString& prefix, const QString& ext);

  // Adds the counters for "bmp", "jpg" and recordingExt that do not exist yet, at 0. When one
  // was added and scanFolder is set, files named prefix* in the folder raise the counters.
  void SetupCounters(const QString& folder, const QString& prefix, bool scanFolder,
                     const QString& recordingExt);

  // The next number of a counter (set up first when missing): 1 when resetToOne is set (which
  // clears it), else the last number + 1. *usedKey names the counter that keeps the number,
  // empty when none could be found (the number is then 1 and nothing is stored).
  int NextNumber(const QString& folder, const QString& prefix, const QString& ext, bool scanFolder,
                 bool& resetToOne, QString* usedKey);

  // A number handed out as value is returned: the counter goes back by one (not below 0),
  // but only when it still holds value, that is when nobody took a number since.
  bool GiveBack(const QString& key, int value);

  // The last number of a counter; -1 when there is no such counter.
  int Number(const QString& key) const;
  QStringList Keys() const;

 private:
  void ScanFolder(const QString& folder, const QString& prefix);

  std::map<QString, int> FAutoFileSequentialCount;  // key -> last number, sorted by key
};

}  // namespace korvana

/*
 * Keeps one last-used number per folder, prefix and extension key in a sorted map. SetupCounters
 * creates missing keys at 0 and, when it added one, raises them from numbered files already in the
 * folder. NextNumber hands out and stores the next number, and GiveBack undoes a hand-out when no
 * number was taken since.
 */
#include "capture/recording/file_counters.h"

#include <QDir>
#include <algorithm>

namespace korvana {

namespace {

// The folder scan reads this many characters before the first dot, whatever the name's
// minimum number of digits is.
constexpr int kScannedDigits = 6;

}  // namespace

QString TFileCounters::CounterKey(const QString& folder, const QString& prefix,
                                  const QString& ext) {
  // Plain concatenation, so the same folder with and without its trailing slash gives two
  // different counters.
  return folder + prefix + ext;
}

void TFileCounters::SetupCounters(const QString& folder, const QString& prefix, bool scanFolder,
                                  const QString& recordingExt) {
  bool added = false;
  for (const QString& ext : {QString("bmp"), QString("jpg"), recordingExt}) {
    added |= FAutoFileSequentialCount.try_emplace(CounterKey(folder, prefix, ext), 0).second;
  }
  // The folder is scanned only when a key was new, so a folder already seen is not read again.
  if (added && scanFolder) ScanFolder(folder, prefix);
}

void TFileCounters::ScanFolder(const QString& folder, const QString& prefix) {
  const QDir dir(folder.isEmpty() ? QDir::currentPath() : folder);
  // No name filter: a prefix may hold wildcard characters such as "[" or "?".
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
  for (const QString& name : names) {
    if (!name.startsWith(prefix)) continue;
    const qsizetype dot = name.indexOf('.');
    // Example: "cap000042.avi" has its dot at 9, so "000042" raises the "avi" counter to 42;
    // "cap1234567.avi" reads only "234567".
    if (dot < kScannedDigits) continue;
    const QString digits = name.mid(dot - kScannedDigits, kScannedDigits);
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); })) continue;
    const auto counter =
        FAutoFileSequentialCount.find(CounterKey(folder, prefix, name.mid(dot + 1)));
    if (counter == FAutoFileSequentialCount.end()) continue;
    // The highest number on disk wins, whatever order the names come in.
    counter->second = std::max(counter->second, digits.toInt());
  }
}

int TFileCounters::NextNumber(const QString& folder, const QString& prefix, const QString& ext,
                              bool scanFolder, bool& resetToOne, QString* usedKey) {
  const QString key = CounterKey(folder, prefix, ext);
  auto counter = FAutoFileSequentialCount.find(key);
  if (counter == FAutoFileSequentialCount.end()) {
    SetupCounters(folder, prefix, scanFolder, ext);
    counter = FAutoFileSequentialCount.find(key);
  }
  if (usedKey) usedKey->clear();
  if (counter == FAutoFileSequentialCount.end()) return 1;
  // Example: a counter at 41 hands out and stores 42; a set resetToOne hands out 1 and is cleared.
  const int number = resetToOne ? 1 : counter->second + 1;
  resetToOne = false;
  counter->second = number;
  if (usedKey) *usedKey = key;
  return number;
}

bool TFileCounters::GiveBack(const QString& key, int value) {
  const auto counter = FAutoFileSequentialCount.find(key);
  if (counter == FAutoFileSequentialCount.end() || counter->second != value) return false;
  // Example: 42 handed out and given back leaves the counter at 41.
  counter->second = std::max(0, value - 1);
  return true;
}

int TFileCounters::Number(const QString& key) const {
  const auto counter = FAutoFileSequentialCount.find(key);
  return counter == FAutoFileSequentialCount.end() ? -1 : counter->second;
}

QStringList TFileCounters::Keys() const {
  QStringList keys;
  for (const auto& [key, number] : FAutoFileSequentialCount) keys << key;
  return keys;
}

}  // namespace korvana

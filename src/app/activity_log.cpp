/*
 * Formats log timestamps in the system's regional style and writes log text to a file as UTF-16
 * little-endian through a raw descriptor. TimestampText takes its date and time patterns from a
 * cache filled on first use. Create opens the file, and Write pushes each text out until every
 * byte is written or a write fails.
 */
#include "activity_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QLocale>
#include <QStringEncoder>
#include <cerrno>

namespace korvana {
namespace {

// The long time format of the locale, without its time zone ("t" outside quotes).
QString TimeFormatWithoutZone(const QLocale& locale) {
  // The time zone field is dropped only outside quotes. An apostrophe flips the quoted state and
  // is itself kept. For example, "HH:mm:ss t" becomes "HH:mm:ss", and simplified() trims the blank
  // left behind.
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == '\'') quoted = !quoted;
    if (quoted || c != 't') out += c;
  }
  return out.simplified();
}

struct TTimestampFormats {
  QString Date;
  QString Time;
};

// Formats of the regional settings in force when the program started.
const TTimestampFormats& Formats() {
  // Built once, on the first call, so a later change of the system's formats does not change the
  // patterns used.
  static const TTimestampFormats formats{QLocale::system().dateFormat(QLocale::ShortFormat),
                                         TimeFormatWithoutZone(QLocale::system())};
  return formats;
}

}  // namespace

QString TimestampText(const QDateTime& at) {
  const QLocale locale = QLocale::system();
  QString text = locale.toString(at.date(), Formats().Date);
  const QTime time = at.time();
  // Milliseconds are ignored, so 00:00:00.500 still gives the date alone.
  if (time.hour() != 0 || time.minute() != 0 || time.second() != 0) {
    text += ' ' + locale.toString(time, Formats().Time);
  }
  return text;
}

std::unique_ptr<TLogFile> TLogFile::Create(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::unique_ptr<TLogFile>(new TLogFile(fd));
}

TLogFile::~TLogFile() { ::close(FFd); }

bool TLogFile::Write(const QString& text) {
  QStringEncoder toUtf16(QStringEncoder::Utf16LE);  // no byte-order mark unless asked for
  const QByteArray bytes = toUtf16(text);
  qsizetype done = 0;
  while (done < bytes.size()) {
    // Loops over partial writes. An interrupted write (EINTR) is retried, and a zero return counts
    // as failure so the loop cannot spin forever.
    const ssize_t n = ::write(FFd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace korvana

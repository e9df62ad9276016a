#pragma once
// The first video stream of a recorded file as stored: its FourCC and every frame chunk's bytes
// in file order, across the RIFF and AVIX lists of a large file.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <vector>

namespace korvana::test {

struct TAviChunks {
  QByteArray FourCC;               // the stream format's compression, "MJPG" or "H264"
  std::vector<QByteArray> Frames;  // "00dc" chunks
};

namespace avi_chunks_detail {

inline void WalkList(const QByteArray& data, qsizetype begin, qsizetype end, TAviChunks& out) {
  for (qsizetype at = begin; at + 8 <= end;) {
    const QByteArray id = data.mid(at, 4);
    const qsizetype size = qFromLittleEndian<quint32>(data.constData() + at + 4);
    if (at + 8 + size > end) return;  // cut short: what is whole counts
    if (id == "RIFF" || id == "LIST") {
      WalkList(data, at + 12, at + 8 + size, out);
    } else if (id == "strf" && out.FourCC.isEmpty() && size >= 20) {
      out.FourCC = data.mid(at + 8 + 16, 4);
    } else if (id == "00dc" || id == "00db") {
      out.Frames.push_back(data.mid(at + 8, size));
    }
    at += 8 + size + (size & 1);
  }
}

}  // namespace avi_chunks_detail

inline TAviChunks ReadAviChunks(const QString& fileName) {
  TAviChunks chunks;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return chunks;
  const QByteArray data = file.readAll();
  avi_chunks_detail::WalkList(data, 0, data.size(), chunks);
  return chunks;
}

// The pictures a test camera wrote to its dump file (length, then bytes, each).
inline std::vector<QByteArray> ReadFrameDump(const QString& fileName) {
  std::vector<QByteArray> frames;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return frames;
  const QByteArray data = file.readAll();
  for (qsizetype at = 0; at + 4 <= data.size();) {
    const qsizetype size = qFromLittleEndian<quint32>(data.constData() + at);
    if (at + 4 + size > data.size()) break;
    frames.push_back(data.mid(at + 4, size));
    at += 4 + size;
  }
  return frames;
}

}  // namespace korvana::test

#pragma once
// Reads the OpenDML index of a recorded file's first stream: the super index its header holds
// ("indx", entries in use) and the standard index chunks ("ix00") its movie lists hold. In a
// sound file every entry of the one names exactly one chunk of the other, in order.

#include <QFile>
#include <QString>
#include <QtEndian>
#include <cstdint>
#include <cstring>
#include <vector>

namespace korvana::test {

struct TOpenDmlIndex {
  bool Read = false;                       // the file's chunks could be walked to its end
  std::vector<int64_t> SuperIndex;         // file offsets the super index points at
  std::vector<int64_t> StandardIndexes;    // file offsets of the "ix00" chunks
  std::vector<uint32_t> SuperIndexFrames;  // frames each entry says its chunk indexes
};

namespace avi_index_detail {

struct TChunk {
  char Id[4];
  char ListType[4];
  int64_t Offset;  // of the chunk's header
  int64_t Size;
};

inline bool ReadChunk(QFile& file, int64_t offset, TChunk& chunk) {
  char header[12] = {};
  if (!file.seek(offset) || file.read(header, 12) < 8) return false;
  std::memcpy(chunk.Id, header, 4);
  std::memcpy(chunk.ListType, header + 8, 4);
  chunk.Offset = offset;
  chunk.Size = qFromLittleEndian<quint32>(header + 4);
  return true;
}

inline bool Is(const char* id, const char* text) {
  return std::memcmp(id, text, 4) == 0;
}

// Calls visit for each chunk between begin and end; false when one runs past end.
template <class TVisit>
bool Walk(QFile& file, int64_t begin, int64_t end, TVisit&& visit) {
  for (int64_t offset = begin; offset + 8 <= end;) {
    TChunk chunk;
    if (!ReadChunk(file, offset, chunk) || offset + 8 + chunk.Size > end) return false;
    visit(chunk);
    offset += 8 + chunk.Size + (chunk.Size & 1);
  }
  return true;
}

inline void ReadSuperIndex(QFile& file, const TChunk& indx, TOpenDmlIndex& index) {
  QByteArray data;
  if (!file.seek(indx.Offset + 8) || (data = file.read(indx.Size)).size() < 24) return;
  const uint32_t inUse = qFromLittleEndian<quint32>(data.constData() + 4);
  for (uint32_t i = 0; i < inUse && 24 + 16 * (i + 1) <= uint32_t(data.size()); ++i) {
    const char* entry = data.constData() + 24 + 16 * i;
    index.SuperIndex.push_back(int64_t(qFromLittleEndian<quint64>(entry)));
    index.SuperIndexFrames.push_back(qFromLittleEndian<quint32>(entry + 12));
  }
}

}  // namespace avi_index_detail

inline TOpenDmlIndex ReadOpenDmlIndex(const QString& fileName) {
  using namespace avi_index_detail;
  TOpenDmlIndex index;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return index;
  bool superIndexSeen = false;
  const auto inMovie = [&](const TChunk& chunk) {
    if (Is(chunk.Id, "ix00")) index.StandardIndexes.push_back(chunk.Offset);
  };
  const auto inStreamList = [&](const TChunk& chunk) {
    if (Is(chunk.Id, "indx") && !superIndexSeen) ReadSuperIndex(file, chunk, index);
  };
  const auto inHeaderList = [&](const TChunk& chunk) {
    if (Is(chunk.Id, "LIST") && Is(chunk.ListType, "strl") && !superIndexSeen) {
      Walk(file, chunk.Offset + 12, chunk.Offset + 8 + chunk.Size, inStreamList);
      superIndexSeen = true;  // the first stream is the video
    }
  };
  bool walked = true;
  const auto inRiff = [&](const TChunk& chunk) {
    if (!Is(chunk.Id, "LIST")) return;
    const int64_t end = chunk.Offset + 8 + chunk.Size;
    if (Is(chunk.ListType, "hdrl"))
      walked = Walk(file, chunk.Offset + 12, end, inHeaderList) && walked;
    if (Is(chunk.ListType, "movi")) walked = Walk(file, chunk.Offset + 12, end, inMovie) && walked;
  };
  index.Read =
      Walk(file, 0, file.size(),
           [&](const TChunk& riff) {
             if (Is(riff.Id, "RIFF"))
               walked = Walk(file, riff.Offset + 12, riff.Offset + 8 + riff.Size, inRiff) && walked;
           }) &&
      walked;
  return index;
}

}  // namespace korvana::test

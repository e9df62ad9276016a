/*
 * Inspects and mends AVI files that a muxer left unfinished, with its own chunk walker that reads
 * sizes without bounding them by a parent's end. ReadHead reads one chunk head, FindLayout locates
 * avih, the first video strh and the movi list, and ScanMovi counts the whole frame chunks in
 * movi. AviHoldsNoFrame and FinishCutAviFile both run FindLayout and then ScanMovi.
 * FinishCutAviFile then truncates the file behind the last whole chunk and rewrites the RIFF and
 * movi sizes, the avih flags and frame count, and the strh length.
 */
#include "capture/recording/avi_repair.h"

#include <QFile>
#include <QtEndian>
#include <cstring>
#include <optional>

namespace korvana {
namespace {

constexpr qint64 kRiffHeaderBytes = 12;  // "RIFF", size, "AVI "
constexpr qint64 kChunkHeaderBytes = 8;
constexpr qint64 kAvihTotalFrames = 16;
constexpr qint64 kAvihFlags = 12;
constexpr quint32 kAvifIndexFlags = 0x10 | 0x20;  // has index, must use index
constexpr qint64 kStrhLength = 32;

struct TChunkHead {
  char Id[4];
  quint32 Size;
  char ListType[4];  // valid for "LIST" only
};

// Only the 8-byte head has to be read; the zeroed buffer leaves ListType as zeros when the file
// ends before its bytes.
std::optional<TChunkHead> ReadHead(QFile& file, qint64 offset) {
  char data[12] = {};
  if (!file.seek(offset) || file.read(data, sizeof data) < kChunkHeaderBytes) return std::nullopt;
  TChunkHead head;
  std::memcpy(head.Id, data, 4);
  head.Size = qFromLittleEndian<quint32>(data + 4);
  std::memcpy(head.ListType, data + 8, 4);
  return head;
}

bool Is(const char* id, const char* text) {
  return std::memcmp(id, text, 4) == 0;
}

// A chunk of the "movi" list as a muxer writes it: "00dc", "01wb", "ix00", "JUNK" and the like.
bool IsMoviChunkId(const char* id) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (Is(id, "JUNK") || Is(id, "LIST")) return true;
  if (id[0] == 'i' && id[1] == 'x') return digit(id[2]) && digit(id[3]);
  return digit(id[0]) && digit(id[1]) && letter(id[2]) && letter(id[3]);
}

bool WriteU32(QFile& file, qint64 offset, quint32 value) {
  char data[4];
  qToLittleEndian(value, data);
  return file.seek(offset) && file.write(data, 4) == 4;
}

struct TLayout {
  qint64 Avih = -1;       // data offset of "avih"
  qint64 VideoStrh = -1;  // data offset of the video stream's "strh"
  qint64 Movi = -1;       // offset of the "movi" LIST chunk
};

// Finds the headers inside "hdrl" and the "movi" list behind it.
TLayout FindLayout(QFile& file) {
  TLayout layout;
  // Runs until movi is found or a head cannot be read; no RIFF end bounds it.
  for (qint64 at = kRiffHeaderBytes; layout.Movi < 0;) {
    const std::optional<TChunkHead> head = ReadHead(file, at);
    if (!head) break;
    if (Is(head->Id, "LIST") && Is(head->ListType, "movi")) {
      layout.Movi = at;
    } else if (Is(head->Id, "LIST") && Is(head->ListType, "hdrl")) {
      const qint64 end = at + kChunkHeaderBytes + head->Size;
      // The inner walk starts 12 bytes in, behind the list head and its type.
      for (qint64 in = at + kRiffHeaderBytes; in + kChunkHeaderBytes <= end;) {
        const std::optional<TChunkHead> inner = ReadHead(file, in);
        if (!inner) break;
        if (Is(inner->Id, "avih")) layout.Avih = in + kChunkHeaderBytes;
        if (Is(inner->Id, "LIST") && Is(inner->ListType, "strl") && layout.VideoStrh < 0) {
          // Only the first chunk of each strl is looked at; for a strh, the ListType slot holds
          // its first 4 data bytes, the stream type.
          const std::optional<TChunkHead> strh = ReadHead(file, in + kRiffHeaderBytes);
          if (strh && Is(strh->Id, "strh") && Is(strh->ListType, "vids")) {
            // Data offset of that strh: strl start + 12 for the list head + 8 for the strh head.
            layout.VideoStrh = in + kRiffHeaderBytes + kChunkHeaderBytes;
          }
        }
        in += kChunkHeaderBytes + inner->Size + (inner->Size & 1);
      }
    }
    // Skips the pad byte of an odd size.
    at += kChunkHeaderBytes + head->Size + (head->Size & 1);
  }
  return layout;
}

struct TMoviScan {
  qint64 End = 0;  // behind the last whole chunk
  quint32 Frames = 0;
};

// Walks the chunks of "movi" up to the first that is not whole or not a chunk a muxer writes.
TMoviScan ScanMovi(QFile& file, const TLayout& layout) {
  const qint64 fileSize = file.size();
  // Starts behind movi's 12-byte list head, with no frames counted.
  TMoviScan scan{layout.Movi + kRiffHeaderBytes, 0};
  for (;;) {
    const std::optional<TChunkHead> head = ReadHead(file, scan.End);
    // Stops at the first id no muxer writes inside movi, such as zeros or an "idx1".
    if (!head || !IsMoviChunkId(head->Id)) break;
    const qint64 chunkEnd = scan.End + kChunkHeaderBytes + head->Size + (head->Size & 1);
    // A chunk whose data would run past the file is left out; End stays at its head, the cut
    // point.
    if (chunkEnd > fileSize) break;  // written only in part
    // Only "dc" and "db" chunks are video frames; audio, index and JUNK chunks are stepped over
    // without being counted.
    if (std::memcmp(head->Id + 2, "dc", 2) == 0 || std::memcmp(head->Id + 2, "db", 2) == 0) {
      ++scan.Frames;
    }
    scan.End = chunkEnd;
  }
  return scan;
}

}  // namespace

// False when the file cannot be opened, is not RIFF AVI or has no avih; true when it lacks movi or
// its movi holds no whole frame chunk.
bool AviHoldsNoFrame(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const std::optional<TChunkHead> riff = ReadHead(file, 0);
  if (!riff || !Is(riff->Id, "RIFF") || !Is(riff->ListType, "AVI ")) return false;
  const TLayout layout = FindLayout(file);
  return layout.Avih >= 0 && (layout.Movi < 0 || ScanMovi(file, layout).Frames == 0);
}

bool FinishCutAviFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) return false;
  const qint64 fileSize = file.size();
  const std::optional<TChunkHead> riff = ReadHead(file, 0);
  if (!riff || !Is(riff->Id, "RIFF") || !Is(riff->ListType, "AVI ")) return false;
  // Example: a RIFF size of 1000 in a 1008-byte file covers it all, so the file counts as
  // finished.
  if (qint64(riff->Size) + kChunkHeaderBytes >= fileSize) return false;  // finished
  const std::optional<TChunkHead> next = ReadHead(file, kChunkHeaderBytes + riff->Size);
  // A second RIFF chunk right behind the first marks an OpenDML file.
  if (next && Is(next->Id, "RIFF")) return false;  // OpenDML: its first part was finished

  const TLayout layout = FindLayout(file);
  if (layout.Movi < 0 || layout.Avih < 0) return false;
  const auto [end, frames] = ScanMovi(file, layout);
  char flags[4];
  if (!file.seek(layout.Avih + kAvihFlags) || file.read(flags, 4) != 4) return false;
  // The index flags are cleared because the cut file keeps no idx1.
  const quint32 avihFlags = qFromLittleEndian<quint32>(flags) & ~kAvifIndexFlags;
  // Truncation comes first and every size derives from end. Example: end 5000 and movi at 2000
  // give a RIFF size of 4992 and a movi size of 2992.
  const bool written =
      file.resize(end) && WriteU32(file, 4, quint32(end - kChunkHeaderBytes)) &&
      WriteU32(file, layout.Movi + 4, quint32(end - layout.Movi - kChunkHeaderBytes)) &&
      WriteU32(file, layout.Avih + kAvihFlags, avihFlags) &&
      WriteU32(file, layout.Avih + kAvihTotalFrames, frames) &&
      (layout.VideoStrh < 0 || WriteU32(file, layout.VideoStrh + kStrhLength, frames));
  return written && file.flush();
}

}  // namespace korvana

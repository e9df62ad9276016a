/*
 * Parses an AVI file's RIFF tree, keeps the data offsets and timing fields of its main header, its
 * first video stream header and any OpenDML dmlh, and patches those fields in place. Open caches
 * the file size, then ReadHeaders walks the top-level chunks and hands the hdrl list to ReadHdrl,
 * which hands each strl list to ReadStrl; each level runs WalkChunks with a lambda that fills the
 * members. TrailerIsExtension then checks what lies behind the first RIFF. The offsets stay -1
 * until found, and WriteTiming writes at the avih and strh offsets that a successful Open has set.
 */
#include "capture/recording/avi_header.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

namespace korvana {

namespace {

// A fourCC and a 32-bit little-endian size; a chunk's data starts 8 bytes after its head.
constexpr qint64 kChunkHeaderBytes = 8;
// The whole avih structure; an avih shorter than this makes ReadHdrl, and so Open, fail.
constexpr qint64 kAvihBytes = 56;
// Enough of a strh to reach dwLength; old writers leave out the frame rectangle.
constexpr qint64 kStrhMinBytes = 36;
constexpr qint64 kBitmapHeaderMinBytes = 12;  // biSize, biWidth, biHeight
// Turns microseconds per frame into a rate, and is the denominator WriteTiming reduces with gcd.
constexpr quint32 kMicroSecondsPerSecond = 1'000'000;

// avih fields
constexpr qint64 kAvihMicroSecPerFrame = 0;
constexpr qint64 kAvihTotalFrames = 16;
constexpr qint64 kAvihWidth = 32;
constexpr qint64 kAvihHeight = 36;
// strh fields
constexpr qint64 kStrhType = 0;
// Byte offsets into the strh data; Rate / Scale is the frame rate, so 25 fps can be stored as 1/25
// or as 1000/25000.
constexpr qint64 kStrhScale = 20;
constexpr qint64 kStrhRate = 24;
constexpr qint64 kStrhLength = 32;

using TFourCC = std::array<char, 4>;

// Compares exactly four bytes, so the literal's terminating NUL never takes part and "AVI " keeps
// its trailing space.
bool Is(const TFourCC& fourCC, const char (&text)[5]) {
  return std::memcmp(fourCC.data(), text, 4) == 0;
}

quint32 U32(const char* data) {
  return qFromLittleEndian<quint32>(data);
}

// One chunk head as WalkChunks hands it to a visitor; ListType stays zero-filled unless the chunk
// is RIFF or LIST with at least 4 data bytes.
struct TChunk {
  TFourCC Id{};
  TFourCC ListType{};  // for "RIFF" and "LIST" only
  qint64 DataOffset = 0;
  qint64 Size = 0;
  // Excludes the pad byte that follows odd sizes; callers add Size & 1 when they step on.
  qint64 End() const { return DataOffset + Size; }
  bool IsList(const char (&type)[5]) const {
    return Is(Id, "LIST") && Size >= 4 && Is(ListType, type);
  }
};

// A short read counts as failure, so a chunk that reaches past the end of the file is never read
// in part.
bool ReadAt(QFile& file, qint64 offset, char* data, qint64 size) {
  return file.seek(offset) && file.read(data, size) == size;
}

// Visits the chunks between begin and end; false when one runs past end, cannot be read or
// visit says so. Odd sizes are followed by a pad byte that the size does not count.
template <class TVisit>
bool WalkChunks(QFile& file, qint64 begin, qint64 end, TVisit&& visit) {
  // A tail shorter than a chunk head before end is ignored rather than failing the walk.
  for (qint64 offset = begin; offset + kChunkHeaderBytes <= end;) {
    char header[12];
    if (!ReadAt(file, offset, header, kChunkHeaderBytes)) return false;
    TChunk chunk;
    std::memcpy(chunk.Id.data(), header, 4);
    chunk.DataOffset = offset + kChunkHeaderBytes;
    // Size comes from 32 bits, so DataOffset + Size always fits in qint64.
    chunk.Size = U32(header + 4);
    // Example: end 100 and a chunk at 92 with size 4 give DataOffset 100 and End 104, so the walk
    // fails.
    if (chunk.End() > end) return false;
    if ((Is(chunk.Id, "LIST") || Is(chunk.Id, "RIFF")) && chunk.Size >= 4 &&
        !ReadAt(file, chunk.DataOffset, chunk.ListType.data(), 4)) {
      return false;
    }
    if (!visit(chunk)) return false;
    // Example: a chunk at 12 with size 5 has data at 20..24, a pad byte at 25, and the next chunk
    // at 26.
    offset = chunk.End() + (chunk.Size & 1);
  }
  return true;
}

}  // namespace

bool TAviHeader::Open(const QString& fileName) {
  // Resets every member first, so a repeated or failed Open never mixes values from an earlier
  // file.
  Close();
  FFile.setFileName(fileName);
  // ExistingOnly: a missing file must not be created by the attempt to open it for writing.
  if (!FFile.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) &&
      !FFile.open(QIODevice::ReadOnly)) {
    return false;
  }
  // The cached size bounds the RIFF check and the trailer walk.
  FFileSize = FFile.size();
  if (ReadHeaders()) return true;
  Close();
  return false;
}

void TAviHeader::Close() {
  FFile.close();
  FFileSize = 0;
  FAvihOffset = FStrhOffset = FDmlhOffset = -1;
  FMicroSecPerFrame = FTotalFrames = FScale = FRate = FLength = 0;
  FWidth = FHeight = 0;
  FHasIndex = false;
}

// Needs a 12-byte head of "RIFF", a size and the form "AVI " before anything is walked.
bool TAviHeader::ReadHeaders() {
  char riff[12];
  if (!ReadAt(FFile, 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "AVI ", 4) != 0) {
    return false;
  }
  const quint32 riffSize = U32(riff + 4);
  // Example: riffSize 1000 gives riffEnd 1008, the first byte behind the RIFF chunk.
  const qint64 riffEnd = kChunkHeaderBytes + riffSize;
  // A size below 4 cannot even hold the form type.
  if (riffSize < 4 || riffEnd > FFileSize) return false;  // cut short

  bool hdrlRead = false;
  // The walk starts at 12, behind the RIFF head and its form type; only the first hdrl list is
  // parsed.
  const bool walked = WalkChunks(FFile, 12, riffEnd, [&](const TChunk& chunk) {
    if (chunk.IsList("hdrl") && !hdrlRead) {
      hdrlRead = true;
      // DataOffset + 4 skips the list type.
      return ReadHdrl(chunk.DataOffset + 4, chunk.End());
    }
    if (Is(chunk.Id, "idx1")) FHasIndex = true;
    return true;
  });
  // Both header offsets must have been found, and strh dwLength or avih dwTotalFrames must be
  // non-zero; the RIFF's own pad byte is skipped before the trailer check.
  return walked && FAvihOffset >= 0 && FStrhOffset >= 0 &&
         TrailerIsExtension(riffEnd + (riffSize & 1)) && FrameCount() > 0;
}

bool TAviHeader::ReadHdrl(qint64 begin, qint64 end) {
  return WalkChunks(FFile, begin, end, [&](const TChunk& chunk) {
    // Only the first avih is read; a later one is passed over.
    if (Is(chunk.Id, "avih") && FAvihOffset < 0) {
      if (chunk.Size < kAvihBytes) return false;
      char avih[kAvihBytes];
      if (!ReadAt(FFile, chunk.DataOffset, avih, kAvihBytes)) return false;
      FAvihOffset = chunk.DataOffset;
      FMicroSecPerFrame = U32(avih + kAvihMicroSecPerFrame);
      FTotalFrames = U32(avih + kAvihTotalFrames);
      FWidth = static_cast<int>(U32(avih + kAvihWidth));
      FHeight = static_cast<int>(U32(avih + kAvihHeight));
    } else if (chunk.IsList("strl")) {
      return ReadStrl(chunk.DataOffset + 4, chunk.End());
    } else if (chunk.IsList("odml")) {
      // The offset of the dmlh data is kept, and WriteTiming writes the frame count there as its
      // first 32-bit field.
      return WalkChunks(FFile, chunk.DataOffset + 4, chunk.End(), [&](const TChunk& inner) {
        if (Is(inner.Id, "dmlh") && inner.Size >= 4) FDmlhOffset = inner.DataOffset;
        return true;
      });
    }
    return true;
  });
}

// Runs once for each strl; FStrhOffset < 0 lets only the first video strh fill the members.
bool TAviHeader::ReadStrl(qint64 begin, qint64 end) {
  // Only the first video stream counts; its strf follows its strh in the same list.
  bool video = false;
  return WalkChunks(FFile, begin, end, [&](const TChunk& chunk) {
    if (Is(chunk.Id, "strh") && FStrhOffset < 0) {
      if (chunk.Size < kStrhMinBytes) return false;
      char strh[kStrhMinBytes];
      if (!ReadAt(FFile, chunk.DataOffset, strh, kStrhMinBytes)) return false;
      // A strh of another stream type leaves video false, so that list's strf is not read.
      if (std::memcmp(strh + kStrhType, "vids", 4) != 0) return true;
      video = true;
      FStrhOffset = chunk.DataOffset;
      FScale = U32(strh + kStrhScale);
      FRate = U32(strh + kStrhRate);
      FLength = U32(strh + kStrhLength);
    } else if (Is(chunk.Id, "strf") && video && chunk.Size >= kBitmapHeaderMinBytes) {
      char bitmap[kBitmapHeaderMinBytes];
      if (!ReadAt(FFile, chunk.DataOffset, bitmap, kBitmapHeaderMinBytes)) return false;
      // avih leaves the size at 0 in some writers; a negative height means top-down rows.
      if (FWidth <= 0 || FHeight <= 0) {
        // Example: biHeight -480 of a top-down bitmap gives a height of 480.
        FWidth = std::abs(static_cast<qint32>(U32(bitmap + 4)));
        FHeight = std::abs(static_cast<qint32>(U32(bitmap + 8)));
      }
      // Reset so that no later strf overwrites the size.
      video = false;
    }
    return true;
  });
}

// An empty trailer, or one shorter than a chunk head, passes because the walk finds no chunk; any
// chunk other than RIFF AVIX fails it.
bool TAviHeader::TrailerIsExtension(qint64 from) {
  // A file above 1 GB goes on in "RIFF AVIX" chunks; anything else behind the first RIFF is
  // the movie data of a muxer that never wrote its final header.
  return WalkChunks(FFile, from, FFileSize, [](const TChunk& chunk) {
    return Is(chunk.Id, "RIFF") && chunk.Size >= 4 && Is(chunk.ListType, "AVIX");
  });
}

// Example: Rate 30000 and Scale 1001 give 29.97; without them, 40000 µs per frame gives 25; 0 when
// neither is known.
double TAviHeader::FrameRate() const {
  if (FScale > 0 && FRate > 0) return static_cast<double>(FRate) / FScale;
  if (FMicroSecPerFrame > 0) return static_cast<double>(kMicroSecondsPerSecond) / FMicroSecPerFrame;
  return 0;
}

qint64 TAviHeader::Duration() const {
  // 128-bit arithmetic keeps frames × scale × 10^7 from overflowing; adding Rate / 2 rounds to
  // nearest. Example: 250 frames, Scale 1, Rate 25 give (2.5e9 + 12) / 25 = 1e8, that is 10 s.
  constexpr __int128 kUnitsPerSecond = 10'000'000;
  if (FScale > 0 && FRate > 0) {
    const __int128 scaled = static_cast<__int128>(FrameCount()) * FScale * kUnitsPerSecond;
    return static_cast<qint64>((scaled + FRate / 2) / FRate);
  }
  // Fallback without a stream time base: microseconds × 10 gives 100 ns units, so 250 × 40000 × 10
  // = 1e8.
  return static_cast<qint64>(FrameCount()) * FMicroSecPerFrame * 10;
}

bool TAviHeader::WriteU32(qint64 offset, quint32 value) {
  char data[4];
  qToLittleEndian(value, data);
  return FFile.seek(offset) && FFile.write(data, 4) == 4;
}

bool TAviHeader::WriteTiming(quint32 microSecPerFrame, qint64 duration, bool updateTotalFrames) {
  // A successful Open has set both header offsets, so IsOpen() is enough for the writes below.
  if (!IsOpen() || !Writable() || microSecPerFrame == 0) return false;
  // Reduces microSecPerFrame / 1e6 to lowest terms. Example: 40000 µs has gcd 40000, so Scale 1
  // and Rate 25.
  const quint32 divisor = std::gcd(microSecPerFrame, kMicroSecondsPerSecond);
  const quint32 scale = microSecPerFrame / divisor;
  const quint32 rate = kMicroSecondsPerSecond / divisor;
  quint32 length = FLength;
  if (duration >= 0) {
    const qint64 unitsPerFrame = static_cast<qint64>(microSecPerFrame) * 10;
    // Rounds to the nearest frame and clamps to 32 bits. Example: duration 1e8 at 40000 µs gives
    // unitsPerFrame 400000 and (1e8 + 200000) / 400000 = 250.
    length = static_cast<quint32>(std::min<qint64>((duration + unitsPerFrame / 2) / unitsPerFrame,
                                                   std::numeric_limits<quint32>::max()));
  }
  // The && chain stops at the first failed write, and the cached members change only after every
  // write and the flush succeed.
  bool written = WriteU32(FAvihOffset + kAvihMicroSecPerFrame, microSecPerFrame) &&
                 WriteU32(FStrhOffset + kStrhScale, scale) &&
                 WriteU32(FStrhOffset + kStrhRate, rate) &&
                 WriteU32(FStrhOffset + kStrhLength, length);
  if (written && updateTotalFrames) {
    written = WriteU32(FAvihOffset + kAvihTotalFrames, length) &&
              (FDmlhOffset < 0 || WriteU32(FDmlhOffset, length));
  }
  // The flush runs even after a failed write, so bytes already written reach the file.
  written = FFile.flush() && written;
  if (!written) return false;
  // Cached values follow the file, so FrameRate() and Duration() report the new timing.
  FMicroSecPerFrame = microSecPerFrame;
  FScale = scale;
  FRate = rate;
  FLength = length;
  if (updateTotalFrames) FTotalFrames = length;
  return true;
}

}  // namespace korvana

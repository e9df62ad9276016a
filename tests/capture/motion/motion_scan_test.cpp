// The detector's span-wise scan against a plain pixel-by-pixel model of the same rules, on
// sequences of random frames, for every option, pixel size and a range of grid shapes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "capture/motion/motion_detector.h"
#include "motion_frames.h"

namespace korvana {
namespace {

using namespace motion_test;

// The defaults give a 64 × 48 RGB32 frame on a 10 × 10 grid, with step 1 and all three channels
// compared.
struct TOptions {
  QImage::Format Format = QImage::Format_RGB32;
  int Width = 64, Height = 48, GridX = 10, GridY = 10, Step = 1;
  bool Grey = false, Noise = false, Blue = true, Green = true, Red = true;
};

// Holds the model's result for one cell, in the same form the detector keeps in TMotionCellInfo,
// so each field can be compared exactly.
struct TModelCell {
  int Changed = 0, Total = 0;
  double R = 0, G = 0, B = 0;
};

// One pixel at a time, exactly as the rules read, with its own work images.
class TScanModel {
 public:
  // Keeps a reference to the detector's grid, so it reads the same cell boundaries and sensitivity
  // digits; the grid must outlive the model.
  TScanModel(const TOptions& options, const TMotionGrid& grid) : FOptions(options), FGrid(grid) {}

  // Both work images start as the raw reset frame, so the first processed frame is compared with
  // an unprocessed one.
  void Reset(const QImage& frame) {
    FWorkOld = frame.copy();
    FWorkNew = frame.copy();
  }

  // With grey or noise on, the new frame is processed into FWorkNew and compared with FWorkOld,
  // and the swap makes it the next old image. Otherwise the raw frames are compared and the work
  // images stay untouched.
  std::vector<std::vector<TModelCell>> Analyse(const QImage& oldFrame, const QImage& newFrame) {
    const bool modified = FOptions.Grey || FOptions.Noise;
    if (modified) Preprocess(newFrame);
    auto cells = Scan(modified ? FWorkOld : oldFrame, modified ? FWorkNew : newFrame);
    if (modified) std::swap(FWorkOld, FWorkNew);
    return cells;
  }

 private:
  void Preprocess(const QImage& frame) {
    if (!FOptions.Noise) FWorkNew = frame.copy();
    // Each interior pixel gets the truncated mean of its 3 × 3 block, per colour, read from the
    // raw frame. Border pixels are never written and keep whatever the work image held.
    for (int y = 1; FOptions.Noise && y + 1 < frame.height(); ++y) {
      for (int x = 1; x + 1 < frame.width(); ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          int sum = 0;
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) sum += ByteAt(frame, x + dx, y + dy, ch);
          }
          SetByte(FWorkNew, x, y, ch, uint8_t(sum / 9));
        }
      }
    }
    // Grey replaces the three colour bytes with their truncated mean, so (200, 0, 0) becomes 66.
    // It runs after smoothing, over the whole image.
    for (int y = 0; FOptions.Grey && y < frame.height(); ++y) {
      for (int x = 0; x < frame.width(); ++x) {
        uint8_t* p = PixelAt(FWorkNew, x, y);
        p[0] = p[1] = p[2] = uint8_t((p[0] + p[1] + p[2]) / 3);
      }
    }
  }

  std::vector<std::vector<TModelCell>> Scan(const QImage& oldImage, const QImage& newImage) {
    std::vector<std::vector<TModelCell>> cells(FGrid.GridXSize(),
                                               std::vector<TModelCell>(FGrid.GridYSize()));
    const int k = FOptions.Step;
    int cy = 0;
    // Rows and columns advance by the step and stop before the last row and column, so a frame one
    // pixel wide or high samples nothing.
    for (int r = 0; r < newImage.height() - 1; r += k) {
      // The cell row moves on at most once per sampled row, and before that row's pixels count.
      // With a step wider than a cell, rows therefore fall in cell rows 0, 1, 2 and so on.
      if (cy < FGrid.GridYBound() && FGrid.YtStep()[cy] < r) ++cy;
      int cx = 0, count = 0;
      int64_t sumR = 0, sumG = 0, sumB = 0;
      for (int c = 0; c < newImage.width() - 1; c += k) {
        // The pixel counts in the cell it met, even when the scan leaves that cell here.
        const int cellX = cx;
        TModelCell& cell = cells[cellX][cy];
        // Leaving a cell writes its intensities from running sums that are not cleared between
        // cells. They hold the mean of all samples from the row's start up to here, and each later
        // row overwrites them.
        if (cx < FGrid.GridXBound() && FGrid.XtStep()[cx] < c) {
          cell.R = double(sumR) / count;
          cell.G = double(sumG) / count;
          cell.B = double(sumB) / count;
          ++cx;
        }
        // Digit 0 switches a cell off: its pixels are neither counted nor compared, though they
        // still enter the running sums. The threshold 256 − 28 × digit gives 228 for 1, 116 for 5
        // and 4 for 9.
        const int digit = FGrid.Cell(cellX, cy).Fci_Grid_0_9;
        if (digit > 0) {
          ++cell.Total;
          cell.Changed += Changed(oldImage, newImage, c, r, 256 - 28 * digit) ? 1 : 0;
        }
        sumB += ByteAt(newImage, c, r, ch_Blue);
        sumG += ByteAt(newImage, c, r, ch_Green);
        sumR += ByteAt(newImage, c, r, ch_Red);
        ++count;
      }
    }
    return cells;
  }

  bool Changed(const QImage& oldImage, const QImage& newImage, int x, int y, int t) const {
    auto diff = [&](int ch) {
      return std::abs(ByteAt(oldImage, x, y, ch) - ByteAt(newImage, x, y, ch));
    };
    // In grey mode the three bytes are equal, so blue alone stands for them and the channel
    // switches play no part. Otherwise a difference strictly beyond t in any switched-on channel
    // counts.
    if (FOptions.Grey) return diff(ch_Blue) > t;
    return (FOptions.Blue && diff(ch_Blue) > t) || (FOptions.Green && diff(ch_Green) > t) ||
           (FOptions.Red && diff(ch_Red) > t);
  }

  TOptions FOptions;
  const TMotionGrid& FGrid;
  QImage FWorkOld, FWorkNew;
};

// Only the three colour bytes are randomised; in 32-bit formats the fourth stays as Frame left it.
QImage RandomFrame(const TOptions& o, std::mt19937& random) {
  QImage frame = Frame(o.Width, o.Height, o.Format);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int y = 0; y < o.Height; ++y) {
    for (int x = 0; x < o.Width; ++x) {
      for (int ch = 0; ch < 3; ++ch) SetByte(frame, x, y, ch, uint8_t(byte(random)));
    }
  }
  return frame;
}

// Most bytes move a little, some a lot, so every threshold is crossed somewhere.
QImage Disturbed(const QImage& frame, std::mt19937& random) {
  QImage next = frame.copy();
  // pick draws 0..9, so on average one byte in ten takes the large delta.
  std::uniform_int_distribution<int> small(-40, 40), large(-255, 255), pick(0, 9);
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        const int delta = pick(random) == 0 ? large(random) : small(random);
        SetByte(next, x, y, ch, uint8_t(std::clamp(ByteAt(frame, x, y, ch) + delta, 0, 255)));
      }
    }
  }
  return next;
}

// Drives the detector and the model with the same options over a reset and four disturbed frames,
// checking every cell after each frame. Intensities are compared exactly, so the model must follow
// the detector's arithmetic step by step.
void ExpectSameAsModel(const TOptions& o, unsigned seed) {
  std::mt19937 random(seed);
  TImplMotionDetector detector;
  detector.FEnabled = true;
  detector.SetGridSize(o.GridX, o.GridY);
  detector.SetReduceCPULoad(o.Step);
  detector.SetGreyScale(o.Grey);
  detector.SetReduceVideoNoise(o.Noise);
  detector.FCompareBlue = o.Blue;
  detector.FCompareGreen = o.Green;
  detector.FCompareRed = o.Red;
  // Digits 0..9 include 0, so some cells may be switched off, which tests skipping them.
  std::uniform_int_distribution<int> digit(0, 9);
  for (int x = 0; x < o.GridX; ++x) {
    for (int y = 0; y < o.GridY; ++y) detector.Grid().SetCellSensitivity(x, y, digit(random));
  }
  const TMotionGrid& grid = detector.Grid();
  TScanModel model(o, grid);
  std::vector<QImage> frames = {RandomFrame(o, random)};
  ASSERT_FALSE(detector.DetectMotion(nullptr, frames[0], 0));
  model.Reset(frames[0]);
  for (int n = 1; n < 5; ++n) {
    frames.push_back(Disturbed(frames.back(), random));
    const bool motion = detector.DetectMotion(&frames[n - 1], frames[n], n);
    const auto expected = model.Analyse(frames[n - 1], frames[n]);
    int64_t changed = 0;
    for (int x = 0; x < o.GridX; ++x) {
      for (int y = 0; y < o.GridY; ++y) {
        const TMotionCellInfo& cell = grid.Cell(x, y);
        const TModelCell& want = expected[x][y];
        ASSERT_EQ(cell.Fci_MotionPixelDetected, want.Changed)
            << "frame " << n << " cell " << x << "," << y;
        ASSERT_EQ(cell.Fci_TotalMotionPixels, want.Total)
            << "frame " << n << " cell " << x << "," << y;
        ASSERT_EQ(cell.Fci_RIntensity, want.R) << "frame " << n << " cell " << x << "," << y;
        ASSERT_EQ(cell.Fci_GIntensity, want.G) << "frame " << n << " cell " << x << "," << y;
        ASSERT_EQ(cell.Fci_BIntensity, want.B) << "frame " << n << " cell " << x << "," << y;
        changed += want.Changed;
      }
    }
    // The detector reports motion exactly when some cell has a changed pixel.
    EXPECT_EQ(motion, changed > 0);
  }
}

TEST(MotionScanTest, ScanMatchesThePixelByPixelRules) {
  struct TCase {
    const char* Name;
    TOptions Options;
  };
  const QImage::Format bgr24 = QImage::Format_BGR888;
  const QImage::Format argb = QImage::Format_ARGB32;
  // Cases cover 24- and 32-bit formats, steps up to wider than a cell, more cells than pixels,
  // rows of over 2000 pixels and frames too small to sample.
  const TCase cases[] = {
      {"default", {}},
      {"odd width", {.Width = 67, .Height = 41}},
      {"24 bit", {.Format = bgr24, .Width = 61}},
      {"argb", {.Format = argb}},
      {"step 2", {.Width = 73, .Step = 2}},
      {"step 3, 24 bit", {.Format = bgr24, .Width = 50, .Height = 50, .Step = 3}},
      {"step larger than a cell", {.Width = 90, .Height = 70, .Step = 11}},
      {"grey", {.Grey = true}},
      {"noise", {.Width = 37, .Height = 29, .Noise = true}},
      {"noise and grey, 24 bit", {.Format = bgr24, .Grey = true, .Noise = true}},
      {"blue only", {.Green = false, .Red = false}},
      {"red and green", {.Width = 41, .Blue = false}},
      {"grey ignores channel switches", {.Grey = true, .Blue = false, .Green = false}},
      {"one cell", {.GridX = 1, .GridY = 1}},
      {"more cells than pixels", {.Width = 7, .Height = 5, .GridX = 10, .GridY = 10}},
      {"wide grid", {.Width = 200, .Height = 20, .GridX = 37, .GridY = 3}},
      {"tall grid", {.Width = 12, .Height = 120, .GridX = 2, .GridY = 33}},
      {"long cell rows", {.Width = 2100, .Height = 4, .GridX = 2, .GridY = 2}},
      {"long cell rows, noise",
       {.Width = 1100, .Height = 5, .GridX = 1, .GridY = 1, .Noise = true}},
      {"two pixels", {.Width = 2, .Height = 2}},
      {"one pixel", {.Width = 1, .Height = 1}},
  };
  // Each case gets its own seed, so runs repeat exactly and no two cases share random frames.
  unsigned seed = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectSameAsModel(c.Options, seed++);
  }
}

}  // namespace
}  // namespace korvana

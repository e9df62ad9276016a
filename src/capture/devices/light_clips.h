#pragma once
// Synthetic scenes of a room whose light changes: a lamp switched on and off with the camera's
// exposure settling after it, a switch to infrared, a slow dawn with a passing cloud; some with
// sensor noise, some with a visitor walking through. Each loops; frame n of a clip is the same
// picture whatever the size, so a camera, a test and a benchmark see the same scene.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace korvana {

struct TClipScript;

class TLightClip {
 public:
  // The clip of that name ("lamp", "lamp-noisy", "lamp-visitor", "infrared", "infrared-visitor",
  // "dawn"), or nullptr.
  static std::unique_ptr<TLightClip> Named(const QString& name);
  static QStringList Names();
  ~TLightClip();

  int LoopFrames() const;
  // Whether the visitor is in picture n (counted from the clip's first frame, loops included).
  bool VisitorIn(int64_t frame) const;
  // The frames of each visit within one loop: [first, end).
  std::vector<std::pair<int, int>> Visits() const;
  // Draws picture n into 4-byte pixels (blue, green, red, unused), rows stride bytes apart.
  void Render(int64_t frame, uint8_t* pixels, int width, int height, int stride);

 private:
  explicit TLightClip(const TClipScript& script);
  struct TFields;
  void Prepare(int width, int height);
  int InLoop(int64_t frame) const;
  const TClipScript& FScript;
  std::unique_ptr<TFields> FFields;  // per-pixel reflectances and lights of the current size
  std::vector<double> FExposure;     // the camera's exposure at each frame of the loop
};

}  // namespace korvana

#include "capture/devices/light_clips.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvana {

namespace {

// How much of each light falls on the room in one frame; Ir blends colour (0) into infrared (1).
struct TLight {
  double Ambient = 0;
  double Lamp = 0;
  double Day = 0;
  double Ir = 0;
};

constexpr int kLampOn = 75, kLampOff = 200;
constexpr int kIrOn = 100, kIrOff = 250;
constexpr int kDawnLoop = 1500;

TLight LampLight(int frame) {
  return {1, frame >= kLampOn && frame < kLampOff ? 1.0 : 0.0, 0, 0};
}

// One blended frame at each switch, as the camera's filter moves.
TLight InfraredLight(int frame) {
  const double ir = frame == kIrOn || frame == kIrOff ? 0.5 : frame > kIrOn && frame < kIrOff;
  return {0, 0, 0.15, ir};
}

// Daylight rises from night to full day and falls back, with a cloud passing on the way up.
TLight DawnLight(int frame) {
  const double half = kDawnLoop / 2.0;
  const double rise = frame < half ? frame / half : (kDawnLoop - frame) / half;
  const double cloud = 1 - 0.4 * std::exp(-std::pow((frame - 400) / 25.0, 2));
  return {0, 0, (0.01 + 0.99 * rise * rise) * cloud, 0};
}

}  // namespace

struct TClipScript {
  const char* Name;
  int Loop;
  bool Noise;
  std::vector<std::pair<int, int>> Visits;
  TLight (*LightAt)(int frame);
};

namespace {

const std::array<TClipScript, 6>& Scripts() {
  static const std::array<TClipScript, 6> scripts{{
      {"lamp", 300, false, {}, LampLight},
      {"lamp-noisy", 300, true, {}, LampLight},
      {"lamp-visitor", 300, true, {{kLampOn + 5, kLampOn + 55}, {140, 190}}, LampLight},
      {"infrared", 300, true, {}, InfraredLight},
      {"infrared-visitor", 300, true, {{kIrOn + 3, kIrOn + 53}, {180, 230}}, InfraredLight},
      {"dawn", kDawnLoop, true, {}, DawnLight},
  }};
  return scripts;
}

// Reflectances of the room's surfaces (blue, green, red, infrared) at a point (0..1 across).
std::array<float, 4> Surface(double u, double v) {
  if (u > 0.05 && u < 0.25 && v > 0.1 && v < 0.35) return {0.9f, 0.85f, 0.8f, 0.2f};  // window
  if (u > 0.6 && u < 0.8 && v > 0.15 && v < 0.4) {  // a chequered picture on the wall
    const bool dark = (int(u * 60) + int(v * 45)) % 2;
    return dark ? std::array<float, 4>{0.2f, 0.5f, 0.1f, 0.3f}
                : std::array<float, 4>{0.2f, 0.2f, 0.7f, 0.6f};
  }
  if (u > 0.1 && u < 0.45 && v > 0.5 && v < 0.8) return {0.6f, 0.25f, 0.2f, 0.7f};    // sofa
  if (u > 0.85 && u < 0.95 && v > 0.3 && v < 0.9) return {0.15f, 0.3f, 0.4f, 0.55f};  // shelf
  if (v > 0.7) {  // wooden floor
    const float grain = float(0.85 + 0.15 * std::sin(u * 40));
    return {0.2f * grain, 0.25f * grain, 0.35f * grain, 0.6f * grain};
  }
  const float wall = float(0.9 + 0.1 * v);
  return {0.45f * wall, 0.5f * wall, 0.55f * wall, 0.6f * wall};
}

double Bump(double u, double v, double cu, double cv, double spread) {
  return 1 / (1 + ((u - cu) * (u - cu) + (v - cv) * (v - cv)) / spread);
}

// The lights at a point: the window's glow at night, the ceiling lamp, daylight, the camera's
// infrared lamp.
std::array<float, 4> Lights(double u, double v) {
  const double glow =
      0.02 * (1 + 1.5 * std::exp(-((u - 0.15) * (u - 0.15) + (v - 0.2) * (v - 0.2)) / 0.1));
  return {float(glow), float(0.9 * Bump(u, v, 0.7, -0.1, 0.5)),
          float(0.6 + 0.6 * Bump(u, v, 0.15, 0.2, 0.2)), float(0.5 * Bump(u, v, 0.5, 0.5, 0.15))};
}

constexpr double kTargetLevel = 0.18;  // the mean linear level the exposure aims at
constexpr double kMaxExposure = 4;     // the camera's highest gain
constexpr double kSettle = 0.25;       // share of the way to its target the exposure goes per frame

}  // namespace

struct TLightClip::TFields {
  int Width = 0, Height = 0;
  std::vector<std::array<float, 4>> Surfaces;  // per pixel
  std::vector<std::array<float, 4>> Lights;    // per pixel
  std::vector<uint8_t> Gamma;                  // linear level * 65535 -> byte
};

std::unique_ptr<TLightClip> TLightClip::Named(const QString& name) {
  for (const TClipScript& script : Scripts()) {
    if (name == script.Name) return std::unique_ptr<TLightClip>(new TLightClip(script));
  }
  return nullptr;
}

QStringList TLightClip::Names() {
  QStringList names;
  for (const TClipScript& script : Scripts()) names << script.Name;
  return names;
}

// The exposure follows the mean level of the scene with a lag, as a camera's automatic exposure
// does; a second loop starts from where the first ended.
TLightClip::TLightClip(const TClipScript& script) : FScript(script) {
  constexpr int kColumns = 64, kRows = 48;
  // Mean green level under each colour light (window glow, lamp, daylight), and in infrared.
  std::array<double, 3> colour{};
  double infrared = 0;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      const double u = (x + 0.5) / kColumns, v = (y + 0.5) / kRows;
      const std::array<float, 4> surface = Surface(u, v), lights = Lights(u, v);
      for (int i = 0; i < 3; ++i) colour[i] += surface[1] * lights[i] / (kColumns * kRows);
      infrared += surface[3] * lights[3] / (kColumns * kRows);
    }
  }
  FExposure.assign(size_t(script.Loop), kMaxExposure);
  double exposure = kMaxExposure;
  for (int pass = 0; pass < 2; ++pass) {
    for (int frame = 0; frame < script.Loop; ++frame) {
      const TLight light = script.LightAt(frame);
      const double mean = (1 - light.Ir) * (light.Ambient * colour[0] + light.Lamp * colour[1] +
                                            light.Day * colour[2]) +
                          light.Ir * infrared;
      const double target = std::clamp(kTargetLevel / std::max(mean, 1e-6), 0.05, kMaxExposure);
      exposure *= std::pow(target / exposure, kSettle);
      FExposure[size_t(frame)] = exposure;
    }
  }
}

TLightClip::~TLightClip() = default;

int TLightClip::LoopFrames() const {
  return FScript.Loop;
}

std::vector<std::pair<int, int>> TLightClip::Visits() const {
  return FScript.Visits;
}

// Frame n's place in the loop; a buffer without a number counts as frame 0.
int TLightClip::InLoop(int64_t frame) const {
  return frame < 0 ? 0 : int(frame % FScript.Loop);
}

bool TLightClip::VisitorIn(int64_t frame) const {
  const int at = InLoop(frame);
  return std::any_of(FScript.Visits.begin(), FScript.Visits.end(),
                     [at](const auto& visit) { return at >= visit.first && at < visit.second; });
}

void TLightClip::Prepare(int width, int height) {
  if (FFields && FFields->Width == width && FFields->Height == height) return;
  auto fields = std::make_unique<TFields>();
  fields->Width = width;
  fields->Height = height;
  fields->Surfaces.resize(size_t(width) * size_t(height));
  fields->Lights.resize(fields->Surfaces.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width, v = (y + 0.5) / height;
      fields->Surfaces[size_t(y) * size_t(width) + size_t(x)] = Surface(u, v);
      fields->Lights[size_t(y) * size_t(width) + size_t(x)] = Lights(u, v);
    }
  }
  fields->Gamma.resize(65536);
  for (size_t i = 0; i < fields->Gamma.size(); ++i)
    fields->Gamma[i] = uint8_t(std::lround(255 * std::pow(double(i) / 65535, 1 / 2.2)));
  FFields = std::move(fields);
}

namespace {

// A cheap, repeatable stand-in for a sensor's noise: about normal, one value per call.
struct TNoise {
  uint32_t State;
  float Next() {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    const int sum =
        int(State & 0xff) + int(State >> 8 & 0xff) + int(State >> 16 & 0xff) + int(State >> 24);
    return float(sum - 510) / 147.8f;
  }
};

}  // namespace

void TLightClip::Render(int64_t frame, uint8_t* pixels, int width, int height, int stride) {
  Prepare(width, height);
  const int at = InLoop(frame);
  const TLight light = FScript.LightAt(at);
  const float exposure = float(FExposure[size_t(at)]);
  const float colour = float(1 - light.Ir), ir = float(light.Ir);
  const float noiseGain = FScript.Noise ? float(1 + exposure / 2) : 0.0f;
  // The visitor walks across the room at sofa height during each visit.
  double visitorU = -1;
  for (const auto& [first, end] : FScript.Visits) {
    if (at >= first && at < end) visitorU = 0.15 + 0.7 * (at - first) / double(end - first);
  }
  const double radius = 0.12 * height;
  TNoise noise{uint32_t(frame * 2654435761u + 1)};
  const std::vector<uint8_t>& gamma = FFields->Gamma;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels + int64_t(y) * stride;
    for (int x = 0; x < width; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      std::array<float, 4> surface = FFields->Surfaces[i];
      const std::array<float, 4>& lights = FFields->Lights[i];
      if (visitorU >= 0) {
        const double dx = x - visitorU * width, dy = y - 0.55 * height;
        if (dx * dx + dy * dy < radius * radius)
          surface = {0.006f, 0.005f, 0.005f, 0.04f};  // a dark coat
      }
      const float lit = float(light.Ambient) * lights[0] + float(light.Lamp) * lights[1] +
                        float(light.Day) * lights[2];
      const float grey = surface[3] * lights[3];
      for (int c = 0; c < 3; ++c) {
        const float linear = exposure * (colour * surface[c] * lit + ir * grey);
        float value = gamma[size_t(std::min(linear, 1.0f) * 65535)];
        if (noiseGain > 0) value += noise.Next() * (0.5f + 0.02f * value) * noiseGain;
        row[x * 4 + c] = uint8_t(std::clamp(value, 0.0f, 255.0f));
      }
      row[x * 4 + 3] = 255;
    }
  }
}

}  // namespace korvana

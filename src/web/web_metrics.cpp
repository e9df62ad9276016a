/*
 * Renders every camera's counters and gauges as Prometheus text for the /metrics route. Each entry
 * of the metric table gets its HELP and TYPE lines, then one sample line per camera whose value
 * function yields a value. Because the table drives the loop, lines come out grouped by metric,
 * not by camera.
 */
#include <QStringList>

#include "web/web_state.h"

namespace korvana {
namespace {

struct TMetric {
  const char* Name;
  const char* Type;
  const char* Help;
  // An empty optional leaves that camera out of this metric's samples. A camera whose FreeBytes
  // holds no value therefore gets no korvana_free_bytes line, but still gets all the others.
  std::optional<qint64> (*Value)(const TWebCamera&);
};

const TMetric kMetrics[] = {
    {"korvana_frames_total", "counter", "Frames the camera delivered.",
     [](const TWebCamera& c) -> std::optional<qint64> { return c.FramesTotal; }},
    {"korvana_recording", "gauge", "1 while the camera records (also while it waits for motion).",
     [](const TWebCamera& c) -> std::optional<qint64> { return c.Recording ? 1 : 0; }},
    {"korvana_motion_events_total", "counter", "Times motion was seen after none.",
     [](const TWebCamera& c) -> std::optional<qint64> { return c.MotionEvents; }},
    {"korvana_free_bytes", "gauge", "Free bytes on the drive of the camera's recordings.",
     [](const TWebCamera& c) { return c.FreeBytes; }},
    {"korvana_camera_up", "gauge", "1 while the camera delivers frames.",
     [](const TWebCamera& c) -> std::optional<qint64> { return c.Up ? 1 : 0; }},
};

}  // namespace

QByteArray MetricsText(const std::vector<TWebCamera>& cameras) {
  QStringList lines;
  for (const TMetric& metric : kMetrics) {
    lines << QString("# HELP %1 %2").arg(metric.Name, metric.Help)
          << QString("# TYPE %1 %2").arg(metric.Name, metric.Type);
    for (const TWebCamera& camera : cameras) {
      if (const std::optional<qint64> value = metric.Value(camera)) {
        // For camera 2 with 1500 frames, this writes korvana_frames_total{camera="2"} 1500.
        lines << QString("%1{camera=\"%2\"} %3").arg(metric.Name).arg(camera.Number).arg(*value);
      }
    }
  }
  // The exposition text must end with a newline, so one is added after the last line.
  return (lines.join('\n') + '\n').toUtf8();
}

}  // namespace korvana

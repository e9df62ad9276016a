#pragma once
// What the main thread tells the web server about the cameras, as a copy the server's thread
// reads on its own.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace korvana {

struct TWebCamera {
  int Number = 0;
  QString Folder;  // where its recordings are; empty: the working folder
  QString Prefix;  // the beginning of its recordings' names
  qint64 FramesTotal = 0;
  bool Recording = false;
  bool Up = false;  // the camera delivers frames
  qint64 MotionEvents = 0;
  std::optional<qint64> FreeBytes;
};

struct TWebSnapshot {
  QByteArray StatusJson;  // /api/status
  std::vector<TWebCamera> Cameras;
};

// Prometheus' text format, one sample per camera of each metric.
QByteArray MetricsText(const std::vector<TWebCamera>& cameras);

}  // namespace korvana

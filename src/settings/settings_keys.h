#pragma once
// Names and defaults of the keys in settings.xml.

namespace korvana::settings {

inline constexpr char kFileName[] = "settings.xml";
inline constexpr char kRoot[] = "settings";
inline constexpr char kMain[] = "main";
inline constexpr char kCalendar[] = "calendar";
inline constexpr char kCam[] = "cam";
inline constexpr char kCamId[] = "id";

// Keys of "main".
inline constexpr char kLogging[] = "logging";
inline constexpr bool kLoggingDefault = false;
inline constexpr char kCamCount[] = "camcount";
inline constexpr int kCamCountDefault = 2;
inline constexpr int kCamCountMax = 16;
inline constexpr char kLeft[] = "left";
inline constexpr char kTop[] = "top";
inline constexpr char kHeight[] = "height";
inline constexpr char kWidth[] = "width";
inline constexpr char kAutoStart[] = "autostart";
inline constexpr bool kAutoStartDefault = false;
inline constexpr char kAutoRestart[] = "autorestart";
inline constexpr bool kAutoRestartDefault = true;
inline constexpr char kKeepDays[] = "keepdays";
inline constexpr int kKeepDaysDefault = 0;
inline constexpr char kMinFreeMb[] = "minfreemb";
inline constexpr int kMinFreeMbDefault = 0;
inline constexpr char kTcpIpPort[] = "tcpipport";
inline constexpr char kTcpIpPortDefault[] = "0";
inline constexpr char kOnTime[] = "ontime";
inline constexpr char kOnTimeDefault[] = "16:00";
inline constexpr char kOffTime[] = "offtime";
inline constexpr char kOffTimeDefault[] = "9:00";
inline constexpr char kAutoStartStop[] = "autostartstop";
inline constexpr bool kAutoStartStopDefault = false;
// The web server: off at port 0; plain HTTP and no password stay on loopback.
inline constexpr char kWebPort[] = "webport";
inline constexpr char kWebBind[] = "webbind";
inline constexpr char kWebBindDefault[] = "127.0.0.1";
inline constexpr char kWebUser[] = "webuser";
inline constexpr char kWebPassword[] = "webpassword";
inline constexpr char kWebCert[] = "webcert";
inline constexpr char kWebKey[] = "webkey";

// Keys of each "cam" element.
inline constexpr char kPrefix[] = "prefix";
inline constexpr char kPrefixDefault[] = "CAM_";
inline constexpr char kIndex[] = "index";
inline constexpr char kPath[] = "path";
inline constexpr char kOverlayText[] = "overlaytext";
inline constexpr char kOverlayTextDefault[] = "Testcam %sys_time[dd/mm/yy hh:nn:ss]%";
inline constexpr char kFlipH[] = "fliph";
inline constexpr char kFlipV[] = "flipv";
inline constexpr char kCompressor[] = "compressor";
// A network camera instead of the device at "index"; its credentials may sit in the URL too.
inline constexpr char kUrl[] = "url";
inline constexpr char kUser[] = "user";
inline constexpr char kPassword[] = "password";
inline constexpr int kCompressorDefault = 0;
// Record the camera's own MJPEG or H.264 stream instead of re-encoding it.
inline constexpr char kCopyStream[] = "copystream";
// Seconds of picture from before the motion in each motion period, 0 to 10; 0 keeps none.
inline constexpr char kPreMotion[] = "premotion";
inline constexpr double kPreMotionMax = 10.0;
// A change of the light over the whole picture (a lamp, infrared, dawn) is not motion.
inline constexpr char kLightChange[] = "lightchange";

}  // namespace korvana::settings

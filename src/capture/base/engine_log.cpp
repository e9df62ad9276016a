/*
 * Turns each log kind into its display text, its raw enumerator name, a severity word and a final
 * message. kNames is expanded from the KORVANA_LOG_TYPES list, so index i holds the name of kind
 * i. Display texts are derived from those names on the first GetLogString call and then patched by
 * kExceptions.
 */
#include "capture/base/engine_log.h"

#include <array>

namespace korvana {
namespace {

constexpr std::array<const char*, kLogTypeCount> kNames = {
#define KORVANA_LOG_TYPE_NAME(name) #name,
    KORVANA_LOG_TYPES(KORVANA_LOG_TYPE_NAME)
#undef KORVANA_LOG_TYPE_NAME
};

// One override: Type's text becomes Text, and an empty Text leaves that kind with an empty string.
struct TTextException {
  TLogType Type;
  const char* Text;
};

// Kinds whose text is not simply their name read aloud.
constexpr TTextException kExceptions[] = {
    {e_graph_cant_run, "graph can't run"},
    {e_recording_cannot_pause, "recording can't pause"},
    {e_sendtodv_deviceindex_and_videodevice_have_same_value,
     "sendtodv deviceindex and videodevice have same Value"},
    {e_value_out_of_range, "Value out of range"},
    {i_limiting_preview,
     "the default renderer limits the preview to preserve the recording smoothness"},
    {w_cannot_connect_thirdparty_filter, "can't connect thirdparty filter"},
    {w_cannot_connect_thirdparty_renderer, "can't connect thirdparty renderer"},
    {w_cannot_instantiate_thirdparty_filter, "can't instantiate thirdparty filter"},
    {w_cannot_route_crossbar, "can't route crossbar"},
    {w_cannot_use_color_key, "can't use color key"},
    {w_codec_does_not_support_debugger, "codec protected against debugging"},
    {w_divx_codec_profile, "A TOO LOW DIVX PROFILE MAY BLOCK RECORDING AFTER 2 FRAMES"},
    {w_standard_renderer_recommended, "standard renderer recommended during recording"},
    {w_window_transparency_and_recording_not_recommended,
     "window transparency not recommended during recording"},
    {w_check_analog_video_standard,
     "verify also the analog video standard selected (PAL, NTSC, etc...)"},
    {e_not_allowed_with_streaming_URL, ""},
    {e_publishing_point_connection_failed, ""},
    {e_speaker_control_disabled, ""},
    {i_DV_date_time_discontinuity, ""},
    {w_clip_not_seekable, ""},
    {w_only_WMV_recording_during_network_streaming, ""},
    {w_recording_timer_set, ""},
    {w_stream_time_beyong_script_time, ""},
    {w_generate_new_file, ""},
    {w_hires_timer_not_available, ""},
};

// Drops everything up to and including the first underscore and turns the remaining underscores
// into spaces, so e_set_format becomes "set format". A name without an underscore is kept whole,
// because indexOf gives -1 and mid(0) is the full name. The exception pass runs second so that its
// texts win.
std::array<QString, kLogTypeCount> BuildTexts() {
  std::array<QString, kLogTypeCount> texts;
  for (int i = 0; i < kLogTypeCount; ++i) {
    QString name = QString::fromLatin1(kNames[size_t(i)]);
    texts[size_t(i)] = name.mid(name.indexOf('_') + 1).replace('_', ' ');
  }
  for (const TTextException& exception : kExceptions) {
    texts[size_t(exception.Type)] = QString::fromLatin1(exception.Text);
  }
  return texts;
}

}  // namespace

QString GetLogString(TLogType logType) {
  // A function-local static, so the table is built only once, even when several threads log for
  // the first time together.
  static const std::array<QString, kLogTypeCount> texts = BuildTexts();
  // Values outside the list give an empty string instead of reading past the table.
  if (logType < 0 || logType >= kLogTypeCount) return {};
  return texts[size_t(logType)];
}

QString LogTypeName(TLogType logType) {
  if (logType < 0 || logType >= kLogTypeCount) return {};
  return QString::fromLatin1(kNames[size_t(logType)]);
}

// Only 1 and 2 have their own words; every other level, 0 and 3 included, reads as ERROR.
QString SeverityWord(int level) {
  switch (level) {
    case ll_Info:
      return "INFO";
    case ll_Warning:
      return "WARNING";
    default:
      return "ERROR";
  }
}

QString FinalLogMessage(const QString& msg, int code) {
  // Example: "set format" with code 5 gives "set format (#5)".
  return code == 0 ? msg : msg + " (#" + QString::number(code) + ")";
}

}  // namespace korvana

#include "capture/network/network_source.h"

#include <QByteArray>

#include "capture/frames/recent_frames.h"

namespace korvana {
namespace {

constexpr char kRateElement[] = "Network Frame Rate";
constexpr char kCopyRateElement[] = "Copy Frame Rate";
constexpr char kCopyTeeElement[] = "Copy Tee";
// What uridecodebin decodes to by default, and the compressed streams a copy takes as they are.
constexpr char kCopyStopCaps[] =
    "video/x-raw(ANY); audio/x-raw(ANY); text/x-raw(ANY); subpicture/x-dvd; subpicture/x-pgs; "
    "image/jpeg; video/x-h264";

// What the bin's signal handlers share; freed with the decoder.
struct TSourceContext {
  GstElement* Bin;
  TNetworkAddress Address;
  TNetworkSourceOptions Options;
  std::shared_ptr<TNetworkSourceState> State;
  // The demuxer's streaming thread counts, its set-up resets them.
  std::atomic<int64_t> PartBytes{0};  // taken in since the demuxer's last part went out
  std::atomic<bool> PartTooLarge{false};
};

// With the decoder, once the pipeline has stopped every streaming thread that used it.
void FreeSourceContext(gpointer context) {
  delete static_cast<TSourceContext*>(context);
}

TNetworkSourceState& StateOf(gpointer context) {
  return *static_cast<TSourceContext*>(context)->State;
}

GstPadProbeReturn OnSourceData(GstPad*, GstPadProbeInfo*, gpointer context) {
  StateOf(context).Answered.store(true);
  return GST_PAD_PROBE_REMOVE;
}

// RTSP shows its pads only once the server has described and started the stream.
void OnSourcePad(GstElement*, GstPad*, gpointer context) {
  StateOf(context).Answered.store(true);
}

// Data from the server, or a stream it set up, tells an answer from no connection at all.
void WatchForAnswer(GstElement* source, gpointer context) {
  if (GstPad* pad = gst_element_get_static_pad(source, "src")) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, OnSourceData, context, nullptr);
    gst_object_unref(pad);
  }
  g_signal_connect(source, "pad-added", G_CALLBACK(OnSourcePad), context);
}

void SetIfPresent(GstElement* element, const char* name, const QByteArray& value) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), name)) {
    gst_util_set_object_arg(G_OBJECT(element), name, value.constData());
  }
}

QByteArray FactoryName(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory ? QByteArray(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)))
                 : QByteArray();
}

// Called for the element uridecodebin picks for the scheme, before it opens anything.
void OnSourceSetup(GstElement*, GstElement* source, gpointer data) {
  const auto& setup = *static_cast<const TSourceContext*>(data);
  WatchForAnswer(source, data);
  const QByteArray name = FactoryName(source);
  const unsigned timeout = setup.Options.ConnectTimeoutSeconds;
  if (name == "rtspsrc") {
    // One TCP connection for control and pictures: no UDP ports to open, and a server that
    // goes away is noticed at once rather than after a UDP timeout.
    SetIfPresent(source, "protocols", "tcp");
    SetIfPresent(source, "latency", QByteArray::number(setup.Options.LatencyMs));
    SetIfPresent(source, "drop-on-latency", "true");
    SetIfPresent(source, "tcp-timeout", QByteArray::number(quint64(timeout) * 1000000));
  } else if (name == "souphttpsrc") {
    // A camera's MJPEG is a live stream: stamped on arrival, never buffered ahead, and retried
    // by the engine's own schedule rather than the element's.
    SetIfPresent(source, "is-live", "true");
    SetIfPresent(source, "do-timestamp", "true");
    SetIfPresent(source, "timeout", QByteArray::number(timeout));
    SetIfPresent(source, "retries", "0");
  }
  if (!setup.Address.User.isEmpty()) SetIfPresent(source, "user-id", setup.Address.User.toUtf8());
  if (!setup.Address.Password.isEmpty()) {
    SetIfPresent(source, "user-pw", setup.Address.Password.toUtf8());
  }
}

void PostError(GstElement* bin, GQuark domain, int code, const char* text) {
  GError* error = g_error_new_literal(domain, code, text);
  gst_element_post_message(bin, gst_message_new_error(GST_OBJECT(bin), error, nullptr));
  g_error_free(error);
}

// Streaming thread of the demuxer. Past the bound the data is refused, which stops the source,
// and the error tells why before the source's own.
GstPadProbeReturn OnDemuxInput(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto& context = *static_cast<TSourceContext*>(data);
  const int64_t bytes =
      int64_t(info->type & GST_PAD_PROBE_TYPE_BUFFER
                  ? gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info))
                  : gst_buffer_list_calculate_size(GST_PAD_PROBE_INFO_BUFFER_LIST(info)));
  if (context.PartBytes.fetch_add(bytes) + bytes <= kMaxNetworkPartBytes) return GST_PAD_PROBE_OK;
  if (!context.PartTooLarge.exchange(true)) {
    PostError(context.Bin, NetworkSourceErrorQuark(), nse_PartTooLarge,
              "a part of the stream is too large for a picture");
  }
  gst_mini_object_unref(GST_MINI_OBJECT(GST_PAD_PROBE_INFO_DATA(info)));
  GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
  return GST_PAD_PROBE_HANDLED;
}

GstPadProbeReturn OnDemuxOutput(GstPad*, GstPadProbeInfo*, gpointer context) {
  static_cast<TSourceContext*>(context)->PartBytes.store(0);
  return GST_PAD_PROBE_OK;
}

void OnDemuxPad(GstElement*, GstPad* pad, gpointer context) {
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, OnDemuxOutput, context, nullptr);
}

// The demuxer collects each part whole, with or without a length in its header: what it takes
// in between two parts it gives out is bounded.
void BoundParts(GstElement* demux, TSourceContext& context) {
  context.PartBytes.store(0);
  context.PartTooLarge.store(false);
  if (GstPad* input = gst_element_get_static_pad(demux, "sink")) {
    gst_pad_add_probe(input,
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      OnDemuxInput, &context, nullptr);
    gst_object_unref(input);
  }
  g_signal_connect(demux, "pad-added", G_CALLBACK(OnDemuxPad), &context);
}

// MJPEG over HTTP is one stream of pictures: said at once, the decoder shows its pad at the
// first picture instead of waiting for further parts that never come.
void OnDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer context) {
  if (FactoryName(element) != "multipartdemux") return;
  SetIfPresent(element, "single-stream", "true");
  BoundParts(element, *static_cast<TSourceContext*>(context));
}

GstPad* RateInput(GstElement* bin) {  // a new reference
  GstElement* rate = gst_bin_get_by_name(GST_BIN(bin), kRateElement);
  GstPad* pad = rate ? gst_element_get_static_pad(rate, "sink") : nullptr;
  if (rate) gst_object_unref(rate);
  return pad;
}

QByteArray MediaOf(GstPad* pad) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const QByteArray media = caps && gst_caps_get_size(caps) > 0
                               ? gst_structure_get_name(gst_caps_get_structure(caps, 0))
                               : "";
  if (caps) gst_caps_unref(caps);
  return media;
}

// Links pad to the frame rate's input unless a stream got there first.
bool LinkToRate(GstElement* bin, GstPad* pad) {
  GstPad* input = RateInput(bin);
  const bool linked =
      input && !gst_pad_is_linked(input) && gst_pad_link(pad, input) == GST_PAD_LINK_OK;
  if (input) gst_object_unref(input);
  return linked;
}

// The copy's chain for one compressed stream: a parser that makes whole frames with their
// sizes (H.264 with its parameter sets at every key frame, as a file needs them), then the
// rate and the tee; the tee's other side decodes for the picture.
bool LinkCopy(TSourceContext& context, GstPad* pad, const QByteArray& media) {
  const bool h264 = media == "video/x-h264";
  GstElement* parser = gst_element_factory_make(h264 ? "h264parse" : "jpegparse", nullptr);
  GstElement* format = gst_element_factory_make("capsfilter", nullptr);
  GstElement* decoder = gst_element_factory_make(h264 ? "avdec_h264" : "jpegdec", nullptr);
  if (!parser || !format || !decoder) {
    for (GstElement* e : {parser, format, decoder}) {
      if (e) gst_object_unref(gst_object_ref_sink(e));
    }
    return false;
  }
  if (h264) {
    g_object_set(parser, "config-interval", -1, nullptr);
    GstCaps* caps = gst_caps_from_string("video/x-h264,stream-format=byte-stream,alignment=au");
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
  }
  GstBin* bin = GST_BIN(context.Bin);
  gst_bin_add_many(bin, parser, format, decoder, nullptr);
  GstElement* rate = gst_bin_get_by_name(bin, kCopyRateElement);
  GstElement* tee = gst_bin_get_by_name(bin, kCopyTeeElement);
  GstPad* parserInput = gst_element_get_static_pad(parser, "sink");
  GstPad* decoderOutput = gst_element_get_static_pad(decoder, "src");
  if (rate) {
    GstCaps* caps = gst_caps_new_simple(media.constData(), "framerate", GST_TYPE_FRACTION,
                                        context.Options.FrameRate, 1, nullptr);
    g_object_set(rate, "caps", caps, nullptr);
    gst_caps_unref(caps);
  }
  bool ok = rate && tee && gst_element_link_many(parser, format, rate, nullptr) &&
            gst_element_link(tee, decoder) && LinkToRate(context.Bin, decoderOutput) &&
            gst_pad_link(pad, parserInput) == GST_PAD_LINK_OK;
  for (GstElement* e : {decoder, format, parser}) ok = gst_element_sync_state_with_parent(e) && ok;
  gst_object_unref(parserInput);
  gst_object_unref(decoderOutput);
  if (rate) gst_object_unref(rate);
  if (tee) gst_object_unref(tee);
  return ok;
}

// The first video stream feeds the frame rate, or with a copy its parser; audio and further
// streams are left unlinked.
void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
  auto& context = *static_cast<TSourceContext*>(data);
  context.State->AnyStream.store(true);
  const QByteArray media = MediaOf(pad);
  const bool copy = context.Options.CopyStream;
  const bool copied = copy && (media == "image/jpeg" || media == "video/x-h264");
  if ((!media.startsWith("video/") && !copied) || context.State->VideoLinked.load()) return;
  const bool linked = copied ? LinkCopy(context, pad, media) : LinkToRate(context.Bin, pad);
  context.State->VideoLinked.store(linked);
  if (linked && copy && !copied) {
    context.State->SetRefusedMedia(QString::fromUtf8(media));
    if (context.Options.CopyRefused) context.Options.CopyRefused();
  }
}

// Streams, but none of them video. Without any stream the source's own error tells why.
void OnNoMorePads(GstElement*, gpointer context) {
  GstElement* bin = static_cast<TSourceContext*>(context)->Bin;
  const bool linked = StateOf(context).VideoLinked.load();
  if (!linked && StateOf(context).AnyStream.load()) {
    PostError(bin, GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE, "the stream holds no video");
  }
}

// A camera never ends its stream: the end is a loss, and the engine finishes the file itself.
GstPadProbeReturn OnOutput(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    (*static_cast<std::shared_ptr<TNetworkSourceState>*>(data))->LastFrameMs.store(MonotonicMs());
    return GST_PAD_PROBE_OK;
  }
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (!event || GST_EVENT_TYPE(event) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
  GstElement* bin = GST_ELEMENT(gst_pad_get_parent_element(pad));
  if (bin) {
    PostError(bin, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "the stream ended");
    gst_object_unref(bin);
  }
  return GST_PAD_PROBE_DROP;
}

// The copy's fixed end: the recorded rate set in its caps (an AVI file keeps one), then the tee
// whose first side is the bin's "copy" pad. The parser in front comes with the stream.
bool AddCopyOutput(GstElement* bin, GstElement* decode) {
  GstCaps* stop = gst_caps_from_string(kCopyStopCaps);
  g_object_set(decode, "caps", stop, nullptr);
  gst_caps_unref(stop);
  GstElement* rate = gst_element_factory_make("capssetter", kCopyRateElement);
  GstElement* tee = gst_element_factory_make("tee", kCopyTeeElement);
  if (!rate || !tee) {
    for (GstElement* e : {rate, tee}) {
      if (e) gst_object_unref(gst_object_ref_sink(e));
    }
    return false;
  }
  // Recording or not, the picture's side goes on.
  g_object_set(tee, "allow-not-linked", TRUE, nullptr);
  gst_bin_add_many(GST_BIN(bin), rate, tee, nullptr);
  gst_element_link(rate, tee);
  GstPad* copy = gst_element_request_pad_simple(tee, "src_%u");
  GstPad* ghost = gst_ghost_pad_new("copy", copy);
  gst_object_unref(copy);
  return gst_element_add_pad(bin, ghost);
}

}  // namespace

GstElement* CreateNetworkSource(const TNetworkAddress& address,
                                const TNetworkSourceOptions& options,
                                std::shared_ptr<TNetworkSourceState> state) {
  GstElement* decode = gst_element_factory_make("uridecodebin", nullptr);
  GstElement* rate = gst_element_factory_make("videorate", kRateElement);
  GstElement* format = gst_element_factory_make("capsfilter", nullptr);
  if (!decode || !rate || !format) {
    for (GstElement* e : {decode, rate, format}) {
      if (e) gst_object_unref(gst_object_ref_sink(e));
    }
    return nullptr;
  }
  GstElement* bin = gst_bin_new("Network Camera");
  gst_bin_add_many(GST_BIN(bin), decode, rate, format, nullptr);
  g_object_set(decode, "uri", address.PlainUrl.toUtf8().constData(), nullptr);
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION,
                                      options.FrameRate, 1, nullptr);
  g_object_set(format, "caps", caps, nullptr);
  gst_caps_unref(caps);
  gst_element_link(rate, format);
  auto* context = new TSourceContext{bin, address, options, state};
  g_object_set_data_full(G_OBJECT(decode), "korvana-network-source", context, FreeSourceContext);
  g_signal_connect(decode, "source-setup", G_CALLBACK(OnSourceSetup), context);
  g_signal_connect(decode, "deep-element-added", G_CALLBACK(OnDeepElementAdded), context);
  g_signal_connect(decode, "pad-added", G_CALLBACK(OnPadAdded), context);
  g_signal_connect(decode, "no-more-pads", G_CALLBACK(OnNoMorePads), context);

  GstPad* output = gst_element_get_static_pad(format, "src");
  GstPad* ghost = gst_ghost_pad_new("src", output);
  gst_object_unref(output);
  auto* held = new std::shared_ptr<TNetworkSourceState>(std::move(state));
  gst_pad_add_probe(
      ghost, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      OnOutput, held,
      [](gpointer data) { delete static_cast<std::shared_ptr<TNetworkSourceState>*>(data); });
  gst_element_add_pad(bin, ghost);
  // After "src": a link made by element, as for any device, takes the picture's pad.
  if (options.CopyStream && !AddCopyOutput(bin, decode)) {
    gst_object_unref(gst_object_ref_sink(bin));
    return nullptr;
  }
  return bin;
}

GQuark NetworkSourceErrorQuark() {
  return g_quark_from_static_string("korvana-network-source-error-quark");
}

TNetworkFailure ClassifyNetworkError(const GError* error, const TNetworkSourceState& state) {
  if (error && error->domain == NetworkSourceErrorQuark() && error->code == nse_PartTooLarge) {
    return nf_PartTooLarge;
  }
  if (error && error->domain == GST_RESOURCE_ERROR &&
      error->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED) {
    return nf_NotAuthorized;
  }
  if (state.LastFrameMs.load() > 0) return nf_Lost;
  return state.Answered.load() ? nf_NoVideo : nf_NoConnection;
}

}  // namespace korvana

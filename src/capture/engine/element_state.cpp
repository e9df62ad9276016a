/*
 * Saves an element's editable properties and colour-balance channel values as sorted "name=value"
 * lines, and applies such text back to an element one line at a time. On save, EditableProperties
 * picks and orders the property specs, SerializeValue turns each value into text, and each channel
 * gets a line named with kColorBalancePrefix plus its label. On restore, ApplyLine sends each line
 * either to the channel path or to the property path. A property line is applied only after
 * IsEditableProperty, IsChangeableNow and ParsePropertyValue accept it. No state is kept between
 * calls.
 */
#include "capture/engine/element_state.h"

#include <QList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace korvana {

namespace {

// Deleter that lets unique_ptr release GLib allocations with g_free.
struct TGFree {
  void operator()(gpointer p) const { g_free(p); }
};

// Tests the fundamental type, so any registered enum or flags type counts; boxed, object and
// pointer types do not.
bool IsPlainValueType(GType type) {
  switch (G_TYPE_FUNDAMENTAL(type)) {
    case G_TYPE_BOOLEAN:
    case G_TYPE_INT:
    case G_TYPE_UINT:
    case G_TYPE_LONG:
    case G_TYPE_ULONG:
    case G_TYPE_INT64:
    case G_TYPE_UINT64:
    case G_TYPE_FLOAT:
    case G_TYPE_DOUBLE:
    case G_TYPE_ENUM:
    case G_TYPE_FLAGS:
    case G_TYPE_STRING:
      return true;
    default:
      return false;
  }
}

// GStreamer reads "nan" and "inf" as numbers; no encoder setting wants them.
bool IsFinite(const GValue* value) {
  if (G_VALUE_HOLDS_FLOAT(value)) return std::isfinite(g_value_get_float(value));
  if (G_VALUE_HOLDS_DOUBLE(value)) return std::isfinite(g_value_get_double(value));
  return true;
}

// Integer types, whose parsed text must match their serialised form exactly.
bool IsInteger(GType type) {
  switch (G_TYPE_FUNDAMENTAL(type)) {
    case G_TYPE_INT:
    case G_TYPE_UINT:
    case G_TYPE_LONG:
    case G_TYPE_ULONG:
    case G_TYPE_INT64:
    case G_TYPE_UINT64:
      return true;
    default:
      return false;
  }
}

// A line break inside a value would split it into separate lines when the state is restored.
bool IsOneLine(const QByteArray& text) {
  return !text.contains('\n') && !text.contains('\r');
}

bool ApplyPropertyLine(GstElement* element, const QByteArray& name, const QByteArray& text) {
  // constData() would stop at an embedded nul and could look up a different, shorter property
  // name.
  if (name.contains('\0')) return false;
  GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name.constData());
  if (!param || !IsEditableProperty(param) || !IsChangeableNow(element, param)) return false;
  TValue value;
  if (!ParsePropertyValue(param, text, value)) return false;
  g_object_set_property(G_OBJECT(element), param->name, value.Get());
  return true;
}

// The label may hold '=' itself; the value, an integer, cannot.
bool ApplyChannelLine(GstElement* element, const QByteArray& labelAndValue) {
  // Example: "a=b=5" splits at index 3, giving the label "a=b" and the value 5; a split at 0 means
  // an empty label and is rejected.
  const qsizetype split = labelAndValue.lastIndexOf('=');
  if (split <= 0) return false;
  GstColorBalanceChannel* channel = FindColorBalanceChannel(element, labelAndValue.left(split));
  if (!channel) return false;
  bool ok = false;
  const int value = labelAndValue.mid(split + 1).toInt(&ok);
  // The value must lie within the channel's own min_value..max_value.
  if (!ok || value < channel->min_value || value > channel->max_value) return false;
  gst_color_balance_set_value(GST_COLOR_BALANCE(element), channel, value);
  return true;
}

bool ApplyLine(GstElement* element, const QByteArray& line) {
  const qsizetype prefixLength = qsizetype(std::strlen(kColorBalancePrefix));
  // The prefix is checked before splitting on '=', because a channel label may itself contain '='.
  if (line.startsWith(kColorBalancePrefix)) {
    return ApplyChannelLine(element, line.mid(prefixLength));
  }
  const qsizetype split = line.indexOf('=');
  // Rejects a line with no '=' and a line with an empty name.
  if (split <= 0) return false;
  return ApplyPropertyLine(element, line.left(split), line.mid(split + 1));
}

}  // namespace

TValue& TValue::operator=(TValue&& other) noexcept {
  if (this != &other) {
    // Unsets this value first, then takes over the other's and zeroes it, so the other's
    // destructor has nothing to unset.
    Reset();
    FValue = std::exchange(other.FValue, GValue{});
  }
  return *this;
}

void TValue::Reset() {
  // A zeroed GValue was never initialised, and unsetting it is not allowed.
  if (G_IS_VALUE(&FValue)) g_value_unset(&FValue);
  FValue = GValue{};
}

bool IsEditableProperty(const GParamSpec* param) {
  // Both flags are needed, because saving reads the property and restoring writes it.
  if ((param->flags & G_PARAM_READWRITE) != G_PARAM_READWRITE) return false;
  if (param->flags & G_PARAM_CONSTRUCT_ONLY) return false;
  if (std::strcmp(param->name, "name") == 0 || std::strcmp(param->name, "parent") == 0) {
    return false;
  }
  return IsPlainValueType(G_PARAM_SPEC_VALUE_TYPE(param));
}

bool IsChangeableNow(GstElement* element, const GParamSpec* param) {
  // The state is read under the object lock.
  GST_OBJECT_LOCK(element);
  const GstState state = GST_STATE(element);
  GST_OBJECT_UNLOCK(element);
  // In PLAYING only properties marked mutable-in-playing pass; in PAUSED either mutability flag
  // passes; in READY or NULL every property passes.
  if (state == GST_STATE_PLAYING) return param->flags & GST_PARAM_MUTABLE_PLAYING;
  if (state == GST_STATE_PAUSED) {
    return param->flags & (GST_PARAM_MUTABLE_PAUSED | GST_PARAM_MUTABLE_PLAYING);
  }
  return true;
}

std::vector<GParamSpec*> EditableProperties(GstElement* element) {
  guint count = 0;
  // The array is freed with g_free; the specs it points to stay owned by the class.
  const std::unique_ptr<GParamSpec*, TGFree> params(
      g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count));
  std::vector<GParamSpec*> editable;
  for (guint i = 0; i < count; ++i) {
    if (IsEditableProperty(params.get()[i])) editable.push_back(params.get()[i]);
  }
  std::sort(editable.begin(), editable.end(), [](const GParamSpec* a, const GParamSpec* b) {
    return std::strcmp(a->name, b->name) < 0;
  });
  return editable;
}

std::vector<GstColorBalanceChannel*> ColorBalanceChannels(GstElement* element) {
  std::vector<GstColorBalanceChannel*> channels;
  if (!GST_IS_COLOR_BALANCE(element)) return channels;
  for (const GList* item = gst_color_balance_list_channels(GST_COLOR_BALANCE(element)); item;
       item = item->next) {
    auto* channel = static_cast<GstColorBalanceChannel*>(item->data);
    // Entries without a label are skipped, because the label becomes the line's name.
    if (GST_IS_COLOR_BALANCE_CHANNEL(channel) && channel->label) channels.push_back(channel);
  }
  return channels;
}

GstColorBalanceChannel* FindColorBalanceChannel(GstElement* element, const QByteArray& label) {
  for (GstColorBalanceChannel* channel : ColorBalanceChannels(element)) {
    if (label == channel->label) return channel;
  }
  return nullptr;
}

QByteArray SerializeValue(const GValue* value) {
  if (G_VALUE_HOLDS_STRING(value) && !g_value_get_string(value)) return "NULL";
  const std::unique_ptr<gchar, TGFree> text(gst_value_serialize(value));
  // When serialisation fails, the empty result makes SaveElementState skip the property.
  if (!text) return {};
  QByteArray serialized(text.get());
  // A string that really reads NULL must not come back as no string at all.
  if (G_VALUE_HOLDS_STRING(value) && serialized == "NULL") serialized = "\"NULL\"";
  return serialized;
}

bool ParsePropertyValue(GParamSpec* param, const QByteArray& text, TValue& value) {
  const GType type = G_PARAM_SPEC_VALUE_TYPE(param);
  // An embedded nul would cut the C string handed to the parser.
  if (!IsPlainValueType(type) || text.contains('\0')) return false;
  // GStreamer reads an empty text as the number 0.
  if (text.isEmpty() && G_TYPE_FUNDAMENTAL(type) != G_TYPE_STRING) return false;
  TValue parsed(type);
  if (!gst_value_deserialize(parsed.Get(), text.constData())) return false;
  if (!IsFinite(parsed.Get())) return false;
  // GStreamer wraps integers that overflow the type ("-1" becomes a uint's largest value);
  // only the one plain decimal form that the state itself writes is taken.
  if (IsInteger(type) && SerializeValue(parsed.Get()) != text) return false;
  // The check clamps or replaces a value outside the range and then reports the change.
  if (g_param_value_validate(param, parsed.Get())) return false;
  value = std::move(parsed);
  return true;
}

QByteArray SaveElementState(GstElement* element) {
  // A pointer that is not an element gives an empty state.
  if (!GST_IS_ELEMENT(element)) return {};
  try {
    std::vector<std::pair<QByteArray, QByteArray>> lines;
    for (GParamSpec* param : EditableProperties(element)) {
      TValue value(G_PARAM_SPEC_VALUE_TYPE(param));
      g_object_get_property(G_OBJECT(element), param->name, value.Get());
      const QByteArray text = SerializeValue(value.Get());
      // Values that fail to serialise or span several lines are left out.
      if (!text.isEmpty() && IsOneLine(text)) lines.emplace_back(param->name, text);
    }
    for (GstColorBalanceChannel* channel : ColorBalanceChannels(element)) {
      const QByteArray name = QByteArray(kColorBalancePrefix) + channel->label;
      const int value = gst_color_balance_get_value(GST_COLOR_BALANCE(element), channel);
      if (IsOneLine(name)) lines.emplace_back(name, QByteArray::number(value));
    }
    // Sorting by name gives the same text for the same settings, with channel lines among the
    // property lines.
    std::sort(lines.begin(), lines.end());
    QByteArray state;
    for (const auto& [name, text] : lines) state += name + '=' + text + '\n';
    return state;
  } catch (...) {
    return {};
  }
}

int RestoreElementState(GstElement* element, const QByteArray& state) {
  // A pointer that is not an element applies nothing.
  if (!GST_IS_ELEMENT(element)) return 0;
  int applied = 0;
  try {
    // Empty lines, including the one after the final newline, fail in ApplyLine and are not
    // counted.
    for (const QByteArray& line : state.split('\n')) {
      // Serialised values escape their blanks, so trimming only drops line-end debris.
      if (ApplyLine(element, line.trimmed())) ++applied;
    }
  } catch (...) {
    // A failed allocation on a huge text ends the restore; what was applied stays.
  }
  return applied;
}

}  // namespace korvana

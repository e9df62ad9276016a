#pragma once
// An element's chosen settings as readable text, so that an encoder keeps them across graph
// builds: one "name=value" line per settable property, plus its colour-balance channels.

#include <gst/gst.h>
#include <gst/video/colorbalance.h>

#include <QByteArray>
#include <vector>

namespace korvana {

// Lines for colour-balance channels start with this, followed by the channel label.
inline constexpr char kColorBalancePrefix[] = "colorbalance:";

// An owned GValue, unset when it goes.
class TValue {
 public:
  TValue() = default;
  explicit TValue(GType type) { g_value_init(&FValue, type); }
  TValue(TValue&& other) noexcept : FValue(other.FValue) { other.FValue = GValue{}; }
  TValue& operator=(TValue&& other) noexcept;
  TValue(const TValue&) = delete;
  TValue& operator=(const TValue&) = delete;
  ~TValue() { Reset(); }

  void Reset();
  GValue* Get() { return &FValue; }
  const GValue* Get() const { return &FValue; }

 private:
  GValue FValue = G_VALUE_INIT;
};

// Readable and writable, not construct-only, not "name"/"parent", and of a plain value type
// (boolean, int, uint, long, ulong, int64, uint64, float, double, enum, flags, string).
bool IsEditableProperty(const GParamSpec* param);

// False while the element is PAUSED or PLAYING and the property does not allow changes there.
bool IsChangeableNow(GstElement* element, const GParamSpec* param);

// The element's editable properties, sorted by name.
std::vector<GParamSpec*> EditableProperties(GstElement* element);

// The element's colour-balance channels (owned by the element), empty without the interface.
std::vector<GstColorBalanceChannel*> ColorBalanceChannels(GstElement* element);
GstColorBalanceChannel* FindColorBalanceChannel(GstElement* element, const QByteArray& label);

// The value in the text form the state uses; empty when it has none.
QByteArray SerializeValue(const GValue* value);

// Reads text into a value of the property's type; false when it does not parse, is not finite
// or lies outside the property's range.
bool ParsePropertyValue(GParamSpec* param, const QByteArray& text, TValue& value);

// The element's settable properties and colour-balance values as UTF-8 "name=value" lines.
QByteArray SaveElementState(GstElement* element);

// Applies the lines that fit this element and skips the rest; returns how many were applied.
// The text may come from a damaged or foreign settings file.
int RestoreElementState(GstElement* element, const QByteArray& state);

}  // namespace korvana

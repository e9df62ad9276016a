/*
 * Registers a small GStreamer element type whose three integer properties differ in how they may
 * be written, and supplies helpers the panel tests use to create elements, set and read properties
 * as text, log property writes and hold an element in a state. FixedElementType registers the
 * GType lazily, its class init installs the properties, and RegisterFixedElement binds that type
 * to kFixedElementFactory so MakeElement can create it by name. TWriteLog and TStateGuard are
 * scope objects whose destructors undo what their constructors did: the notify handler is
 * disconnected and the element is returned to NULL.
 */
#include "panel_test_support.h"

#include "capture/engine/element_state.h"

namespace korvana::test {

namespace {

// GstElement must come first so GObject casts to the parent type work; "frames-seen" has no field
// and always reads 0.
struct TFixedElement {
  GstElement Parent;
  gint Serial;
  gint Level;
};

struct TFixedElementClass {
  GstElementClass ParentClass;
};

// Ids start at 1 because GObject reserves property id 0.
enum { kPropSerial = 1, kPropFramesSeen, kPropLevel };

GType FixedElementType();

TFixedElement* AsFixed(GObject* object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, FixedElementType(), TFixedElement);
}

void FixedSetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
  switch (id) {
    case kPropSerial:
      AsFixed(object)->Serial = g_value_get_int(value);
      break;
    case kPropLevel:
      AsFixed(object)->Level = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
}

void FixedGetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
  switch (id) {
    case kPropSerial:
      g_value_set_int(value, AsFixed(object)->Serial);
      break;
    case kPropFramesSeen:
      g_value_set_int(value, 0);
      break;
    case kPropLevel:
      g_value_set_int(value, AsFixed(object)->Level);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
}

// "serial" accepts 0 to 1000 and is construct-only, so it can only be given at creation; "level"
// accepts 0 to 100 with default 10, matching FixedInstanceInit.
void FixedClassInit(gpointer klass, gpointer) {
  auto* objectClass = G_OBJECT_CLASS(klass);
  objectClass->set_property = FixedSetProperty;
  objectClass->get_property = FixedGetProperty;
  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      objectClass, kPropSerial,
      g_param_spec_int("serial", "Serial", "Set once at creation", 0, 1000, 1,
                       GParamFlags(flags | G_PARAM_CONSTRUCT_ONLY)));
  g_object_class_install_property(
      objectClass, kPropFramesSeen,
      g_param_spec_int("frames-seen", "Frames seen", "Counted by the element", 0, G_MAXINT, 0,
                       GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      objectClass, kPropLevel,
      g_param_spec_int("level", "Level", "Set while stopped", 0, 100, 10, flags));
  gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Korvana fixed test element",
                                        "Generic", "Properties of every access kind", "Korvana");
}

void FixedInstanceInit(GTypeInstance* instance, gpointer) {
  auto* fixed = reinterpret_cast<TFixedElement*>(instance);
  fixed->Serial = 1;
  fixed->Level = 10;
}

// The static local runs the registration once per process, since registering the same type name
// twice would fail.
GType FixedElementType() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(TFixedElementClass);
    info.class_init = FixedClassInit;
    info.instance_size = sizeof(TFixedElement);
    info.instance_init = FixedInstanceInit;
    return g_type_register_static(GST_TYPE_ELEMENT, "KorvanaFixedTestElement", &info,
                                  GTypeFlags(0));
  }();
  return type;
}

}  // namespace

void RegisterFixedElement() {
  EnsureGstInitialized();
  // The static bool means only the first call registers; later calls reuse its result instead of
  // registering the factory again.
  static const bool registered =
      gst_element_register(nullptr, kFixedElementFactory, GST_RANK_NONE, FixedElementType());
  ASSERT_TRUE(registered);
}

TElementRef MakeElement(const char* factory) {
  EnsureGstInitialized();
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (!element) return {};
  // The factory returns a floating reference; ref_sink turns it into a full one that the returned
  // handle takes over.
  return TElementRef::Adopt(GST_ELEMENT(gst_object_ref_sink(element)));
}

// The text is parsed by the property's type, so an enum takes its nick, e.g. "ball" for pattern.
void SetFromText(GstElement* element, const char* property, const char* text) {
  gst_util_set_object_arg(G_OBJECT(element), property, text);
}

std::string TextOf(GstElement* element, const char* property) {
  GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(element), property);
  // An unknown name yields a marker string so the comparison in the test fails with a readable
  // value.
  if (!param) return "<no such property>";
  // The value is initialised to the property's own type, which g_object_get_property requires.
  TValue value(G_PARAM_SPEC_VALUE_TYPE(param));
  g_object_get_property(G_OBJECT(element), property, value.Get());
  return SerializeValue(value.Get()).toStdString();
}

TWriteLog::TWriteLog(GstElement* element) : FElement(element) {
  // GObject emits "notify" with the property's spec on each write; the handler id is kept so the
  // destructor can disconnect it before the log goes away.
  FHandler = g_signal_connect(element, "notify", G_CALLBACK(&TWriteLog::OnNotify), this);
}

TWriteLog::~TWriteLog() {
  g_signal_handler_disconnect(FElement, FHandler);
}

void TWriteLog::OnNotify(GObject*, GParamSpec* param, gpointer self) {
  // param->name is the canonical name, e.g. "num-buffers", which the tests compare against.
  static_cast<TWriteLog*>(self)->FNames.emplace_back(param->name);
}

TStateGuard::TStateGuard(GstElement* element, GstState state) : FElement(element) {
  // The second check also fails if the change completed asynchronously and the element has not yet
  // reached the state.
  EXPECT_NE(gst_element_set_state(element, state), GST_STATE_CHANGE_FAILURE);
  EXPECT_EQ(GST_STATE(element), state);
}

TStateGuard::~TStateGuard() {
  // Returning to NULL runs even when the checks in the constructor failed, so the element never
  // stays in a running state.
  gst_element_set_state(FElement, GST_STATE_NULL);
}

}  // namespace korvana::test

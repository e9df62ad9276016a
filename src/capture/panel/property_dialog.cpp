/*
 * Builds a modal settings dialog for a GStreamer element: a slider for each colour-balance
 * channel, then an editor for each editable property, chosen by the property's value type. Each
 * editor pairs a widget with a closure that remembers the value shown at the start and writes only
 * when the widget now differs. Nothing reaches the element until accept, which runs the closures
 * of the editors that are still enabled; Cancel writes nothing. ShowElementDialog builds the
 * dialog and deletes it unshown when no editor is enabled; otherwise it runs the dialog modally,
 * then deletes it.
 */
#include "capture/panel/property_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

#include "capture/engine/element_state.h"

namespace korvana {

namespace {

// Caps each editor's width so long text does not stretch the form.
constexpr int kEditorMaxWidth = 260;
// The dialog's height grows with its rows up to this limit; past it the page scrolls.
constexpr int kDialogMaxHeight = 600;
// Decimal places shown by the float and double editors.
constexpr int kDoubleDecimals = 6;
// Where the dialog opens, in the parent's own coordinates.
constexpr QPoint kOffsetInParent(30, 30);

TValue ReadProperty(GstElement* element, GParamSpec* param) {
  // A fresh value of the property's declared type, filled with the current setting.
  TValue value(G_PARAM_SPEC_VALUE_TYPE(param));
  g_object_get_property(G_OBJECT(element), param->name, value.Get());
  return value;
}

// Converts to the property's type and clamps into its range before writing.
void WriteProperty(GstElement* element, GParamSpec* param, const GValue* source) {
  TValue value(G_PARAM_SPEC_VALUE_TYPE(param));
  // When the source cannot be converted to the property's type, nothing is written.
  if (!g_value_transform(source, value.Get())) return;
  // Validation clamps an out-of-range value into the spec's bounds, e.g. 300 for a property
  // limited to 0 to 255 becomes 255, rather than the write being refused.
  g_param_value_validate(param, value.Get());
  g_object_set_property(G_OBJECT(element), param->name, value.Get());
}

// Gives the range of any of the six integer spec kinds when both ends fit in int, so a QSpinBox
// can hold it; a full-range guint or gint64 gives nullopt and falls back to a text editor.
std::optional<std::pair<int, int>> IntRangeOf(GParamSpec* param) {
  auto fits = [](auto low, auto high) -> std::optional<std::pair<int, int>> {
    // cmp_less and cmp_greater compare signed and unsigned values by their true magnitudes, so a
    // large unsigned maximum is not wrapped into a negative int before the test.
    if (std::cmp_less(low, INT_MIN) || std::cmp_greater(high, INT_MAX)) return std::nullopt;
    return std::pair{int(low), int(high)};
  };
  if (G_IS_PARAM_SPEC_INT(param)) {
    return fits(G_PARAM_SPEC_INT(param)->minimum, G_PARAM_SPEC_INT(param)->maximum);
  }
  if (G_IS_PARAM_SPEC_UINT(param)) {
    return fits(G_PARAM_SPEC_UINT(param)->minimum, G_PARAM_SPEC_UINT(param)->maximum);
  }
  if (G_IS_PARAM_SPEC_LONG(param)) {
    return fits(G_PARAM_SPEC_LONG(param)->minimum, G_PARAM_SPEC_LONG(param)->maximum);
  }
  if (G_IS_PARAM_SPEC_ULONG(param)) {
    return fits(G_PARAM_SPEC_ULONG(param)->minimum, G_PARAM_SPEC_ULONG(param)->maximum);
  }
  if (G_IS_PARAM_SPEC_INT64(param)) {
    return fits(G_PARAM_SPEC_INT64(param)->minimum, G_PARAM_SPEC_INT64(param)->maximum);
  }
  if (G_IS_PARAM_SPEC_UINT64(param)) {
    return fits(G_PARAM_SPEC_UINT64(param)->minimum, G_PARAM_SPEC_UINT64(param)->maximum);
  }
  return std::nullopt;
}

// Accepts exactly what the property would take; partial input stays editable. With
// decimalOnly, characters that can never form a decimal number are refused outright.
class TPropertyTextValidator : public QValidator {
 public:
  TPropertyTextValidator(GParamSpec* param, bool decimalOnly, QObject* parent)
      : QValidator(parent), FParam(param), FDecimalOnly(decimalOnly) {}

  // Acceptable whenever the whole text parses as a value of the property. Otherwise, in
  // decimal-only mode, only digits and a leading minus keep the text Intermediate: "-" stays
  // editable while "1a" is Invalid and the keystroke is refused.
  State validate(QString& input, int&) const override {
    TValue value;
    if (ParsePropertyValue(FParam, input.toUtf8(), value)) return Acceptable;
    if (!FDecimalOnly) return Intermediate;
    for (qsizetype i = 0; i < input.size(); ++i) {
      if (!input[i].isDigit() && !(i == 0 && input[i] == u'-')) return Invalid;
    }
    return Intermediate;
  }

 private:
  GParamSpec* FParam;
  bool FDecimalOnly;
};

TPropertyEditor BooleanEditor(GstElement* element, GParamSpec* param) {
  auto* check = new QCheckBox;
  // The write happens only when the box ends in the other state than it started in.
  const bool initial = g_value_get_boolean(ReadProperty(element, param).Get());
  check->setChecked(initial);
  return {check, [=] {
            if (check->isChecked() == initial) return;
            TValue value(G_TYPE_BOOLEAN);
            g_value_set_boolean(value.Get(), check->isChecked());
            WriteProperty(element, param, value.Get());
          }};
}

TPropertyEditor SpinEditor(GstElement* element, GParamSpec* param, std::pair<int, int> range) {
  auto* spin = new QSpinBox;
  spin->setRange(range.first, range.second);
  TValue current(G_TYPE_INT64);
  // Every integer kind goes through int64, so one path serves them all; IntRangeOf has already
  // ensured the value fits the spin box, and WriteProperty converts the int64 back to the
  // property's own type.
  g_value_transform(ReadProperty(element, param).Get(), current.Get());
  spin->setValue(int(g_value_get_int64(current.Get())));
  const int initial = spin->value();
  return {spin, [=] {
            if (spin->value() == initial) return;
            TValue value(G_TYPE_INT64);
            g_value_set_int64(value.Get(), spin->value());
            WriteProperty(element, param, value.Get());
          }};
}

// Line edits hold the state's own text form; used where no other editor fits the range or type.
TPropertyEditor TextFormEditor(GstElement* element, GParamSpec* param, bool decimalOnly) {
  auto* edit = new QLineEdit;
  // The start text is the serialized current value, so comparing texts later tells whether the
  // user edited it.
  const QString initial = QString::fromUtf8(SerializeValue(ReadProperty(element, param).Get()));
  edit->setText(initial);
  edit->setValidator(new TPropertyTextValidator(param, decimalOnly, edit));
  return {edit, [=] {
            if (edit->text() == initial) return;
            TValue value;
            // Text that does not parse is dropped without a message; a parsed value is set
            // directly, without WriteProperty's conversion and clamping.
            if (!ParsePropertyValue(param, edit->text().toUtf8(), value)) return;
            g_object_set_property(G_OBJECT(element), param->name, value.Get());
          }};
}

TPropertyEditor DoubleEditor(GstElement* element, GParamSpec* param) {
  auto* spin = new QDoubleSpinBox;
  spin->setDecimals(kDoubleDecimals);
  spin->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
  // Float and double specs are both edited as double, with the bounds of whichever spec kind the
  // param is.
  if (G_IS_PARAM_SPEC_FLOAT(param)) {
    spin->setRange(G_PARAM_SPEC_FLOAT(param)->minimum, G_PARAM_SPEC_FLOAT(param)->maximum);
  } else {
    spin->setRange(G_PARAM_SPEC_DOUBLE(param)->minimum, G_PARAM_SPEC_DOUBLE(param)->maximum);
  }
  TValue current(G_TYPE_DOUBLE);
  g_value_transform(ReadProperty(element, param).Get(), current.Get());
  spin->setValue(g_value_get_double(current.Get()));
  // Compared with the box's own rounding of the start value, so an untouched box stays unwritten.
  const double initial = spin->value();
  return {spin, [=] {
            if (spin->value() == initial) return;
            TValue value(G_TYPE_DOUBLE);
            g_value_set_double(value.Get(), spin->value());
            WriteProperty(element, param, value.Get());
          }};
}

TPropertyEditor EnumEditor(GstElement* element, GParamSpec* param) {
  auto* combo = new QComboBox;
  const GEnumClass* values = G_PARAM_SPEC_ENUM(param)->enum_class;
  for (guint i = 0; i < values->n_values; ++i) {
    // Each item shows the value's nick, with its full name as tooltip, and carries the enum number
    // as data, so the write does not depend on item order.
    combo->addItem(QString::fromUtf8(values->values[i].value_nick), values->values[i].value);
    combo->setItemData(int(i), QString::fromUtf8(values->values[i].value_name), Qt::ToolTipRole);
  }
  // findData gives -1 when the current value is not among the listed ones, leaving no selection;
  // the write then skips a negative index.
  combo->setCurrentIndex(combo->findData(g_value_get_enum(ReadProperty(element, param).Get())));
  const int initial = combo->currentIndex();
  return {combo, [=] {
            if (combo->currentIndex() == initial || combo->currentIndex() < 0) return;
            TValue value(G_PARAM_SPEC_VALUE_TYPE(param));
            g_value_set_enum(value.Get(), combo->currentData().toInt());
            g_object_set_property(G_OBJECT(element), param->name, value.Get());
          }};
}

TPropertyEditor StringEditor(GstElement* element, GParamSpec* param) {
  auto* edit = new QLineEdit;
  // A null string reads as empty text, which QString compares equal to the untouched edit's empty
  // text, so nothing is written.
  const QString initial = QString::fromUtf8(g_value_get_string(ReadProperty(element, param).Get()));
  edit->setText(initial);
  return {edit, [=] {
            if (edit->text() == initial) return;
            TValue value(G_TYPE_STRING);
            g_value_set_string(value.Get(), edit->text().toUtf8().constData());
            g_object_set_property(G_OBJECT(element), param->name, value.Get());
          }};
}

TPropertyEditor EditorFor(GstElement* element, GParamSpec* param) {
  // Chooses by the fundamental type: booleans, floats and doubles, enums, flags and strings each
  // have their own editor; anything else gets a spin box when it is an integer whose range fits
  // int, otherwise a text field limited to decimal characters.
  switch (G_TYPE_FUNDAMENTAL(G_PARAM_SPEC_VALUE_TYPE(param))) {
    case G_TYPE_BOOLEAN:
      return BooleanEditor(element, param);
    case G_TYPE_FLOAT:
    case G_TYPE_DOUBLE:
      return DoubleEditor(element, param);
    case G_TYPE_ENUM:
      return EnumEditor(element, param);
    case G_TYPE_FLAGS:
      return TextFormEditor(element, param, false);
    case G_TYPE_STRING:
      return StringEditor(element, param);
    default:
      if (const auto range = IntRangeOf(param)) return SpinEditor(element, param, *range);
      return TextFormEditor(element, param, true);
  }
}

QString FlagNames(GParamSpec* param) {
  QStringList names;
  const GFlagsClass* flags = G_PARAM_SPEC_FLAGS(param)->flags_class;
  // Every flag's nick joined by '+', e.g. "a+b+c" for three flags; ToolTipOf appends it below the
  // blurb.
  for (guint i = 0; i < flags->n_values; ++i) names << flags->values[i].value_nick;
  return names.join(u'+');
}

QString ToolTipOf(GParamSpec* param) {
  QString toolTip = QString::fromUtf8(g_param_spec_get_blurb(param));
  if (G_IS_PARAM_SPEC_FLAGS(param)) toolTip += u'\n' + FlagNames(param);
  return toolTip.trimmed();
}

QString TitleOf(GstElement* element) {
  // The factory's long name when the element has a factory that gives one; otherwise the element's
  // own name, freed after copying because gst_object_get_name returns a new string.
  GstElementFactory* factory = gst_element_get_factory(element);
  const gchar* longName =
      factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME) : nullptr;
  if (longName) return QString::fromUtf8(longName);
  gchar* name = gst_object_get_name(GST_OBJECT(element));
  const QString title = QString::fromUtf8(name);
  g_free(name);
  return title;
}

}  // namespace

TPropertyDialog::TPropertyDialog(GstElement* element, QWidget* parent)
    : QDialog(parent), FElement(TElementRef::Share(GST_IS_ELEMENT(element) ? element : nullptr)) {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  if (FElement) {
    setWindowTitle(TitleOf(FElement.Get()));
    AddChannelEditors(form);
    AddPropertyEditors(form);
  }
  auto* scroll = new QScrollArea;
  scroll->setWidget(page);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &TPropertyDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TPropertyDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll);
  layout->addWidget(buttons);

  const QSize pageSize = page->sizeHint();
  // Wide enough for the whole page plus a vertical scroll bar and the frame, so rows never need
  // horizontal scrolling, which is switched off.
  scroll->setMinimumWidth(pageSize.width() + scroll->verticalScrollBar()->sizeHint().width() +
                          2 * scroll->frameWidth());
  // Page, buttons, spacing, scroll frame and margins added up, capped at kDialogMaxHeight; e.g. a
  // 900-pixel page gives a 600-pixel dialog that scrolls.
  resize(sizeHint().width(),
         std::min(pageSize.height() + buttons->sizeHint().height() + layout->spacing() +
                      2 * scroll->frameWidth() + layout->contentsMargins().top() +
                      layout->contentsMargins().bottom(),
                  kDialogMaxHeight));
  PlaceBesideParent(parent);
}

TPropertyDialog::~TPropertyDialog() = default;

void TPropertyDialog::AddRow(QFormLayout* form, const QString& label, const QString& toolTip,
                             TPropertyEditor editor) {
  // Label and editor share the tooltip; the editor is kept so accept can run its write.
  editor.Widget->setToolTip(toolTip);
  editor.Widget->setMaximumWidth(kEditorMaxWidth);
  auto* caption = new QLabel(label);
  caption->setToolTip(toolTip);
  form->addRow(caption, editor.Widget);
  FEditors.push_back(std::move(editor));
}

void TPropertyDialog::AddChannelEditors(QFormLayout* form) {
  GstElement* element = FElement.Get();
  for (GstColorBalanceChannel* channel : ColorBalanceChannels(element)) {
    const QByteArray label = channel->label;
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QString::fromUtf8(kColorBalancePrefix + label));
    slider->setRange(channel->min_value, channel->max_value);
    // Only a slider moved away from this start value writes.
    const int initial = gst_color_balance_get_value(GST_COLOR_BALANCE(element), channel);
    slider->setValue(initial);
    // Looked up again on OK: a source may renew its channel list when its state changes.
    AddRow(form, QString::fromUtf8(label), QString::fromUtf8(label),
           {slider, [=] {
              if (slider->value() == initial) return;
              // If no channel with this label exists any more, the change is dropped.
              if (GstColorBalanceChannel* now = FindColorBalanceChannel(element, label)) {
                gst_color_balance_set_value(GST_COLOR_BALANCE(element), now, slider->value());
              }
            }});
  }
}

void TPropertyDialog::AddPropertyEditors(QFormLayout* form) {
  GstElement* element = FElement.Get();
  for (GParamSpec* param : EditableProperties(element)) {
    // An overriding property carries its range and values in the one it overrides.
    GParamSpec* typed = g_param_spec_get_redirect_target(param);
    if (!typed) typed = param;
    TPropertyEditor editor = EditorFor(element, typed);
    // Named after the listed property, not its redirect target.
    editor.Widget->setObjectName(QString::fromUtf8(param->name));
    // Properties not changeable in the element's current state are shown disabled; accept skips
    // them and HasEditableProperty ignores them.
    editor.Widget->setEnabled(IsChangeableNow(element, param));
    AddRow(form, QString::fromUtf8(param->name), ToolTipOf(typed), std::move(editor));
  }
}

void TPropertyDialog::PlaceBesideParent(QWidget* parent) {
  // The offset is mapped to screen coordinates because the dialog is a top-level window; without a
  // parent the window system places it.
  if (parent) move(parent->mapToGlobal(kOffsetInParent));
}

bool TPropertyDialog::HasEditableProperty() const {
  return std::any_of(FEditors.cbegin(), FEditors.cend(), [this](const TPropertyEditor& editor) {
    // isEnabledTo checks the editor and its ancestors up to the dialog, so an editor disabled in
    // AddPropertyEditors does not count.
    return editor.Widget->isEnabledTo(this);
  });
}

void TPropertyDialog::accept() {
  // Writes run in row order, channels first and then properties, all before the dialog closes.
  for (const TPropertyEditor& editor : FEditors) {
    if (editor.Widget->isEnabledTo(this)) editor.WriteIfChanged();
  }
  QDialog::accept();
}

bool ShowElementDialog(GstElement* element, QWidget* parent) {
  // Owned through a guard: the parent may go while the dialog's own loop runs.
  QPointer<TPropertyDialog> dialog = new TPropertyDialog(element, parent);
  if (!dialog->HasEditableProperty()) {
    delete dialog;
    return false;
  }
  dialog->exec();
  // If the parent's destruction already deleted the dialog, the guard is null and this delete does
  // nothing.
  delete dialog;
  return true;
}

}  // namespace korvana

#pragma once
// The settings dialog of a capture device or an encoder, generated from the element's writable
// properties and colour-balance channels.

#include <gst/gst.h>

#include <QDialog>
#include <functional>
#include <vector>

#include "capture/base/gst_handles.h"

class QFormLayout;

namespace korvana {

// One editor of the dialog and the write it makes on OK when its value was changed.
struct TPropertyEditor {
  QWidget* Widget = nullptr;
  std::function<void()> WriteIfChanged;
};

// Each editor is named after what it edits: the property name, or kColorBalancePrefix followed
// by the channel label. On OK only the values the user changed are written to the element.
class TPropertyDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TPropertyDialog(GstElement* element, QWidget* parent = nullptr);
  ~TPropertyDialog() override;

  // True when at least one editor can change a value in the element's current state.
  bool HasEditableProperty() const;

  void accept() override;

 private:
  void AddChannelEditors(QFormLayout* form);
  void AddPropertyEditors(QFormLayout* form);
  void AddRow(QFormLayout* form, const QString& label, const QString& toolTip,
              TPropertyEditor editor);
  void PlaceBesideParent(QWidget* parent);

  TElementRef FElement;
  std::vector<TPropertyEditor> FEditors;
};

// Shows the element's dialog modally; false, with nothing shown, when nothing in it is editable.
bool ShowElementDialog(GstElement* element, QWidget* parent);

}  // namespace korvana

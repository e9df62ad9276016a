#pragma once
// Message boxes behind one replaceable handler, so tests can answer them without a modal loop.

#include <QString>
#include <chrono>
#include <functional>

class QWidget;

namespace korvana {

enum class TMessageKind { Information, Warning };

using TMessageBoxHandler = std::function<void(QWidget* parent, TMessageKind, const QString&)>;

// Shows an application-modal box with one OK button, or hands it to the installed handler.
void ShowMessage(QWidget* parent, TMessageKind kind, const QString& text);
// The same box, closed as if OK were clicked once closeAfter has passed: for messages at an
// unattended start, where nobody may be there to click.
void ShowMessage(QWidget* parent, TMessageKind kind, const QString& text,
                 std::chrono::milliseconds closeAfter);
// Installs handler for every later message; an empty handler restores the real boxes.
void SetMessageBoxHandler(TMessageBoxHandler handler);

}  // namespace korvana

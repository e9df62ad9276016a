#pragma once
// Message boxes behind one replaceable handler, so tests can answer them without a modal loop.

#include <QString>
#include <functional>

class QWidget;

namespace korvana {

enum class TMessageKind { Information, Warning };

using TMessageBoxHandler = std::function<void(QWidget* parent, TMessageKind, const QString&)>;

// Shows an application-modal box with one OK button, or hands it to the installed handler.
void ShowMessage(QWidget* parent, TMessageKind kind, const QString& text);
// Installs handler for every later message; an empty handler restores the real boxes.
void SetMessageBoxHandler(TMessageBoxHandler handler);

}  // namespace korvana

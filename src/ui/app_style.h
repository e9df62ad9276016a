#pragma once
// The one look shared by the master window and every camera window.

class QApplication;

namespace korvana {

void ApplyApplicationStyle(QApplication& app);

}  // namespace korvana

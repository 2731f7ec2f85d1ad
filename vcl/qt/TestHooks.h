// The Qt backend's test hooks: the widgets behind controls and what their window hosts saw.
// Not for the program.
#pragma once

#include <QRegion>

#include "vcl/Controls.h"
#include "vcl/qt/ControlWindowHost.h"
#include "vcl/qt/QtWindow.h"

class QWidget;

namespace vcl::qt {

// The toolkit's platform plugin the application starts with (the program's is always xcb);
// call before Application->Initialize. name must outlive the call.
void setToolkitPlatformForTest(const char* name);

// The Qt widget behind a windowed control (made on first use, as the control's native window).
inline QWidget* widgetOf(const TWinControl* control) {
  return static_cast<QtWindow&>(control->nativeWindow()).widget();
}

// What the window host behind a windowed control saw so far; the counts go on as it sees more.
inline const HostCounts& hostCountsOf(const TWinControl* control) {
  return static_cast<QtWindow&>(control->nativeWindow()).host().counts();
}

// Where pixels were put straight into the top-level window and the toolkit has not painted
// since (window coordinates): there the window shows the put, not the toolkit's buffer.
QRegion unsyncedPutRegion(const QWidget* window);

}  // namespace vcl::qt

// The direct-put watcher: keeps the toolkit from showing its old picture of the parts of a
// window where pixels were put past its backing store.
#pragma once

#include <QRegion>
#include <vector>

#include "platform/windows.h"

class QWidget;

namespace vcl::qt {

// Pixels were put at parts of widget (widget coordinates) straight into its top-level window.
void notePut(QWidget* widget, const std::vector<RECT>& parts);
// The widget painted region anew: what was put there directly is in its buffer again.
void notePainted(const QWidget* widget, const QRegion& region);

}  // namespace vcl::qt

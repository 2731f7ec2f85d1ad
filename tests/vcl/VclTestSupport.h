// What the component-layer tests share: escaped exceptions caught, the live GDI object count,
// pictures of widgets, synthetic input.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <string>
#include <vector>

#include "vcl/Forms.h"

class QWidget;

namespace vcltest {

// Replaces the error dialog by a list of the messages for the test's duration.
class CaughtExceptions {
 public:
  CaughtExceptions();
  ~CaughtExceptions();
  std::vector<std::string> messages;
};

int liveGdiObjects();

// What the widget's window shows (no new paint), at the widget's area: its backing store, and
// what was put straight into the window since the toolkit last painted there.
QImage shownPixels(QWidget* widget);

// Runs the event loop for about ms milliseconds.
void pumpEvents(int ms);

// Sends a mouse event to the widget as Qt delivers it (position in the widget).
void sendMouse(QWidget* widget, int type, QPoint pos, int button, int buttons, int modifiers = 0);
void sendKey(QWidget* widget, int type, int key, bool autoRepeat = false);

// A plain form shown on the offscreen screen, client size w x h.
TForm* newShownForm(int w, int h);

}  // namespace vcltest

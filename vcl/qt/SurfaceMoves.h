// Pointer moves over a form's surface with no button held, taken from Qt's X events before the
// toolkit dispatches them: such a move only tells the form where the pointer is, and the whole
// dispatch of a mouse event by the toolkit costs far more than reading it. Moves with a button
// held, and every other event, go the toolkit's way.
#pragma once

#include <QtCore/qnamespace.h>

#include <cstdint>
#include <functional>

namespace vcl::qt {

// (x, y): the pointer in the window's own pixels, with the keyboard's modifiers then.
using SurfaceMove = std::function<void(int x, int y, Qt::KeyboardModifiers modifiers)>;

// The moves over the X window (an id of Qt's connection) go to onMove until it is forgotten.
// Does nothing where the toolkit does not run on X with XInput 2.
void watchSurfaceMoves(std::uint32_t window, SurfaceMove onMove);
void forgetSurfaceMoves(std::uint32_t window);

}  // namespace vcl::qt

#pragma once
// The size a window opens at: the size its layout was drawn for, cut down to
// what the screen leaves it, so that every window (its buttons at the bottom
// included) is on screen on a 1280x800 laptop with a title bar and a task bar.

#include <QSize>

class QWidget;

namespace cm::ui {

// What a window may use of the screen it opens on (that of parent, or the
// primary screen): the available area less room for the window's own title
// bar and, where the system reports no task bar, for one.
QSize UsableScreenSize(const QWidget* parent);

// Resizes window to wanted, no larger than UsableScreenSize; the window's
// layout must allow the smaller size (its minimum size hint fits).
void SizeToScreen(QWidget* window, QSize wanted);

}  // namespace cm::ui

#pragma once
// Puts the keyboard focus where the next keystroke must go, also right
// after a message box closed: until the window is active again (the system
// gives activation back a moment later), Qt would restore the focus to
// whatever had it before the box opened, or to the next control in the tab
// chain if that one was hidden meanwhile.

class QApplication;
class QWidget;

namespace cm::ui {

// Whenever a dialog or message box of the program closes, the window it
// was opened on becomes the active window again, so the next key reaches
// it. A window manager normally does this; on a desktop without one (a
// kiosk, a bare X session) the keys typed next would reach no window at all.
// Installed once, by the program's start-up.
void ReturnActivationToParents(QApplication& app);

// Focuses w now and, when its window is not the active one, again as soon
// as the window is activated (if w can still take the focus then).
void GiveFocus(QWidget* w);

}  // namespace cm::ui

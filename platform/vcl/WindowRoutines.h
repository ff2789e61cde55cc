#pragma once

#include <QRegion>

class TForm;

// Window routines both programs share.

// The outline of a rounded rectangle from (0, 0) to (width + 1, height + 1), with
// corner ellipses of radius by radius pixels, as the window's mask.
QRegion RoundRectRegion(int width, int height, int radius);

// Gives the form the rounded outline for its current size.
void RoundWindowCorners(TForm* form, int radius);

// Keeps the program's windows from appearing: with turnOffShowMainForm the
// application does not show its main form when it runs; the main form is hidden when
// the application already has one and puts it on the taskbar (otherwise there is no
// window yet to hide).
void HideApplicationWindow(bool turnOffShowMainForm);

// Raises the form and gives it the input focus, keeping a modal window that is open above
// it; false without a form.
bool SetForegroundWindow(TForm* form);

// Called from the handler of a left press on a control of the form: the form follows the
// pointer, as after a press on a title bar, until the button is released. The pointer's
// way is reckoned from where the button went down, so a press handled late (on a busy
// machine) loses none of it. Where clients cannot place their windows (Wayland) the
// desktop moves the form. False without a window.
bool StartWindowDrag(TForm* form);

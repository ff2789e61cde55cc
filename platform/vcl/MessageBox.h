#pragma once

#include <QString>

#include <functional>

class QWidget;

// Modal message boxes: a Qt message box with the given caption as its title, and
// the buttons and icon the flags name.

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONINFORMATION = 0x40;

constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows the box owned by the owner window and returns the button chosen: IDOK, or
// IDYES / IDNO for MB_YESNO (a box closed without an answer counts as IDNO).
int MessageBoxW(QWidget* owner, const QString& text, const QString& caption, unsigned flags);

// While a hook is set, MessageBoxW shows nothing and returns what the hook answers;
// an empty hook restores the real box. Tests answer the boxes this way.
using TMessageBoxHook =
    std::function<int(QWidget* owner, const QString& text, const QString& caption, unsigned flags)>;
void SetMessageBoxHook(TMessageBoxHook hook);

// True when the environment names a display (DISPLAY or WAYLAND_DISPLAY).
bool DisplayNamed();

// Tells a failure found before the program's window exists: on standard error, and also in
// a message box where a display can be reached (not in a silent run, which is offscreen).
void TellBeforeTheWindow(const QString& message);

// Shows a program's list of switches: on standard output, and, unless the run is silent, also
// in a message box where a display can be reached.
void ShowHelpText(const QString& text, bool silent);

/*
 * Shows modal message boxes and maps their answers to the ID constants, or lets the hook answer
 * instead. Messages from before the main window go to a standard stream first and then to a box
 * under a short-lived QApplication, which is gone on return so that the program can make its own.
 * Those calls therefore must not run while a QApplication exists.
 */
#include "MessageBox.h"

#include "Elevation.h"
#include "Forms.h"
#include "RuntimeFolder.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>

namespace {

TMessageBoxHook& Hook() {
    static TMessageBoxHook hook;
    return hook;
}

QMessageBox::Icon IconOf(unsigned flags) {
    if ((flags & 0xF0u) == MB_ICONERROR)
        return QMessageBox::Critical;
    if ((flags & MB_ICONINFORMATION) != 0)
        return QMessageBox::Information;
    if ((flags & MB_ICONQUESTION) != 0)
        return QMessageBox::Question;
    return QMessageBox::NoIcon;
}

bool AsksYesNo(unsigned flags) {
    // The low four bits hold the buttons: MB_YESNO with MB_ICONQUESTION is 0x24, which masks to
    // 0x4.
    return (flags & 0xFu) == MB_YESNO;
}

} // namespace

bool DisplayNamed() {
    // A variable that is set but empty counts as naming no display.
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void SetMessageBoxHook(TMessageBoxHook hook) {
    Hook() = std::move(hook);
}

int MessageBoxW(QWidget* owner, const QString& text, const QString& caption, unsigned flags) {
    // Asked before any widget is made, so a hooked call needs no QApplication.
    if (Hook())
        return Hook()(owner, text, caption, flags);
    const bool yesNo = AsksYesNo(flags);
    QMessageBox box(IconOf(flags), caption, text,
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    const int chosen = box.exec();
    if (!yesNo)
        return IDOK;
    return chosen == QMessageBox::Yes ? IDYES : IDNO;
}

namespace {

// A box of its own, before any window: where no display can be reached, nothing.
void ShowBeforeTheWindow(const QString& message, unsigned flags) {
    if (!DisplayNamed())
        return;
    // A display that cannot be reached must not end the program in Qt's fatal error:
    // the offscreen platform takes over, and then nothing is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland;offscreen");
    // QApplication keeps references to argc and argv, so they are declared before it and outlive
    // it.
    int argc = 1;
    char name[] = "setup";
    char* argv[] = {name, nullptr};
    TRuntimeFolder runtimeFolder;
    QApplication application(argc, argv);
    runtimeFolder.Release();
    // The platform is known only once the application exists. A box on the offscreen one could not
    // be seen or answered, and exec would wait forever.
    if (QApplication::platformName() == QLatin1String("offscreen"))
        return;
    InstallQtTranslation(&application);
    UseCarriedTextFace();
    MessageBoxW(nullptr, message, QFileInfo(QApplication::applicationFilePath()).fileName(), flags);
}

} // namespace

void TellBeforeTheWindow(const QString& message) {
    TellOnStandardError(message);
    ShowBeforeTheWindow(message, MB_OK | MB_ICONERROR);
}

void ShowHelpText(const QString& text, bool silent) {
    fputs(text.toLocal8Bit().constData(), stdout);
    // Flushed now, as the box below blocks until it is closed.
    fflush(stdout);
    if (!silent)
        ShowBeforeTheWindow(text, MB_OK | MB_ICONINFORMATION);
}

// Button presses for runs in a sandbox, where tests and the benchmark drive the real
// window without a user. They go through the buttons' own mouse handling, one after the
// other, and only to a button that shows on the current page, as a user's click would.

#include "MainFrm.h"

#include "QmVclImageButton.h"
#include "SystemRoot.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>

namespace {

void Press(TControl* control) {
    const QPointF centre(control->width() / 2.0, control->height() / 2.0);
    const QPointF global = control->mapToGlobal(centre);
    QMouseEvent down(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(control, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(control, &up);
}

} // namespace

QStringList RequestedButtonPresses() {
    // Outside a sandbox the program works on the real system: only a user confirms there.
    if (SystemRoot().isEmpty())
        return {};
    return qEnvironmentVariable("QM_PRESS_BUTTONS").split(u' ', Qt::SkipEmptyParts);
}

void TfrmMain::PressRequestedButton() {
    if (FButtonsToPress.isEmpty())
        return;
    const QMap<QString, TQmVclImageButton*> buttons{{QStringLiteral("btnOK"), btnOK},
                                                    {QStringLiteral("btnCancel"), btnCancel},
                                                    {QStringLiteral("btnFinish"), btnFinish}};
    TQmVclImageButton* button = buttons.value(FButtonsToPress.first());
    if (button == nullptr || !button->Visible())
        return;
    FButtonsToPress.removeFirst();
    QTimer::singleShot(0, button, [button] { Press(button); });
}

#include "MessageBox.h"

#include <QMessageBox>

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
    return (flags & 0xFu) == MB_YESNO;
}

} // namespace

void SetMessageBoxHook(TMessageBoxHook hook) {
    Hook() = std::move(hook);
}

int MessageBoxW(QWidget* owner, const QString& text, const QString& caption, unsigned flags) {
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

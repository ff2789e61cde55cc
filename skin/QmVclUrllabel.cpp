#include "QmVclUrllabel.h"

#include "Process.h"

namespace {

// Blanks and control characters at either end do not make an address.
QString TrimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= u' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

} // namespace

TQmVclUrllabel::TQmVclUrllabel(QWidget* AOwner) : TLabel(AOwner), ShellOpen(ShellExecuteW) {
    Font()->SetStyle(fsUnderline);
    Font()->SetColor(clBlue);
    SetCursor(crHandPoint);
    SetAutoSize(true);
    SetCaption(QString());
}

void TQmVclUrllabel::SetURL(const QString& Value) {
    if (Value != FURL)
        FURL = Value;
}

void TQmVclUrllabel::SetFontLinkColor(TColor Value) {
    FFontLinkColor = Value;
    Font()->SetColor(Value);
}

void TQmVclUrllabel::MouseEnter() {
    Font()->SetColor(FFontHoverColor);
}

void TQmVclUrllabel::MouseLeave() {
    Font()->SetColor(FFontLinkColor);
}

void TQmVclUrllabel::Click() {
    // The shell's result is not looked at: OnClick follows whether the address opened or not.
    if (ShellOpen && !TrimBlanks(FURL).isEmpty())
        ShellOpen(QStringLiteral("open"), FURL, QString(), QString(), SW_SHOW);
    TLabel::Click();
}

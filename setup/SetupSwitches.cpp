/*
 * Folds each argument's ASCII letters to upper case and compares it whole; the caller's switch is
 * not folded, so one containing a-z never matches.
 */
#include "SetupSwitches.h"

namespace {

QString UpperCase(const QString& text) {
    QString upper = text;
    for (QChar& c : upper) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return upper;
}

} // namespace

bool HasSwitch(const QStringList& arguments, const QString& upperCaseSwitch) {
    for (const QString& argument : arguments) {
        if (UpperCase(argument) == upperCaseSwitch)
            return true;
    }
    return false;
}

#include "Switches.h"

namespace {

QString UpperCase(const QString& text) {
    QString upper = text;
    for (QChar& c : upper) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return upper;
}

QString WithoutQuotes(const QString& value) {
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

bool HasSwitch(const QStringList& arguments, const QString& upperCaseSwitch) {
    for (const QString& argument : arguments) {
        if (UpperCase(argument) == upperCaseSwitch)
            return true;
    }
    return false;
}

std::optional<QString> SwitchValue(const QStringList& arguments, const QString& upperCaseName) {
    const QString prefix = upperCaseName + u'=';
    std::optional<QString> value;
    for (const QString& argument : arguments) {
        if (UpperCase(argument.left(prefix.size())) == prefix)
            value = WithoutQuotes(argument.mid(prefix.size()));
    }
    return value;
}

TRunSwitches ReadRunSwitches(const QStringList& arguments) {
    TRunSwitches switches;
    switches.Help =
        HasSwitch(arguments, QStringLiteral("/?")) || HasSwitch(arguments, QStringLiteral("/HELP"));
    switches.Silent = HasSwitch(arguments, QStringLiteral("/VERYSILENT"));
    const std::optional<QString> logFile = SwitchValue(arguments, QStringLiteral("/LOG"));
    switches.Log = HasSwitch(arguments, QStringLiteral("/LOG")) || logFile.has_value();
    switches.LogFile = logFile.value_or(QString());
    return switches;
}

bool IsRunSwitch(const QString& argument) {
    const TRunSwitches read = ReadRunSwitches({argument});
    return read.Help || read.Silent || read.Log;
}

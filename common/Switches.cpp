/*
 * Matches command-line arguments against the rows of the switch table and builds the help from the
 * same rows. An argument can give a switch in two forms, bare (IsBare) or with a value (ValueIn);
 * HasSwitch accepts either, SwitchValue just the second. ReadRunSwitches combines both for the
 * switches the two programs share. Nothing is kept between calls, and unknown arguments are passed
 * over without an error.
 */
#include "Switches.h"

namespace {

// Changes a to z alone. QString::toUpper would also turn a dotless "ı" into "I" and so accept
// names that are not plain ASCII.
QString UpperCase(const QString& text) {
    QString upper = text;
    for (QChar& c : upper) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return upper;
}

QString WithoutQuotes(const QString& value) {
    // The size test keeps a lone quote as it is, since that one character both starts and ends the
    // value. A value of two quotes becomes empty.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        return value.mid(1, value.size() - 2);
    return value;
}

// The names are used as the table writes them; only the argument is folded, so a row with a
// lower-case name would never match.
QStringList NamesOf(const TSwitch& which) {
    QStringList names{QLatin1String(which.name)};
    if (which.alias)
        names.append(QLatin1String(which.alias));
    return names;
}

bool TakesValue(const TSwitch& which) {
    return which.value != TSwitchValue::None;
}

// A switch that requires a value is not matched bare: "/DIR" alone counts as absent.
bool IsBare(const QString& argument, const TSwitch& which) {
    return which.value != TSwitchValue::Required && NamesOf(which).contains(UpperCase(argument));
}

// The value the argument gives the switch; none when it gives none.
std::optional<QString> ValueIn(const QString& argument, const TSwitch& which) {
    if (!TakesValue(which))
        return std::nullopt;
    for (const QString& name : NamesOf(which)) {
        // With "=" in the prefix, "/LOGX=a" is not taken for "/LOG". Only the name is folded, so
        // "/dir=/Opt/X" gives "/Opt/X" with its case kept. "/LOG=" gives an empty string, which
        // differs from no value.
        const QString prefix = name + u'=';
        if (UpperCase(argument.left(prefix.size())) == prefix)
            return WithoutQuotes(argument.mid(prefix.size()));
    }
    return std::nullopt;
}

// How the help shows the switch's value: "=\"文件夹\"", "[=\"文件\"]" or nothing.
QString ValueForm(const TSwitch& which) {
    if (which.value == TSwitchValue::Required)
        return u'=' + QString::fromUtf8(which.shownValue);
    if (which.value == TSwitchValue::Optional)
        return QStringLiteral("[=") + QString::fromUtf8(which.shownValue) + u']';
    return {};
}

// Its line's left column: "/?, /HELP", "/DIR=\"文件夹\"", "/LOG[=\"文件\"]".
QString ShownForm(const TSwitch& which) {
    return NamesOf(which).join(QStringLiteral(", ")) + ValueForm(which);
}

// Columns on a terminal: the Chinese characters of a value take two each.
qsizetype Columns(const QString& text) {
    // The form /DIR="文件夹" has 10 characters but takes 13 columns; padding by size() would shift
    // the help texts out of line.
    qsizetype columns = 0;
    for (const QChar c : text)
        columns += c.unicode() >= 0x1100 ? 2 : 1;
    return columns;
}

QList<TSwitch> ShownSwitches(TProgram program) {
    QList<TSwitch> shown;
    // Setup and uninstaller have separate rows for "/VERYSILENT" and "/LOG"; the filter leaves one
    // of each in a program's help.
    for (const TSwitch& which : kSwitches) {
        if (which.help && IsSwitchOf(which, program))
            shown.append(which);
    }
    return shown;
}

} // namespace

bool IsSwitchOf(const TSwitch& which, TProgram program) {
    return which.readers == TSwitchReaders::Both ||
           which.readers ==
               (program == TProgram::Setup ? TSwitchReaders::Setup : TSwitchReaders::Uninstaller);
}

bool HasSwitch(const QStringList& arguments, const TSwitch& which) {
    for (const QString& argument : arguments) {
        // Tests whether there is a value, not whether it is empty, so "/LOG=" counts as given.
        if (IsBare(argument, which) || ValueIn(argument, which))
            return true;
    }
    return false;
}

std::optional<QString> SwitchValue(const QStringList& arguments, const TSwitch& which) {
    std::optional<QString> value;
    for (const QString& argument : arguments) {
        // The loop runs on so that the last value wins: "/LOG=a /LOG=b" gives "b". A bare "/LOG"
        // after them does not clear it.
        if (std::optional<QString> given = ValueIn(argument, which))
            value = given;
    }
    return value;
}

QString SwitchArgument(const TSwitch& which, const std::optional<QString>& value) {
    const QString name = QLatin1String(which.name);
    // A value for a switch that takes none is dropped. An empty value still writes the "=", and no
    // quotes are added.
    return value && TakesValue(which) ? name + u'=' + *value : name;
}

QString HelpText(TProgram program, const QString& programName, const QString& statuses) {
    const QList<TSwitch> shown = ShownSwitches(program);
    QString usage = QStringLiteral("用法: ") + programName;
    qsizetype width = 0;
    // The first pass finds the widest left column, which the second needs before it can pad any
    // line.
    for (const TSwitch& which : shown) {
        usage += QStringLiteral(" [") + QLatin1String(which.name) + ValueForm(which) + u']';
        width = std::max(width, Columns(ShownForm(which)));
    }
    QString text = usage + QStringLiteral("\n\n");
    for (const TSwitch& which : shown) {
        const QString form = ShownForm(which);
        // Three spaces follow the widest form. With a width of 13, "/NOICONS" takes 8 columns and
        // gets 13 - 8 + 3 = 8 spaces.
        text += QStringLiteral("  ") + form + QString(width - Columns(form) + 3, u' ') +
                QString::fromUtf8(which.help) + u'\n';
    }
    return text + QStringLiteral("\n退出码:\n") + statuses;
}

TRunSwitches ReadRunSwitches(TProgram program, const QStringList& arguments) {
    const TSwitch& silent =
        program == TProgram::Setup ? kSetupSilentSwitch : kUninstallerSilentSwitch;
    const TSwitch& log = program == TProgram::Setup ? kSetupLogSwitch : kUninstallerLogSwitch;
    TRunSwitches switches;
    switches.Help = HasSwitch(arguments, kHelpSwitch);
    switches.Silent = HasSwitch(arguments, silent);
    switches.Log = HasSwitch(arguments, log);
    // LogFile is empty for no switch, "/LOG" and "/LOG=" alike; Log tells the first from the
    // others.
    switches.LogFile = SwitchValue(arguments, log).value_or(QString());
    return switches;
}

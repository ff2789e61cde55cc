#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The switches of both programs' command lines, as deployment tools pass them: "/NAME" or
// "/NAME=value", the name in any letter case (ASCII letters only), each a whole argument at
// any position.

// True when one of the arguments is the switch.
bool HasSwitch(const QStringList& arguments, const QString& upperCaseSwitch);

// The value of the last "/NAME=value" argument, with one pair of surrounding double quotes
// taken off (a quoted value that reaches the program unsplit); none when no argument has
// that form.
std::optional<QString> SwitchValue(const QStringList& arguments, const QString& upperCaseName);

// The switches every run may carry: "/LOG" or "/LOG=file" for a log of the run, "/?" and
// "/HELP" for the list of switches.
struct TRunSwitches {
    bool Help = false;
    bool Silent = false;
    bool Log = false;
    QString LogFile; // empty: a fresh file in the temporary folder
};
TRunSwitches ReadRunSwitches(const QStringList& arguments);

// True when the argument is one of the switches above, in any letter case.
bool IsRunSwitch(const QString& argument);

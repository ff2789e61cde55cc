#pragma once

#include "SetupSandbox.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <ostream>

// The runs the crash tests kill or trace: a fresh install, an install over an earlier one
// with the user's files beside it, and a silent uninstall.
enum class Scenario { FreshInstall, Reinstall, Uninstall };

const char* NameOf(Scenario scenario);
void PrintTo(Scenario scenario, std::ostream* out);

// A scenario set up in a sandbox: the run to kill, and the setup program for the next run.
struct Prepared {
    QString setup;
    QStringList killedRun; // program and arguments
    QStringList counted;   // names of the run's own programs; empty for the program's own
};

Prepared Prepare(Scenario scenario, SetupSandbox& sandbox);

// The sandbox's environment for the programs, without a runtime folder of the test's.
QProcessEnvironment RunEnvironment(const SetupSandbox& sandbox);

#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Both programs work on system locations and so need root. Started by another user,
// a program runs itself again through pkexec; in a sandbox (QM_SYSROOT set) every
// location is the user's own and nothing needs to be asked.

enum class ElevationStep { GoOn, RunThroughPkexec, CannotElevate };

ElevationStep DecideElevation(bool sandboxed, bool runningAsRoot, bool pkexecUsable);

// The pkexec command line (without pkexec itself) that runs the executable with the
// arguments and hands it the display variables, which pkexec would otherwise clear.
// `env` is the full path of the env program.
QStringList PkexecArguments(const QString& env, const QString& executable,
                            const QStringList& arguments, const QProcessEnvironment& environment);

// pkexec ends with 126 when the user dismissed the request and with 127 when it was
// refused or could not be made.
bool PkexecRefused(int exitStatus);

void TellOnStandardError(const QString& message);

// Call first thing in main(). Empty: go on. Otherwise the program has been run
// elevated (its exit status is returned), or elevation was impossible or refused
// (the user has been told, and status 1 is returned).
std::optional<int>
EnsureAdministrator(int argc, char** argv,
                    const std::function<void(const QString&)>& tell = TellOnStandardError);

/*
 * Makes sure the program has root rights, by running the same executable again through pkexec
 * where it lacks them. EnsureAdministrator gathers the tool paths, the sandbox state and the
 * effective user, and DecideElevation picks a step from these alone. The caller then either gets
 * an empty result and carries on, or gets a status to exit with once the second run has ended.
 * That second run passes the same check as root and goes on, so the chain stops there.
 */
#include "Elevation.h"

#include "Error.h"
#include "Process.h"
#include "SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

const char* const kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
                                         "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE"};

// Empty parts are dropped because by convention they mean the current folder, which must not
// supply pkexec or env either.
QStringList SearchPathFolders() {
    return qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
}

// An empty path means the tool was not found. The executable is read from the kernel's link rather
// than argv[0], which may be relative or a bare name.
struct PkexecTools {
    QString pkexec;
    QString env;
    QString executable;
};

// pkexec and env come from $PATH only: the program's own folder may be a download
// folder, and a program of that name there must not be asked for a password.
PkexecTools FindPkexecTools() {
    const QStringList folders = SearchPathFolders();
    return {FindProgramIn(QStringLiteral("pkexec"), folders),
            FindProgramIn(QStringLiteral("env"), folders),
            QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))};
}

// env takes every leading word with "=" for a variable, so such a program path
// cannot be handed through it.
bool IsUsable(const PkexecTools& tools) {
    return !tools.pkexec.isEmpty() && !tools.env.isEmpty() && !tools.executable.isEmpty() &&
           !tools.executable.contains(u'=');
}

QString ProgramName(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr)
        return QStringLiteral("setup");
    return QFileInfo(QFile::decodeName(argv[0])).fileName();
}

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    return arguments;
}

} // namespace

// Sandbox and root come before the state of pkexec: root on a system without pkexec still goes on.
ElevationStep DecideElevation(bool sandboxed, bool runningAsRoot, bool pkexecUsable) {
    if (sandboxed || runningAsRoot)
        return ElevationStep::GoOn;
    return pkexecUsable ? ElevationStep::RunThroughPkexec : ElevationStep::CannotElevate;
}

QStringList PkexecArguments(const QString& env, const QString& executable,
                            const QStringList& arguments, const QProcessEnvironment& environment) {
    // With DISPLAY=:0, HOME=/home/u and an .Xauthority file there, the result is env, DISPLAY=:0,
    // XAUTHORITY=/home/u/.Xauthority, the executable, then its arguments.
    QStringList command{env};
    for (const char* name : kDisplayVariables) {
        const QString variable = QLatin1String(name);
        if (environment.contains(variable))
            command.append(variable + u'=' + environment.value(variable));
    }
    // An X server without XAUTHORITY takes the invoking user's default file, which
    // root's home does not hold.
    const QString defaultAuthority =
        QDir(environment.value(QStringLiteral("HOME"))).filePath(QStringLiteral(".Xauthority"));
    // HOME must be set, or the default path would be relative to the current folder.
    if (environment.contains(QStringLiteral("DISPLAY")) &&
        !environment.contains(QStringLiteral("XAUTHORITY")) &&
        environment.contains(QStringLiteral("HOME")) && QFileInfo(defaultAuthority).isFile())
        command.append(QStringLiteral("XAUTHORITY=") + defaultAuthority);
    // The executable ends env's list of variables, so later arguments may contain "=" and still
    // arrive as arguments.
    command.append(executable);
    command.append(arguments);
    return command;
}

// The elevated program's own status comes through the same value, so it must not use 126 or 127
// for its own results.
bool PkexecRefused(int exitStatus) {
    return exitStatus == 126 || exitStatus == 127;
}

void TellOnStandardError(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

std::optional<int> EnsureAdministrator(int argc, char** argv,
                                       const std::function<void(const QString&)>& tell) {
    const PkexecTools tools = FindPkexecTools();
    const ElevationStep step =
        DecideElevation(!SystemRoot().isEmpty(), geteuid() == 0, IsUsable(tools));
    if (step == ElevationStep::GoOn)
        return std::nullopt;
    const QString name = ProgramName(argc, argv);
    if (step == ElevationStep::CannotElevate) {
        tell(TError(QStringLiteral("%1 需要管理员权限，但无法请求权限，请以 root 身份重新运行。")
                        .arg(name),
                    QStringLiteral("pkexec is missing or cannot be run"))
                 .Text());
        return 1;
    }
    HPROCESS elevated = StartProgram(
        tools.pkexec, PkexecArguments(tools.env, tools.executable, ArgumentsOf(argc, argv),
                                      QProcessEnvironment::systemEnvironment()));
    if (!elevated) {
        tell(TError(QStringLiteral("%1 需要管理员权限，但无法请求权限，请以 root 身份重新运行。")
                        .arg(name),
                    QStringLiteral("pkexec could not be started"))
                 .Text());
        return 1;
    }
    // The exit status is read only after the wait, when the elevated run is over.
    WaitForSingleObject(elevated, INFINITE);
    const int status = elevated->ExitStatus();
    if (!PkexecRefused(status))
        return status;
    tell(TError(QStringLiteral("%1 需要管理员权限，但没有获得授权，请重新运行并在询问时授权。")
                    .arg(name),
                QStringLiteral("pkexec ended with status %1").arg(status))
             .Text());
    // pkexec's own statuses mean nothing to those who script against the program's.
    return 1;
}

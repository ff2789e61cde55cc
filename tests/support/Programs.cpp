/*
 * Runs a child process to its end, blocking the caller, and gathers its exit code and both
 * outputs.
 */
#include "Programs.h"

#include <QProcess>

ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment, const QString& workingFolder) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    ProgramRun run;
    run.finished =
        process.waitForFinished(10 * 60 * 1000) && process.exitStatus() == QProcess::NormalExit;
    // Still running here means the ten minutes ran out; a program that could not be started skips
    // this. The second wait lets the kill take effect before the results are read.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
    }
    run.exitCode = process.exitCode();
    run.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

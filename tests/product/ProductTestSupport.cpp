/*
 * Runs programs for the tests and collects what they leave: exit status, both output streams and
 * text files. The environment for a run is a changed copy, so the test process keeps its own.
 */
#include "ProductTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment, const QString& workingFolder) {
    QProcess process;
    process.setProcessEnvironment(environment);
    // Without a folder the program starts in the test's own current folder.
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    ProgramRun run;
    // A program that could not start, ran past 30 seconds or crashed counts as not finished, so
    // callers check this flag before they trust the exit code.
    run.finished = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished)
        process.kill();
    run.exitCode = process.exitCode();
    run.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QProcessEnvironment EnvironmentWithLog(const QString& logPath) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_PRODUCT_LOG"), logPath);
    return environment;
}

QString ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString PayloadFile(const QString& name) {
    return QDir(QStringLiteral(QM_PAYLOAD_DIR)).filePath(name);
}

QString BinFile(const QString& name) {
    return QDir(QStringLiteral(QM_BIN_DIR)).filePath(name);
}

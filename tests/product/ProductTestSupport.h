#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What a finished program left behind.
struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// Runs a program to its end (at most 30 s) with the given environment and folder.
ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment,
                      const QString& workingFolder = QString());

// The test's own environment with the product log pointed at logPath.
QProcessEnvironment EnvironmentWithLog(const QString& logPath);

// The whole content of a text file, or an empty text when it cannot be read.
QString ReadText(const QString& path);

QString PayloadFile(const QString& name);
QString BinFile(const QString& name);

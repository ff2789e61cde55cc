#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What a finished program left behind.
struct ProgramRun {
    bool finished = false; // it ended by itself, neither crashed nor stopped for taking too long
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
    // The exit code, or -1 for a program that did not finish.
    int Status() const { return finished ? exitCode : -1; }
};

// Runs a program to its end (killed after ten minutes) with the environment and folder.
ProgramRun
RunProgram(const QString& program, const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
           const QString& workingFolder = {});

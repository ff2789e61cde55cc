#pragma once

// Scripts that record how the platform started them, for the process tests.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Writes an executable "#!/bin/sh" script.
bool WriteScript(const QString& path, const QString& body);

// A script that records what it was started with in `recordPath`: one "arg:" line per
// argument, then where its standard output goes, its nice value, its current folder
// and its process id. The record appears complete or not at all.
bool WriteRecorder(const QString& path, const QString& recordPath);

struct Record {
    QStringList arguments;
    QString standardOutput;
    int nice = -100;
    QString currentFolder;
    long pid = 0;
};

// Waits until the file exists: a started program runs on its own.
bool WaitForFile(const QString& path);

// Waits until the record exists (a started program runs on its own) and reads it.
std::optional<Record> WaitForRecord(const QString& recordPath);
// Reads the record as it is now.
std::optional<Record> ReadRecord(const QString& recordPath);

// Whether the process has gone completely, reaped and not left as a zombie.
bool WaitUntilProcessGone(long pid);

QString ShellQuoted(const QString& text);

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

// Sets environment variables for the length of a test and puts the old values back.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void Set(const char* name, const QString& value);

  private:
    struct Saved {
        QByteArray name;
        std::optional<QByteArray> value;
    };
    std::vector<Saved> saved_;
};

// A fresh folder below $TMPDIR that is also the system root of the test.
class ProcsSandbox {
  public:
    ProcsSandbox();
    QString Path(const QString& relative) const;
    // The system tools folder below the sandbox's root.
    QString ToolsFolder() const;
    void MakeFolder(const QString& relative) const;
    ScopedEnvironment& Environment() { return environment_; }

  private:
    QTemporaryDir dir_;
    ScopedEnvironment environment_;
};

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

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <sys/types.h>

// A fresh folder below $TMPDIR for one test, removed afterwards.
class TSandbox {
  public:
    TSandbox();
    // The sandbox path joined with a relative path; the sandbox itself ends in "/".
    QString Path(const QString& relative = {}) const;
    // Writes a file (making its folders) and gives it the mode.
    QString WriteFile(const QString& relative, const QByteArray& content, mode_t mode = 0644) const;
    QString MakeFolder(const QString& relative) const;

  private:
    QTemporaryDir dir_;
};

QByteArray ReadFile(const QString& path);
mode_t ModeOf(const QString& path);           // permission bits of the path, links followed
bool IsSymLink(const QString& path);          // the path itself is a symbolic link
bool PathExists(const QString& path);         // the path itself exists (a link counts)
QStringList EntriesOf(const QString& folder); // sorted names, hidden ones included

// Sets (or, with nullopt, removes) an environment variable for one scope.
class TScopedEnvironment {
  public:
    TScopedEnvironment(const char* name, const std::optional<QByteArray>& value);
    ~TScopedEnvironment();
    TScopedEnvironment(const TScopedEnvironment&) = delete;
    TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

  private:
    const char* name_;
    std::optional<QByteArray> saved_;
};

// Sets the process umask for one scope.
class TScopedUmask {
  public:
    explicit TScopedUmask(mode_t mask);
    ~TScopedUmask();
    TScopedUmask(const TScopedUmask&) = delete;
    TScopedUmask& operator=(const TScopedUmask&) = delete;

  private:
    mode_t saved_;
};

// A tmpfs of the given size mounted on a folder, for one scope; mounting needs root, so
// IsMounted tells the test whether it can go on.
class TScopedTmpfs {
  public:
    TScopedTmpfs(const QString& folder, const char* size);
    ~TScopedTmpfs();
    TScopedTmpfs(const TScopedTmpfs&) = delete;
    TScopedTmpfs& operator=(const TScopedTmpfs&) = delete;
    bool IsMounted() const { return mounted_; }

  private:
    QByteArray folder_;
    bool mounted_ = false;
};

#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

// Sets (or, with nullopt, removes) an environment variable of this process for one scope.
class TScopedEnvironment {
  public:
    // Only keeps the variable's value, to put it back at the end of the scope.
    explicit TScopedEnvironment(const char* name);
    TScopedEnvironment(const char* name, const std::optional<QByteArray>& value);
    ~TScopedEnvironment();
    TScopedEnvironment(const TScopedEnvironment&) = delete;
    TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

  private:
    QByteArray name_;
    std::optional<QByteArray> saved_;
};

// A fresh folder below $TMPDIR for one test, removed afterwards. Once entered (or asked
// to), it holds a system root of its own (`root`, with the desktop and the system tools
// folder) and a temporary folder of its own (`tmp`, mode 0700); both names end in `suffix`.
class TSandbox {
  public:
    explicit TSandbox(const QString& suffix = {}) : suffix_(suffix) {}
    // Puts the environment of this process back as it was.
    ~TSandbox();
    TSandbox(const TSandbox&) = delete;
    TSandbox& operator=(const TSandbox&) = delete;

    bool IsValid() const { return dir_.isValid(); }
    // The sandbox path joined with a relative path; the sandbox itself ends in "/".
    QString Path(const QString& relative = {}) const;
    // The system root, or a path below it.
    QString Root(const QString& relative = {}) const;
    QString Temp() const { return Path(QStringLiteral("tmp") + suffix_); }
    QString Desktop() const { return Root(QStringLiteral("desktop/")); }
    QString Menu() const { return Root(QStringLiteral("usr/local/share/applications/")); }
    QString ToolsFolder() const { return Root(QStringLiteral("usr/local/libexec/qm/")); }

    // Writes a file below the sandbox (making its folders) and gives it the mode exactly.
    QString WriteFile(const QString& relative, const QByteArray& content, mode_t mode = 0644) const;
    QString MakeFolder(const QString& relative) const;

    // Makes the system root's desktop and tools folder and the temporary folder.
    void MakeSystemFolders() const;
    // Points this process's QM_SYSROOT and TMPDIR at the sandbox (made) while it lives.
    void Enter();
    // Sets (or removes) an environment variable of this process while the sandbox lives.
    void SetEnvironment(const char* name, const std::optional<QByteArray>& value);
    // The environment a program runs in here: this process's, with the sandbox's system
    // root and temporary folder, on Qt's offscreen platform.
    QProcessEnvironment Environment() const;

  private:
    QTemporaryDir dir_;
    QString suffix_;
    std::vector<std::unique_ptr<TScopedEnvironment>> environment_;
};

// A sandbox that this process is in (QM_SYSROOT and TMPDIR) from its making to its end.
class TEnteredSandbox : public TSandbox {
  public:
    TEnteredSandbox() { Enter(); }
};

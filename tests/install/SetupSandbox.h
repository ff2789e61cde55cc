#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A sandbox that a setup program installs into: its own system root (program files,
// program menu, desktop, registry store, tools folder with regsvr32.exe and qmbatch), its
// own temporary folder and the log that the stand-in product writes. The names of the
// root and the temporary folder end in `suffix`.
class SetupSandbox {
  public:
    explicit SetupSandbox(const QString& suffix = {});

    bool IsValid() const { return dir_.isValid(); }
    QString Path(const QString& relative) const { return dir_.filePath(relative); }
    QString Root() const { return Path(QStringLiteral("root") + suffix_); }
    QString Temp() const { return Path(QStringLiteral("tmp") + suffix_); }
    QString InstallFolder() const { return Root() + QStringLiteral("/opt/Veilkeep/"); }
    QString DesktopLink() const { return Root() + QStringLiteral("/desktop/Veilkeep.desktop"); }
    QString MenuGroup() const {
        return Root() + QStringLiteral("/usr/local/share/applications/Veilkeep/");
    }

    // Blocks that differ from the default setup program's: option name (as qmpack takes
    // it: manifest, welcome, installok, payload, archive, library, uninstaller, regsvr32,
    // qmbatch, icon) to a path, or to an empty text to leave the block out. Other qmpack
    // options (cores, write-archive) may be given the same way.
    using Blocks = QMap<QString, QString>;
    // Makes a setup program in the sandbox, carrying the default blocks but those given.
    QString PackSetup(const Blocks& blocks = {}) const;

    // The environment a program runs in here: the sandbox's system root, temporary folder
    // and product log, and Qt's offscreen platform.
    QProcessEnvironment Environment() const;

    struct Result {
        int status = -1;
        QString errorText;
    };
    // Runs the program in the sandbox's environment and waits for it.
    Result Run(const QString& program, const QStringList& arguments) const;

    // What the stand-in product logged, as it stands.
    QString ProductLogText() const;
    // The lines the stand-in product logged, each split at its tabs.
    QList<QStringList> ProductLog() const;
    // Waits until the product has logged the line (programs started without waiting).
    bool WaitForLogLine(const QStringList& line) const;

    // Entries left in the sandbox's temporary folder.
    QStringList TempEntries() const;

  private:
    QTemporaryDir dir_;
    QString suffix_;
};

// Writes a setup manifest as the setup program carries it: UTF-16 LE with a byte-order
// mark, CR LF between lines.
void WriteManifest(const QString& path, const QStringList& lines);

// The shipped manifest's lines.
QStringList ShippedManifestLines();

// Every path below the folder, folders with a trailing "/", with the bytes of each file;
// a symbolic link as "link -> " and its target, never followed.
QMap<QString, QByteArray> FolderTree(const QString& folder);

QByteArray ReadFile(const QString& path);
void WriteFile(const QString& path, const QByteArray& bytes);

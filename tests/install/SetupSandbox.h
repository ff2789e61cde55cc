#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A sandbox that a setup program installs into: its own system root (program files,
// program menu, desktop, registry store, tools folder with regsvr32.exe), its own
// temporary folder and the log that the stand-in product writes.
class SetupSandbox {
  public:
    SetupSandbox();

    bool IsValid() const { return dir_.isValid(); }
    QString Path(const QString& relative) const { return dir_.filePath(relative); }
    QString Root() const { return Path(QStringLiteral("root")); }
    QString Temp() const { return Path(QStringLiteral("tmp")); }
    QString InstallFolder() const { return Root() + QStringLiteral("/opt/Veilkeep/"); }
    QString DesktopLink() const { return Root() + QStringLiteral("/desktop/Veilkeep.desktop"); }
    QString MenuGroup() const {
        return Root() + QStringLiteral("/usr/local/share/applications/Veilkeep/");
    }

    // Blocks that differ from the default setup program's: option name (as qmpack takes
    // it: manifest, welcome, installok, payload, archive, library, uninstaller) to a
    // path, or to an empty text to leave the block out. Other qmpack options (cores,
    // write-archive) may be given the same way.
    using Blocks = QMap<QString, QString>;
    // Makes a setup program in the sandbox, carrying the default blocks but those given.
    QString PackSetup(const Blocks& blocks = {}) const;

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
};

// Writes a setup manifest as the setup program carries it: UTF-16 LE with a byte-order
// mark, CR LF between lines.
void WriteManifest(const QString& path, const QStringList& lines);

// The shipped manifest's lines.
QStringList ShippedManifestLines();

QByteArray ReadFile(const QString& path);
void WriteFile(const QString& path, const QByteArray& bytes);

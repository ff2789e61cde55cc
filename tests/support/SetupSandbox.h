#pragma once

#include "Files.h"
#include "Sandbox.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A sandbox that a setup program installs into: the tools folder holds regsvr32.exe and
// qmbatch, and the stand-in product logs what it is asked to do in the sandbox.
class SetupSandbox : public TSandbox {
  public:
    explicit SetupSandbox(const QString& suffix = {});

    QString InstallFolder() const { return Root() + QStringLiteral("/opt/Veilkeep/"); }
    QString DesktopLink() const { return Desktop() + QStringLiteral("Veilkeep.desktop"); }
    QString MenuGroup() const { return Menu() + QStringLiteral("Veilkeep/"); }
    QString ProductLogPath() const { return Path(QStringLiteral("product.log")); }

    // Blocks that differ from the default setup program's: option name (as qmpack takes
    // it: manifest, welcome, installok, welcome-2x, installok-2x, payload, archive, library,
    // uninstaller, regsvr32, qmbatch, icon) to a path, or to an empty text to leave the
    // block out. Other qmpack options (cores, write-archive) may be given the same way.
    using Blocks = QMap<QString, QString>;
    // Makes a setup program in the sandbox, carrying the default blocks but those given (a
    // copy of the built one where none are); blocks packed before are taken from the build's
    // pack cache.
    QString PackSetup(const Blocks& blocks = {}) const;

    // A copy of the default payload folder in the sandbox, to change.
    QString PayloadCopy(const QString& name = QStringLiteral("payload")) const;

    // Points this process's QM_SYSROOT, TMPDIR and product log at the sandbox while it lives.
    void Enter();
    // The sandbox's environment for a program, with the product log.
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
};

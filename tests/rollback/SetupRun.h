#pragma once

// What the roll-back tests share: the install record,
// and a run of the setup program that the test can watch, signal or kill.

#include "Registry.h"
#include "SetupSandbox.h"

#include <QMap>
#include <QProcess>

#include <memory>

// The install record of the shipped product in the sandbox's store.
QList<RegistryValue> InstallRecord(const SetupSandbox& sandbox);

// A silent run of a setup program in the sandbox, started and left running; it is killed
// when the object goes, whatever the test's outcome.
class SetupRun {
  public:
    SetupRun(const SetupSandbox& sandbox, const QString& setup);
    ~SetupRun();

    qint64 Pid() const { return process_.processId(); }
    // Waits for the end; the exit status, or -1 for a crash or no end within 2 minutes.
    int Finish();
    QString ErrorText() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

  private:
    QProcess process_;
};

/*
 * Reads the install record from the sandbox's registry store, and runs a setup program as a child
 * process that the destructor kills and reaps if it is still running.
 */
#include "SetupRun.h"

namespace {

const QString kRecordKey =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                   "{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1");

} // namespace

QList<RegistryValue> InstallRecord(const SetupSandbox& sandbox) {
    RegistryStore store(sandbox.Root() + "/var/lib/qm/registry.db");
    return store.Values(kRecordKey);
}

SetupRun::SetupRun(const SetupSandbox& sandbox, const QString& setup) {
    QProcessEnvironment environment = sandbox.Environment();
    // Qt's runtime folder is then the run's own business: one run, one folder.
    environment.remove("XDG_RUNTIME_DIR");
    process_.setProcessEnvironment(environment);
    process_.start(setup, {"/VERYSILENT"});
    process_.waitForStarted(-1);
}

SetupRun::~SetupRun() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        // kill() returns at once; the wait reaps the child before process_ is destroyed.
        process_.waitForFinished(-1);
    }
}

int SetupRun::Finish() {
    // A run past 120000 ms gives -1 but stays alive, so its files may still change.
    if (!process_.waitForFinished(120000))
        return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

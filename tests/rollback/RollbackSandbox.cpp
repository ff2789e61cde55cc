/*
 * Starts setup programs in a sandbox and reads back what they leave. SetupRun launches a silent
 * run in its constructor, Finish waits for its status, and the destructor kills a run that a test
 * left behind. InstallRecord and PayloadCopy supply the record to compare and a payload folder to
 * change.
 */
#include "RollbackSandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

const QString kBuild = QStringLiteral(QM_BIN_DIR "/..");
const QString kRecordKey =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                   "{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1");

} // namespace

QString PayloadCopy(const SetupSandbox& sandbox, const QString& name) {
    // Use a new name for each copy: QFile::copy does not overwrite a file that exists.
    const QString folder = sandbox.Path(name);
    QDir().mkpath(folder);
    for (const QString& file : QDir(kBuild + "/product/payload").entryList(QDir::Files))
        QFile::copy(kBuild + "/product/payload/" + file, folder + '/' + file);
    return folder;
}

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
        process_.waitForFinished(-1);
    }
}

int SetupRun::Finish() {
    // A run still going after 120 seconds and one ended by a signal both give -1, which no exit
    // code of a process can equal.
    if (!process_.waitForFinished(120000))
        return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

bool PollUntil(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(60000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
    return true;
}

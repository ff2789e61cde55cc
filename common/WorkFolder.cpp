#include "WorkFolder.h"

#include "Drives.h"
#include "StaleWorkFolders.h"
#include "SystemRoot.h"
#include "TrustedPath.h"

#include <QFileInfo>

namespace {

constexpr qint64 kWorkSpaceMegabytes = 300;

const QString kPrefix = QStringLiteral("qm_");

// A sandbox run stands for the whole machine: a drive outside it is not its to use.
QStringList DrivesInsideSystemRoot() {
    const QString root = SystemRoot();
    QStringList drives = LogicalDrives();
    if (!root.isEmpty())
        drives.removeIf([&root](const QString& drive) { return !drive.startsWith(root + u'/'); });
    return drives;
}

} // namespace

TDriveProbe SystemDriveProbe() {
    return {GetTempPathW, FreeMegabytes, DrivesInsideSystemRoot, IsTrustedFolder};
}

QString ChooseWorkFolderBase(const TDriveProbe& probe) {
    const QString temp = probe.TempPath();
    if (probe.FreeMegabytes(temp) >= kWorkSpaceMegabytes)
        return temp;
    for (const QString& drive : probe.Drives()) {
        if (probe.FreeMegabytes(drive) > kWorkSpaceMegabytes && probe.IsTrusted(drive))
            return IncludeTrailingPathDelimiter(drive);
    }
    return temp;
}

QString MakePrivateFolder(const QString& base) {
    // The folder is made exclusively and privately in one step: a name that another
    // process made first is never taken over, and the base itself is never used.
    return CreatePrivateFolder(base, kPrefix).Value().Path();
}

TResult<TOpenFolder> MakeWorkFolder(const TDriveProbe& probe) {
    return CreatePrivateFolder(ChooseWorkFolderBase(probe), kPrefix);
}

QStringList WorkingCopyBases() {
    return {IncludeTrailingPathDelimiter(GetTempPathW()), SystemPath(QStringLiteral("/var/tmp/")),
            IncludeTrailingPathDelimiter(QFileInfo(RegistryStoreLocation()).absolutePath())};
}

QStringList RunFolderBases(const TDriveProbe& probe) {
    QStringList bases = WorkingCopyBases();
    bases.append(IncludeTrailingPathDelimiter(probe.TempPath()));
    for (const QString& drive : probe.Drives()) {
        if (probe.IsTrusted(drive))
            bases.append(IncludeTrailingPathDelimiter(drive));
    }
    bases.removeDuplicates();
    return bases;
}

void RemoveStaleRunFolders() {
    for (const QString& base : RunFolderBases())
        RemoveStaleWorkFolders(base);
}

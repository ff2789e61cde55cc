#include "WorkFolder.h"

#include "Drives.h"
#include "FileSystem.h"

namespace {

constexpr qint64 kWorkSpaceMegabytes = 300;

} // namespace

TDriveProbe SystemDriveProbe() {
    return {GetTempPathW, FreeMegabytes, [] { return LogicalDrives(); }};
}

QString ChooseWorkFolderBase(const TDriveProbe& probe) {
    const QString temp = probe.TempPath();
    if (probe.FreeMegabytes(temp) >= kWorkSpaceMegabytes)
        return temp;
    for (const QString& drive : probe.Drives()) {
        if (probe.FreeMegabytes(drive) > kWorkSpaceMegabytes)
            return IncludeTrailingPathDelimiter(drive);
    }
    return temp;
}

QString MakePrivateFolder(const QString& base) {
    // The folder is made exclusively and privately in one step: a name that another
    // process made first is never taken over, and the base itself is never used.
    return CreateUniqueFolder(base, QStringLiteral("qm_"));
}

QString MakeWorkFolder(const TDriveProbe& probe) {
    return MakePrivateFolder(ChooseWorkFolderBase(probe));
}

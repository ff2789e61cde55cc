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

QString MakeWorkFolder(const TDriveProbe& probe) {
    // The folder is made exclusively and privately in one step: a name that another
    // process made first is never taken over, and the base itself is never used.
    return CreateUniqueFolder(ChooseWorkFolderBase(probe), QStringLiteral("qm_"));
}

#include "RuntimeFolder.h"

#include "FileSystem.h"

#include <QFile>

TRuntimeFolder::TRuntimeFolder() {
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        return;
    folder_ = CreateUniqueFolder(GetTempPathW(), QStringLiteral("qm_"));
    if (!folder_.isEmpty())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ExcludeTrailingPathDelimiter(folder_)));
}

void TRuntimeFolder::HideFromChildren() {
    if (!folder_.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
}

TRuntimeFolder::~TRuntimeFolder() {
    if (!folder_.isEmpty())
        DeleteFolderTree(folder_);
}

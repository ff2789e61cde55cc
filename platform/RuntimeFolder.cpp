/*
 * Gives the process a temporary folder as XDG_RUNTIME_DIR when that variable is unset, until
 * release or destruction.
 */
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

void TRuntimeFolder::Release() {
    // Empty if the variable was already set, creation failed or Release() ran before.
    if (folder_.isEmpty())
        return;
    qunsetenv("XDG_RUNTIME_DIR");
    DeleteFolderTree(folder_);
    folder_.clear();
}

TRuntimeFolder::~TRuntimeFolder() {
    Release();
}

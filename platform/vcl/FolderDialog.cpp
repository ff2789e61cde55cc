#include "FolderDialog.h"

#include <QDir>
#include <QFileDialog>

namespace {

TBrowseForFolderHook& Hook() {
    static TBrowseForFolderHook hook;
    return hook;
}

} // namespace

void SetBrowseForFolderHook(TBrowseForFolderHook hook) {
    Hook() = std::move(hook);
}

std::optional<QString> SHBrowseForFolderW(QWidget* owner, const QString& title,
                                          const QString& selection) {
    if (Hook())
        return Hook()(owner, title, selection);
    // Without a folder to propose, the dialog starts at the top of the file system, as
    // the shell's starts at the desktop, not in whatever folder the program runs in.
    const QString start =
        !selection.isEmpty() && QDir(selection).exists() ? selection : QDir::rootPath();
    const QString chosen = QFileDialog::getExistingDirectory(owner, title, start);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

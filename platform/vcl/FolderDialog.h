#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The shell's folder-browse dialog: Qt's folder dialog with the title, owned by the owner
// window, opening on `selection` when that is an existing folder (otherwise at the top of
// the file system, "/"). Gives the chosen folder, or nothing when the dialog was cancelled.
std::optional<QString> SHBrowseForFolderW(QWidget* owner, const QString& title,
                                          const QString& selection);

// While a hook is set, SHBrowseForFolderW shows nothing and gives what the hook answers;
// an empty hook restores the real dialog. Tests answer the dialog this way.
using TBrowseForFolderHook = std::function<std::optional<QString>(
    QWidget* owner, const QString& title, const QString& selection)>;
void SetBrowseForFolderHook(TBrowseForFolderHook hook);

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "Shell.h"

#include <optional>

// The places outside the install folder that an install writes into, in one list: what is
// put on disk before the record, what a removal and a roll-back reach, and what their
// clean-ups look at all come from it, so that no place is left out of one of them.
enum class TOutsidePlaceKind {
    Desktop,     // the desktop link
    ProgramMenu, // the program group, or the menu entries without one
    IconTheme,   // the product's icon, which the links name
    SystemTools, // the system tools the setup program places before the install
};

struct TOutsidePlace {
    TOutsidePlaceKind Kind;
    QString Folder;                   // without a trailing "/"; empty: this run has none
    std::optional<TUserAccount> User; // the invoking user's, reached only with her rights
};

// The places of an install of the product whose manifest names `displayIcon`, for this run.
QList<TOutsidePlace> OutsidePlaces(const QString& displayIcon);
// The place of that kind; its folder is empty when this run has none.
TOutsidePlace OutsidePlace(const QList<TOutsidePlace>& places, TOutsidePlaceKind kind);
// The folders of the places that this run has and root may open itself: a user's place is
// put on disk by her own child as it writes there.
QStringList RootsOutsideFolders(const QList<TOutsidePlace>& places);

// Removes the empty folder at the absolute path through its parent, opened by the trust
// rule. True when it is gone, was gone already, or holds something (which is not the
// run's to remove); false, with errno, when it could not be removed.
bool RemoveEmptyFolder(const QString& path);
// Removes those of the folders that are empty, deepest first; the folders that stay though
// they hold nothing.
QStringList RemoveEmptyFolders(QStringList folders);

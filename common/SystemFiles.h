#pragma once

#include "Result.h"

#include <QString>

#include <sys/types.h>

// What the setup program places outside the install folder: the system tools that the
// product's registration and the uninstaller's self-removal start, and the product's icon
// for the desktop's menus and links.

// Puts the bytes of `source` at `target` with `mode`, replacing whatever is there in one
// step, unless `target` is already a regular file of the running user with those bytes
// that no one else may write. `target`'s folder must exist and be the running user's,
// writable by no one else (EPERM otherwise).
TResult<> PlaceSystemFile(const QString& source, const QString& target, mode_t mode);

// The icon theme's name of the product's icon: the main program's name (`DisplayIcon`)
// without its extension; empty when that is no plain name.
QString ProductIconName(const QString& displayIcon);

// Where the product's icon is installed, for the icon theme to find it; empty when the
// icon has no name.
QString ProductIconPath(const QString& displayIcon);

// The file name of the program-menu entry that starts the uninstaller: "卸载 <name>".
QString UninstallLinkName(const QString& displayName);

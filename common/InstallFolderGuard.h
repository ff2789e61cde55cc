#pragma once

#include "Error.h"

#include <QString>

// Which folders an install may own. The uninstaller empties the folder its install
// record names, as root; these checks keep it from emptying anything that belongs to
// the system, to the machine's users or to other software.

// A folder no install may own: a file-system root, a home folder, the program-files
// folder, the program menu, the desktop, the temporary folder, a system folder, or any
// folder that holds one of these.
bool IsProtectedFolder(const QString& folder);

// True when the folder is the product's own: an absolute path whose parts are no
// symbolic links, "." or "..", that is no protected folder and that holds a "Setup.dat"
// whose AppID is appId (not empty; compared without regard to case, as the record's key).
bool IsProductFolder(const QString& folder, const QString& appId);

// A name from the manifest (a link's or the program group's) that stays inside the
// folder it is joined to: not empty, no "/", and neither "." nor "..".
bool IsPlainName(const QString& name);

// Why the folder cannot be an install folder, or no error: it must be absolute, hold no
// double quote (the product's helper receives it quoted, and the quotes would split it)
// and be no protected folder, which the uninstaller would refuse to empty.
TError CheckInstallFolder(const QString& folder);

#pragma once

#include "Error.h"
#include "SetupManifest.h"

#include <QString>
#include <QStringList>

#include <optional>

// Which folders an install may own. The uninstaller empties the folder its install
// record names, as root; these checks keep it from emptying anything that belongs to
// the system, to the machine's users or to other software.

// A folder no install may own: a file-system root, a home folder, the program-files
// folder, the program menu, the desktop, the temporary folder, a system folder, or any
// folder that holds one of these; and any folder below /proc, /sys or the registry store's
// folder (which holds the undo logs and the product locks).
bool IsProtectedFolder(const QString& folder);

// The folder's "Setup.dat", read only when the folder's whole path obeys the trust rule
// (OpenTrustedFolder: root's own links are followed) and the file is a regular file, no
// link, that no other user owns or can write; nothing otherwise.
std::optional<TSetupManifest> ReadTrustedManifest(const QString& folder);

// True when root may empty the folder as the product's own: an absolute path without "."
// or ".." parts that obeys the trust rule, is no protected folder, and holds a trusted
// "Setup.dat" whose AppID is appId (not empty; compared without regard to case, as the
// record's key); and each of `runs` (names of programs and libraries the uninstall starts
// or hands on) that is there is a regular file no other user owns or can write.
bool IsProductFolder(const QString& folder, const QString& appId, const QStringList& runs = {});

// A name from the manifest (a link's or the program group's) that stays inside the
// folder it is joined to: not empty, no "/", and neither "." nor "..".
bool IsPlainName(const QString& name);

// Why the folder cannot be an install folder, or no error: it must be absolute, hold no
// double quote (the product's helper receives it quoted, and the quotes would split it),
// leave room below it for a name within the system's path limit, be no protected folder,
// which the uninstaller would refuse to empty, lead through no folder of the kernel's own
// file systems, its links followed (what /proc/self/... names changes with the process),
// and lie where no other user can change it (the trust rule for the folders that exist, and
// not directly in a sticky folder others can write), or the uninstaller would not trust it.
TError CheckInstallFolder(const QString& folder);

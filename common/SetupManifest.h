#pragma once

#include "Error.h"

#include <QString>

// The setup manifest's [Setup] section: the product's names, its version, its defaults.
// Both programs read it here, once, each value with its default, and the names that
// become files or folders are checked here against their rules.

// Who reads the manifest: the two programs differ only in the AppID they take when the
// manifest names none (the setup program the product's own, the uninstaller none).
enum class TManifestReader { SetupProgram, Uninstaller };

struct TSetupManifest {
    // Window titles, the links' descriptions and the record's DisplayName.
    QString DisplayName;
    QString DisplayIcon;
    QString DisplayVersion;
    QString Publisher;
    QString AppID;
    QString UninstallDisplayIcon;
    // The payload's number of files: at least 1.
    int FileCount = 0;
    // The MiB the product needs, as the manifest writes it.
    QString Size;

    // The names below obey their rules or are empty, and Fault then says which broke one.
    // The desktop link's file name: DisplayName + ".desktop", one file name in its folder.
    QString DesktopLinkName;
    // The group's folder in the program menu, one name in it; empty for none.
    QString GroupName;
    // The install folder below the program-files folder: one or more names, each neither
    // "." nor "..".
    QString DefaultDirName;
    TError Fault;
};

// Reads the manifest at `path`; a missing file or key gives the key's default.
TSetupManifest ReadSetupManifest(const QString& path, TManifestReader reader);

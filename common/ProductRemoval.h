#pragma once

#include "SetupManifest.h"
#include "Shell.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The removal of an installed product, as the uninstaller's window does it and as the next
// run of either program completes an uninstall that was killed half-way: the links, the
// helpers' own uninstall, the install folder's files, the install record and the folder.

// What the removal touches, fixed when the uninstall is confirmed and kept in its undo log,
// so that a completion works on the same places, whatever its environment.
struct TRemovalFacts {
    QString InstallFolder; // ends in "/"
    QString AppID;
    QString DesktopLink;                  // empty: none
    std::optional<TUserAccount> LinkUser; // whose rights the desktop link is removed with
    QString ProgramGroup;                 // the group's folder; empty: none
    QStringList MenuEntries;              // without a group, the entries in the menu itself
    QString ProductIcon;                  // empty: none
    QString ShellExtension;               // the library of the machine's bitness
    QStringList MadeFolders; // outside the install folder, made by its installs (the record's)

    // The facts as the fields of a log step, "name=value" each, and back; a field of
    // another name is passed over.
    QStringList Fields() const;
    static TRemovalFacts FromFields(const QStringList& fields);
    // The folders whose entries the removal changes, for the flush that puts it on disk.
    QStringList ChangedPlaces() const;
};

// The facts of the install in `folder` (ending in "/") that the manifest describes, with
// the desktop and the program menu of this run.
TRemovalFacts RemovalFacts(const TSetupManifest& manifest, const QString& folder, bool windows64);

// The files of the install folder that the uninstall runs or hands to the registration tool.
QStringList UninstallRuns();

// The parts of the removal, each doing only what is still there to do. Nothing is run or
// walked in an install folder that no longer obeys the trust rule, and what cannot be
// removed is told as staying.
class TProductRemoval {
  public:
    using TPathReport = std::function<void(const QString& path)>;

    // `reached` is told each file before its delete is tried, from the thread that walks;
    // `stays` each path that could not be removed. Either may be empty.
    TProductRemoval(TRemovalFacts facts, TPathReport reached, TPathReport stays);

    const TRemovalFacts& Facts() const { return facts_; }

    // The desktop link, the program group or the menu entries, and the product icon.
    void RemoveLinks();
    // The helpers' own uninstall, for each helper whose file is there and trusted.
    void RunHelpers();
    // The shell extension is unregistered where it is there and set aside under a free
    // name, its deletion at the next restart recorded.
    void SetAsideShellExtension();
    // Empties the install folder, Uninstaller.exe and Setup.dat last: what running the
    // installed uninstaller again needs stays until the rest is gone.
    void EmptyInstallFolder();
    // The record, the point after which the product is gone; then the folder itself and
    // the empty folders the installs made outside it.
    void RemoveRecordAndFolder();
    // Tells what the walk left: every file, link or other entry below the install folder,
    // or the folder itself when only folders stay.
    void NoteInstallFolderLeftovers();

  private:
    bool IsFolderTrusted() const;
    void DeleteTree(const QString& folder, const QStringList& keepAtTop = {});
    void RemoveFile(const QString& path, const std::optional<TUserAccount>& user = {});
    void RemoveInstallRecord();
    void Reached(const QString& path) const;
    void Stays(const QString& path) const;

    TRemovalFacts facts_;
    TPathReport reached_;
    TPathReport stays_;
};

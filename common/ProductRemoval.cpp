#include "ProductRemoval.h"

#include "FileSystem.h"
#include "HelperPrograms.h"
#include "InstallFolderGuard.h"
#include "InstallRecord.h"
#include "OutsidePlaces.h"
#include "PendingFileOperations.h"
#include "Process.h"
#include "RunLog.h"
#include "SetupBlocks.h"
#include "SystemFiles.h"
#include "TrustedPath.h"
#include "UserRights.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <sys/stat.h>

namespace {

const QString kFolder = QStringLiteral("folder");
const QString kAppId = QStringLiteral("appid");
const QString kDesktopLink = QStringLiteral("link");
const QString kLinkUser = QStringLiteral("linkuser"); // "uid:gid"
const QString kGroup = QStringLiteral("group");
const QString kMenuEntry = QStringLiteral("entry"); // one field per entry
const QString kIcon = QStringLiteral("icon");
const QString kExtension = QStringLiteral("extension");
const QString kMadeFolder = QStringLiteral("made"); // one field per folder

QString Field(const QString& name, const QString& value) {
    return name + u'=' + value;
}

std::optional<TUserAccount> ParsedUser(const QString& value) {
    bool uidRead = false;
    bool gidRead = false;
    const uint uid = value.section(u':', 0, 0).toUInt(&uidRead);
    const uint gid = value.section(u':', 1, 1).toUInt(&gidRead);
    if (!uidRead || !gidRead)
        return std::nullopt;
    return TUserAccount{static_cast<uid_t>(uid), static_cast<gid_t>(gid), QString()};
}

bool PathExists(const QString& path) {
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

bool IsTrustedProgram(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && IsTrustedFileStatus(st);
}

// What running the installed Uninstaller.exe again needs stays until the walk is over: an
// uninstall stopped half-way can then be completed.
QStringList LastFiles() {
    return {QLatin1String(kUninstallerBlock.file), QLatin1String(kInstalledManifestName)};
}

QString RecordName(const QString& appId) {
    return QStringLiteral("HKEY_LOCAL_MACHINE\\") + InstallRecordKeyPath(appId);
}

} // namespace

QStringList TRemovalFacts::Fields() const {
    QStringList fields{Field(kFolder, InstallFolder), Field(kAppId, AppID)};
    if (!DesktopLink.isEmpty())
        fields.append(Field(kDesktopLink, DesktopLink));
    if (LinkUser)
        fields.append(
            Field(kLinkUser, QStringLiteral("%1:%2").arg(LinkUser->Uid).arg(LinkUser->Gid)));
    if (!ProgramGroup.isEmpty())
        fields.append(Field(kGroup, ProgramGroup));
    for (const QString& entry : MenuEntries)
        fields.append(Field(kMenuEntry, entry));
    if (!ProductIcon.isEmpty())
        fields.append(Field(kIcon, ProductIcon));
    fields.append(Field(kExtension, ShellExtension));
    for (const QString& folder : MadeFolders)
        fields.append(Field(kMadeFolder, folder));
    return fields;
}

TRemovalFacts TRemovalFacts::FromFields(const QStringList& fields) {
    TRemovalFacts facts;
    for (const QString& field : fields) {
        const QString name = field.section(u'=', 0, 0);
        const QString value = field.section(u'=', 1);
        if (name == kFolder)
            facts.InstallFolder = value;
        else if (name == kAppId)
            facts.AppID = value;
        else if (name == kDesktopLink)
            facts.DesktopLink = value;
        else if (name == kLinkUser)
            facts.LinkUser = ParsedUser(value);
        else if (name == kGroup)
            facts.ProgramGroup = value;
        else if (name == kMenuEntry)
            facts.MenuEntries.append(value);
        else if (name == kIcon)
            facts.ProductIcon = value;
        else if (name == kExtension)
            facts.ShellExtension = value;
        else if (name == kMadeFolder)
            facts.MadeFolders.append(value);
    }
    return facts;
}

QStringList TRemovalFacts::ChangedPlaces() const {
    QStringList places;
    // A user's desktop is not root's to open: her child put its change on disk.
    const QString rootsLink = LinkUser ? QString() : DesktopLink;
    for (const QString& path : QStringList{InstallFolder, rootsLink, ProgramGroup, ProductIcon} +
                                   MenuEntries + MadeFolders) {
        if (!path.isEmpty())
            places.append(ExtractFilePath(ExcludeTrailingPathDelimiter(path)));
    }
    return places;
}

TRemovalFacts RemovalFacts(const TSetupManifest& manifest, const QString& folder, bool windows64) {
    TRemovalFacts facts;
    facts.InstallFolder = IncludeTrailingPathDelimiter(folder);
    facts.AppID = manifest.AppID;
    const QList<TOutsidePlace> places = OutsidePlaces(manifest.DisplayIcon);
    // A name that breaks its rule reads as none: nothing outside its folder is touched.
    const TOutsidePlace desktop = OutsidePlace(places, TOutsidePlaceKind::Desktop);
    if (!desktop.Folder.isEmpty() && !manifest.DesktopLinkName.isEmpty()) {
        facts.DesktopLink = desktop.Folder + u'/' + manifest.DesktopLinkName;
        facts.LinkUser = desktop.User;
    }
    const QString programs = OutsidePlace(places, TOutsidePlaceKind::ProgramMenu).Folder;
    if (!programs.isEmpty() && !manifest.GroupName.isEmpty())
        facts.ProgramGroup = programs + u'/' + manifest.GroupName;
    // Without a group the product's entry and the one that starts the uninstaller lie in
    // the menu itself.
    if (!programs.isEmpty() && manifest.GroupName.isEmpty() && !manifest.DesktopLinkName.isEmpty())
        facts.MenuEntries = {
            programs + u'/' + manifest.DesktopLinkName,
            QStringLiteral("%1/%2.desktop").arg(programs, UninstallLinkName(manifest.DisplayName))};
    if (!OutsidePlace(places, TOutsidePlaceKind::IconTheme).Folder.isEmpty())
        facts.ProductIcon = ProductIconPath(manifest.DisplayIcon);
    facts.ShellExtension =
        windows64 ? QStringLiteral("CtxVerb64.dll") : QStringLiteral("CtxVerb.dll");
    facts.MadeFolders = ReadMadeFolders(manifest.AppID);
    return facts;
}

QStringList UninstallRuns() {
    QStringList runs;
    for (const THelperProgram& helper : kHelperPrograms) {
        if (helper.uninstallOption)
            runs.append(QLatin1String(helper.name));
    }
    return runs + QStringList{QStringLiteral("CtxVerb64.dll"), QStringLiteral("CtxVerb.dll")};
}

TProductRemoval::TProductRemoval(TRemovalFacts facts, TPathReport reached, TPathReport stays)
    : facts_(std::move(facts)), reached_(std::move(reached)), stays_(std::move(stays)) {}

void TProductRemoval::Reached(const QString& path) const {
    if (reached_)
        reached_(path);
}

void TProductRemoval::Stays(const QString& path) const {
    if (stays_)
        stays_(path);
}

// The install folder, trusted when the uninstall began, is walked and run from only while
// it still is.
bool TProductRemoval::IsFolderTrusted() const {
    return !facts_.InstallFolder.isEmpty() && !IsProtectedFolder(facts_.InstallFolder) &&
           IsTrustedFolder(facts_.InstallFolder);
}

// Deletes the folder with everything in it, depth first, telling each file before its
// delete is tried. Entries named "xxx" in any case stay, and so do the folders above
// them; a path shorter than three characters is left alone.
void TProductRemoval::DeleteTree(const QString& folder, const QStringList& keepAtTop) {
    TDeleteTreeOptions options;
    options.KeepAtTop = keepAtTop;
    options.MinimumPathLength = 3;
    options.SkipNames = {QStringLiteral("xxx")};
    options.BeforeFileDelete = [this](const QString& path) { Reached(path); };
    DeleteFolderTree(folder, options);
}

void TProductRemoval::RemoveLinks() {
    // Her child alone looks at her desktop.
    if (!facts_.DesktopLink.isEmpty() && (facts_.LinkUser || FileExists(facts_.DesktopLink)))
        RemoveFile(facts_.DesktopLink, facts_.LinkUser);
    const QString& group = facts_.ProgramGroup;
    if (!group.isEmpty() && PathExists(group)) {
        DeleteTree(group);
        LogLine(QStringLiteral("Removed the program group %1").arg(group));
        if (QFileInfo::exists(group))
            Stays(group);
    }
    for (const QString& entry : facts_.MenuEntries) {
        if (FileExists(entry))
            RemoveFile(entry);
    }
    if (!facts_.ProductIcon.isEmpty() && FileExists(facts_.ProductIcon))
        RemoveFile(facts_.ProductIcon);
}

// A link on the desktop of the user the uninstaller serves is removed with that user's
// rights, as it was written.
void TProductRemoval::RemoveFile(const QString& path, const std::optional<TUserAccount>& user) {
    const TResult<> removed = user ? DeleteFileAsUser(*user, path)
                                   : (DeleteFileW(path) ? TResult<>() : ErrnoFailure(path));
    if (removed) {
        LogLine(QStringLiteral("Removed %1").arg(path));
        return;
    }
    if (removed.Error() == ENOENT)
        return;
    LogLine(QStringLiteral("Cannot remove %1: %2")
                .arg(path, QString::fromLocal8Bit(strerror(removed.Error()))));
    Stays(path);
}

void TProductRemoval::RunHelpers() {
    if (!IsFolderTrusted())
        return;
    for (const THelperProgram& helper : kHelperPrograms) {
        const QString program = facts_.InstallFolder + QLatin1String(helper.name);
        if (!helper.uninstallOption || !IsTrustedProgram(program))
            continue;
        const QString option = QLatin1String(helper.uninstallOption);
        if (RunAndWait(program, option, true))
            LogLine(QStringLiteral("Ran %1 %2").arg(program, option));
    }
}

void TProductRemoval::SetAsideShellExtension() {
    if (!IsFolderTrusted())
        return;
    const QString& folder = facts_.InstallFolder;
    const QString path = folder + facts_.ShellExtension;
    // The tool is run wherever the program lookup finds it, as the setup program's
    // registration does; without it there is nothing to unregister with.
    const QString regsvr32 = FindProgram(QStringLiteral("regsvr32.exe"));
    if (IsTrustedProgram(path) && !regsvr32.isEmpty() &&
        RunAndWait(regsvr32, QStringLiteral("/s /u \"%1\"").arg(path), true))
        LogLine(QStringLiteral("Unregistered %1").arg(path));
    QString aside =
        folder + QFileInfo(facts_.ShellExtension).completeBaseName() + QStringLiteral("_Del.dll");
    for (int n = 0; FileExists(aside); ++n)
        aside = folder + QStringLiteral("CtxVerb_%1.dll").arg(n);
    // Both results are passed over: a library that stays is deleted by the walk. The
    // deletion at the next restart is only recorded (see MoveFileExW): nothing carries it
    // out on Linux, where a file in use can be deleted anyway.
    MoveFileW(path, aside);
    MoveFileExW(aside, QString(), MOVEFILE_DELAY_UNTIL_REBOOT);
}

void TProductRemoval::EmptyInstallFolder() {
    if (!IsFolderTrusted())
        return;
    DeleteTree(facts_.InstallFolder, LastFiles());
    // Then the uninstaller and the manifest copy, told as every other file; the record
    // goes after them.
    for (const QString& name : LastFiles()) {
        const QString path = facts_.InstallFolder + name;
        if (!PathExists(path))
            continue;
        Reached(path);
        DeleteFileW(path);
    }
}

void TProductRemoval::RemoveRecordAndFolder() {
    RemoveInstallRecord();
    RemoveDirectoryW(facts_.InstallFolder);
    // The folders the installs made outside the install folder, the menu's and the icon
    // theme's among them, go when they are empty, deepest first.
    for (const QString& folder : RemoveEmptyFolders(facts_.MadeFolders))
        Stays(folder);
}

// The record named the install folder when the uninstall began: failing to delete it, or
// to read the store, is no "none there". A record that names another folder belongs to
// another install.
void TProductRemoval::RemoveInstallRecord() {
    const TResult<TRecordRemoval> removed =
        RemoveInstallRecordOf(facts_.AppID, facts_.InstallFolder);
    if (!removed) {
        LogLine(QStringLiteral("Cannot remove the install record: %1").arg(removed.Detail()));
        Stays(RecordName(facts_.AppID));
    } else if (removed.Value() == TRecordRemoval::AnotherFolder) {
        LogLine(QStringLiteral("The install record names another folder now: it stays"));
    } else if (removed.Value() == TRecordRemoval::Removed) {
        LogLine(QStringLiteral("Removed the install record %1")
                    .arg(InstallRecordKeyPath(facts_.AppID)));
    }
}

void TProductRemoval::NoteInstallFolderLeftovers() {
    const QString& folder = facts_.InstallFolder;
    if (folder.isEmpty() || !QFileInfo::exists(folder))
        return;
    bool told = false;
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        if (!entry.isDir() || entry.isSymLink()) {
            Stays(entry.filePath());
            told = true;
        }
    }
    if (!told)
        Stays(folder);
}

#pragma once

#include "Result.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

// Shell: special folders and shell links.

constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;
constexpr int CSIDL_COMMON_PROGRAMS = 0x17;
constexpr int CSIDL_PROGRAM_FILES = 0x26;

// The path of a special folder, without a trailing "/"; empty for an unknown one:
// CSIDL_PROGRAM_FILES the program-files folder, CSIDL_COMMON_PROGRAMS the all-users
// program menu, CSIDL_DESKTOPDIRECTORY DesktopFolder().
QString SHGetSpecialFolderPathW(int csidl);

struct TUserAccount {
    uid_t Uid = 0;
    gid_t Gid = 0;
    QString Home;
};

using TAccountLookup = std::function<std::optional<TUserAccount>(uid_t)>;

// The account of a user id from the password database.
std::optional<TUserAccount> LookupAccount(uid_t uid);

// The user a program running as root (effectiveUid 0) serves on behalf of pkexec
// (PKEXEC_UID) or sudo (SUDO_UID); nothing when it was not elevated that way.
std::optional<TUserAccount> ElevatingUser(const QProcessEnvironment& environment,
                                          uid_t effectiveUid, const TAccountLookup& lookup);

// The XDG desktop folder of a home folder: XDG_DESKTOP_DIR of its
// .config/user-dirs.dirs, else home + "/Desktop". With a reader the settings file is read
// with that user's rights (ReadEntryAsUser); else by this program. Either way it is read
// without blocking and only when it is a regular file of at most kUserDirsMaxSize bytes.
constexpr qsizetype kUserDirsMaxSize = 64 * 1024;
QString XdgDesktopFolder(const QString& home, const std::optional<TUserAccount>& reader = {});

// The desktop the programs put the product's link on, and the user it belongs to when that
// is not the running program's: the user on whose behalf it runs elevated, whose rights
// alone read, write and remove anything there.
struct TDesktop {
    QString Folder;
    std::optional<TUserAccount> User;
};

// "$QM_SYSROOT/desktop" when QM_SYSROOT is set; else the XDG desktop folder of the user on
// whose behalf the program runs elevated, or of the user who started it. Root's own home is
// HOME only where HOME obeys the trust rule, else the password database's: a HOME left
// pointing at another user's (su without "-", sudo -E) is not root's. Its own desktop that
// is no folder is none (empty).
TDesktop RunDesktop();
QString DesktopFolder();
// RunDesktop's user, without looking for the folder.
std::optional<TUserAccount> DesktopUser();

// A link to a program, saved as a freedesktop desktop entry.
class TShellLink {
  public:
    void SetPath(const QString& path) { path_ = path; }
    void SetWorkingDirectory(const QString& folder) { workingDirectory_ = folder; }
    void SetDescription(const QString& description) { description_ = description; }
    // A desktop entry names one icon, a file path or an icon theme's name: the index is
    // accepted and not used.
    void SetIconLocation(const QString& path, int index);
    // The menu categories, ";"-separated ("Utility;"), by which desktops sort the entry.
    void SetCategories(const QString& categories) { categories_ = categories; }

    // The desktop entry text.
    QByteArray DesktopEntry() const;

    // Writes the entry to linkPath (a ".desktop" name), replacing an existing file in one
    // step, mode 0644. With a user (RunDesktop's) it is written with that user's rights
    // (WriteFileAsUser): it lands only where that user could write, and belongs to that user.
    TResult<> Save(const QString& linkPath, const std::optional<TUserAccount>& user = {}) const;

  private:
    QString path_;
    QString workingDirectory_;
    QString description_;
    QString iconPath_;
    QString categories_;
};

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

// The user a link saved at linkPath belongs to: the elevating user when the link lies
// directly in that user's desktop folder; nothing otherwise.
std::optional<TUserAccount> DesktopLinkOwner(const QString& linkPath,
                                             const std::optional<TUserAccount>& elevatingUser);

// The user whose rights a link saved at linkPath is written and removed with: the elevating
// user for a link directly in the desktop folder (DesktopFolder()); nothing otherwise.
std::optional<TUserAccount> DesktopLinkUser(const QString& linkPath);

// The XDG desktop folder of a home folder: XDG_DESKTOP_DIR of its
// .config/user-dirs.dirs, else home + "/Desktop".
QString XdgDesktopFolder(const QString& home);

// "$QM_SYSROOT/desktop" when QM_SYSROOT is set; else the XDG desktop folder of the user on
// whose behalf the program runs elevated, or of the user who started it.
QString DesktopFolder();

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
    // step, mode 0644. A link saved into the desktop folder of the user on whose behalf the
    // program runs elevated is written with that user's rights (WriteFileAsUser): it lands
    // only where that user could write, and belongs to that user.
    TResult<> Save(const QString& linkPath) const;

  private:
    QString path_;
    QString workingDirectory_;
    QString description_;
    QString iconPath_;
    QString categories_;
};

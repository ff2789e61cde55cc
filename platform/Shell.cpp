#include "Shell.h"

#include "FileDescriptor.h"
#include "FileSystem.h"
#include "SystemRoot.h"
#include "TrustedPath.h"
#include "UserRights.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The home of the user running the program. Root takes HOME only where no other user can
// change it: a HOME of hers, still set after su or sudo -E, would let her name root's desktop.
QString OwnHome() {
    const QString home = qEnvironmentVariable("HOME");
    const bool isRoot = ::geteuid() == 0;
    if (!home.isEmpty() && (!isRoot || IsTrustedFolder(home)))
        return home;
    const std::optional<TUserAccount> account = LookupAccount(isRoot ? 0 : ::getuid());
    return account ? account->Home : QString();
}

std::optional<uid_t> ParseUid(const QString& text) {
    bool ok = false;
    const uint uid = text.toUInt(&ok);
    return ok ? std::optional<uid_t>(uid) : std::nullopt;
}

// The value of a user-dirs.dirs line: a double-quoted text in which a backslash takes the
// next character literally.
QString UnquoteUserDirValue(const QString& value) {
    if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"'))
        return {};
    QString text;
    const QString inner = value.mid(1, value.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == u'\\' && i + 1 < inner.size())
            ++i;
        text += inner[i];
    }
    return text;
}

// "$HOME/..." or an absolute path; anything else is not a usable desktop folder.
QString ExpandUserDir(const QString& value, const QString& home) {
    const QString homeVariable = QStringLiteral("$HOME");
    if (value == homeVariable)
        return home;
    if (value.startsWith(homeVariable + u'/'))
        return QDir::cleanPath(home + value.mid(homeVariable.size()));
    if (value.startsWith(u'/'))
        return QDir::cleanPath(value);
    return {};
}

// This program's own settings file, read as the user's is (ReadEntryAsUser): without
// blocking, a regular file of limited size only.
QByteArray ReadOwnSettings(const QString& path) {
    const TFileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!file.IsValid() || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    QByteArray bytes;
    char buffer[4096];
    ssize_t got = 0;
    while (bytes.size() <= kUserDirsMaxSize &&
           (got = ::read(file.Get(), buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    return got < 0 || bytes.size() > kUserDirsMaxSize ? QByteArray() : bytes;
}

QByteArray ReadSettings(const QString& path, const std::optional<TUserAccount>& reader) {
    if (!reader)
        return ReadOwnSettings(path);
    // Her links are followed with her rights: a settings file kept elsewhere still counts.
    const TResult<TUserEntry> entry = ReadEntryAsUser(*reader, path, kUserDirsMaxSize, true);
    return entry && entry.Value().Kind == TUserEntry::TKind::File ? entry.Value().Bytes
                                                                  : QByteArray();
}

QString ConfiguredDesktopFolder(const QString& home, const std::optional<TUserAccount>& reader) {
    const QByteArray settings =
        ReadSettings(home + QStringLiteral("/.config/user-dirs.dirs"), reader);
    const QString key = QStringLiteral("XDG_DESKTOP_DIR=");
    QString folder;
    for (const QByteArray& line : settings.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(key))
            folder = ExpandUserDir(UnquoteUserDirValue(text.mid(key.size())), home);
    }
    return folder;
}

// A desktop entry string value: backslash, control characters and a leading blank escaped.
QString EscapeValue(const QString& value) {
    QString escaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u' ' && i == 0)
            escaped += QStringLiteral("\\s");
        else
            escaped += c;
    }
    return escaped;
}

// One Exec argument, quoted whole: inside the quotes '"', '`', '$' and '\' take a
// backslash, and '%' is doubled so that it is not read as a field code.
QString QuoteExecArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

} // namespace

QString SHGetSpecialFolderPathW(int csidl) {
    switch (csidl) {
    case CSIDL_PROGRAM_FILES:
        return ExcludeTrailingPathDelimiter(ProgramFilesLocation());
    case CSIDL_COMMON_PROGRAMS:
        return CommonProgramsLocation();
    case CSIDL_DESKTOPDIRECTORY:
        return DesktopFolder();
    default:
        return {};
    }
}

std::optional<TUserAccount> LookupAccount(uid_t uid) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return TUserAccount{found->pw_uid, found->pw_gid, QFile::decodeName(found->pw_dir)};
}

std::optional<TUserAccount> ElevatingUser(const QProcessEnvironment& environment,
                                          uid_t effectiveUid, const TAccountLookup& lookup) {
    // Without root rights the variables prove nothing and serve no purpose.
    if (effectiveUid != 0)
        return std::nullopt;
    for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
        const QString value = environment.value(QString::fromLatin1(variable));
        if (const std::optional<uid_t> uid = ParseUid(value))
            return lookup(*uid);
    }
    return std::nullopt;
}

QString XdgDesktopFolder(const QString& home, const std::optional<TUserAccount>& reader) {
    const QString configured = ConfiguredDesktopFolder(home, reader);
    return configured.isEmpty() ? QDir::cleanPath(home + QStringLiteral("/Desktop")) : configured;
}

std::optional<TUserAccount> DesktopUser() {
    return ElevatingUser(QProcessEnvironment::systemEnvironment(), ::geteuid(), LookupAccount);
}

TDesktop RunDesktop() {
    const std::optional<TUserAccount> user = DesktopUser();
    if (const QString root = SystemRoot(); !root.isEmpty())
        return {root + QStringLiteral("/desktop"), user};
    if (user)
        return {XdgDesktopFolder(user->Home, user), user};
    const QString home = OwnHome();
    const QString folder = home.isEmpty() ? QString() : XdgDesktopFolder(home);
    // A desktop it does not have (as a server's root) takes no link.
    return {QFileInfo(folder).isDir() ? folder : QString(), std::nullopt};
}

QString DesktopFolder() {
    return RunDesktop().Folder;
}

void TShellLink::SetIconLocation(const QString& path, int) {
    iconPath_ = path;
}

QByteArray TShellLink::DesktopEntry() const {
    QString entry = QStringLiteral("[Desktop Entry]\nType=Application\n");
    entry += QStringLiteral("Name=") + EscapeValue(description_) + u'\n';
    entry += QStringLiteral("Comment=") + EscapeValue(description_) + u'\n';
    entry += QStringLiteral("Exec=") + EscapeValue(QuoteExecArgument(path_)) + u'\n';
    if (!workingDirectory_.isEmpty())
        entry += QStringLiteral("Path=") + EscapeValue(workingDirectory_) + u'\n';
    if (!iconPath_.isEmpty())
        entry += QStringLiteral("Icon=") + EscapeValue(iconPath_) + u'\n';
    if (!categories_.isEmpty())
        entry += QStringLiteral("Categories=") + EscapeValue(categories_) + u'\n';
    return entry.toUtf8();
}

TResult<> TShellLink::Save(const QString& linkPath, const std::optional<TUserAccount>& user) const {
    if (user)
        return WriteFileAsUser(*user, linkPath, DesktopEntry(), 0644);
    return WriteFileAtomically(linkPath, DesktopEntry(), 0644);
}

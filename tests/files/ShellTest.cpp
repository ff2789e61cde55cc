/*
 * Checks how special folders are found and how desktop links are written. With QM_SYSROOT set, the
 * folders lie below that root; without it, the desktop comes from the user's home folder and the
 * user-dirs.dirs file in its .config folder. The tests therefore pin the environment with scoped
 * objects and build the home folder in a sandbox. The link tests compare the text of an entry and
 * then its saving, which must replace an older file whole and report the errno when it fails.
 */
#include "Shell.h"
#include "FileSystem.h"
#include "Files.h"
#include "Sandbox.h"
#include "ScopedSystem.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The home folder is given relative to the sandbox, not as an absolute path.
QString WriteUserDirs(const TSandbox& sandbox, const QString& home, const QByteArray& content) {
    return sandbox.WriteFile(home + QStringLiteral("/.config/user-dirs.dirs"), content);
}

TShellLink ProductLink(const QString& target) {
    TShellLink link;
    link.SetPath(target);
    // The folder keeps its closing slash, which is why the Path line of the entry ends in one.
    link.SetWorkingDirectory(ExtractFilePath(target));
    link.SetDescription(QStringLiteral("维尔基普 Veilkeep"));
    link.SetIconLocation(target, 0);
    return link;
}

// The defaults of -1 mean that no owner was found, so a failed lstat cannot pass for the ids a
// test expects.
struct TFileOwner {
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
};

TFileOwner OwnerOf(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_uid, st.st_gid};
}

} // namespace

TEST(SHGetSpecialFolderPathW, PlacesEveryFolderBelowTheSystemRoot) {
    const TSandbox sandbox;
    const QString root = sandbox.Path(QStringLiteral("root"));
    const TScopedEnvironment sysroot("QM_SYSROOT", QFile::encodeName(root));
    // None of these folders is made, so below a system root a path is given whether it exists or
    // not. A number without a folder gives an empty string.
    const struct {
        int csidl;
        QString expected;
    } cases[] = {
        {CSIDL_PROGRAM_FILES, root + QStringLiteral("/opt")},
        {CSIDL_COMMON_PROGRAMS, root + QStringLiteral("/usr/local/share/applications")},
        {CSIDL_DESKTOPDIRECTORY, root + QStringLiteral("/desktop")},
        {0x05, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SHGetSpecialFolderPathW(c.csidl), c.expected) << "CSIDL " << c.csidl;
}

TEST(XdgDesktopFolder, FollowsTheUsersDirectorySettings) {
    // Settings that cannot be used fall back to Desktop: a relative path, a value without quotes,
    // or a file that lacks the desktop key. A commented line is passed over. "$HOME/" alone means
    // the home folder itself, and an escaped quote loses its backslash.
    const struct {
        const char* userDirs; // nullptr: no settings file
        const char* expected; // relative to the home folder unless absolute
    } cases[] = {
        {nullptr, "Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Schreibtisch"},
        {"# XDG_DESKTOP_DIR=\"$HOME/old\"\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n", "桌面"},
        {"XDG_DESKTOP_DIR=\"/srv/desk\"\n", "/srv/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", ""},
        {"XDG_DESKTOP_DIR=\"$HOME/say \\\"hi\\\"\"\n", "say \"hi\""},
        {"XDG_DESKTOP_DIR=\"relative\"\n", "Desktop"},
        {"XDG_DESKTOP_DIR=$HOME/unquoted\n", "Desktop"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "Desktop"},
    };
    for (const auto& c : cases) {
        // A new sandbox for each case keeps one case's settings file out of the next.
        const TSandbox sandbox;
        const QString home = sandbox.MakeFolder(QStringLiteral("home"));
        if (c.userDirs != nullptr)
            WriteUserDirs(sandbox, QStringLiteral("home"), c.userDirs);
        const QString expected = QString::fromUtf8(c.expected);
        // An absolute value stands as it is, an empty one means the home folder, and the rest is
        // joined to it, so "Schreibtisch" becomes home/Schreibtisch.
        EXPECT_EQ(XdgDesktopFolder(home), expected.startsWith(u'/') ? expected
                                          : expected.isEmpty()      ? home
                                                                    : home + u'/' + expected)
            << (c.userDirs ? c.userDirs : "(no settings)");
    }
}

TEST(DesktopFolder, IsTheStartingUsersWithoutASystemRoot) {
    const TSandbox sandbox;
    const QString home = sandbox.MakeFolder(QStringLiteral("home"));
    WriteUserDirs(sandbox, QStringLiteral("home"), "XDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche\"\n");
    const TScopedEnvironment sysroot("QM_SYSROOT", std::nullopt);
    // Both uid variables are removed so that a test run under sudo or pkexec does not name a user
    // other than the one HOME belongs to.
    const TScopedEnvironment sudo("SUDO_UID", std::nullopt);
    const TScopedEnvironment pkexec("PKEXEC_UID", std::nullopt);
    const TScopedEnvironment homeVariable("HOME", QFile::encodeName(home));

    // Without a system root the folder has to exist: the same call succeeds once it is made.
    EXPECT_EQ(SHGetSpecialFolderPathW(CSIDL_DESKTOPDIRECTORY), QString()) << "none made yet";
    sandbox.MakeFolder(QStringLiteral("home/Arbeitsfläche"));
    EXPECT_EQ(SHGetSpecialFolderPathW(CSIDL_DESKTOPDIRECTORY),
              home + QStringLiteral("/Arbeitsfläche"));
}

TEST(ElevatingUser, IsTheInvokingUserOfPkexecOrSudoWhenRunningAsRoot) {
    // Knows just the uids 1000 and 1001, so the outcome does not depend on the accounts of the
    // machine.
    const TAccountLookup lookup = [](uid_t uid) -> std::optional<TUserAccount> {
        if (uid == 1000 || uid == 1001)
            return TUserAccount{uid, 100, QStringLiteral("/home/u%1").arg(uid)};
        return std::nullopt;
    };
    // PKEXEC_UID wins when both variables are set, but an empty one is passed over in favour of
    // SUDO_UID. With an effective uid other than 0 the variables do not count, and text that is no
    // number or a uid the lookup does not know, such as 4242, gives no user.
    const struct {
        const char* pkexecUid;
        const char* sudoUid;
        uid_t effectiveUid;
        std::optional<uid_t> expected;
    } cases[] = {
        {nullptr, "1000", 0, 1000},  {"1001", nullptr, 0, 1001}, {"1001", "1000", 0, 1001},
        {nullptr, "1000", 1000, {}}, {nullptr, nullptr, 0, {}},  {nullptr, "abc", 0, {}},
        {nullptr, "4242", 0, {}},    {"", "1000", 0, 1000},
    };
    for (const auto& c : cases) {
        QProcessEnvironment environment;
        if (c.pkexecUid)
            environment.insert(QStringLiteral("PKEXEC_UID"), QString::fromLatin1(c.pkexecUid));
        if (c.sudoUid)
            environment.insert(QStringLiteral("SUDO_UID"), QString::fromLatin1(c.sudoUid));
        const std::optional<TUserAccount> user = ElevatingUser(environment, c.effectiveUid, lookup);
        // Reduced to the uid, which is what the table holds; the home folder is compared
        // separately below.
        const std::optional<uid_t> uid = user ? std::optional<uid_t>(user->Uid) : std::nullopt;
        EXPECT_EQ(uid, c.expected)
            << "PKEXEC_UID=" << (c.pkexecUid ? c.pkexecUid : "-")
            << " SUDO_UID=" << (c.sudoUid ? c.sudoUid : "-") << " euid=" << c.effectiveUid;
        if (user) {
            EXPECT_EQ(user->Home, QStringLiteral("/home/u%1").arg(user->Uid));
        }
    }
}

TEST(XdgDesktopFolder, PassesOverASettingsFileThatIsNoSmallRegularFile) {
    const struct {
        const char* name;
        std::function<void(const QString& path)> make;
    } cases[] = {
        {"FIFO",
         [](const QString& path) {
             // Opening a FIFO for reading waits for a writer by default, and none comes here, so a
             // reader that opened it plainly would hang the test.
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
         }},
        {"TooLarge",
         [](const QString& path) {
             // The first line is a valid setting of 28 bytes and the filler alone has
             // kUserDirsMaxSize bytes, so the file is 28 bytes over. Reading just its start would
             // yield home/big instead of Desktop.
             WriteFile(path, "XDG_DESKTOP_DIR=\"$HOME/big\"\n" + QByteArray(kUserDirsMaxSize, '#'));
         }},
    };
    for (const auto& c : cases) {
        const TSandbox sandbox;
        // This variable holds the .config folder; the home folder above it is what the function
        // gets.
        const QString home = sandbox.MakeFolder(QStringLiteral("home/.config"));
        c.make(home + QStringLiteral("/user-dirs.dirs"));
        EXPECT_EQ(XdgDesktopFolder(sandbox.Path(QStringLiteral("home"))),
                  sandbox.Path(QStringLiteral("home/Desktop")))
            << c.name;
    }
}

TEST(TShellLink, WritesADesktopEntryForTheProgram) {
    // The description fills both Name and Comment. Exec is a command line and puts the path in
    // quotes, while Path and Icon are plain values and keep the space bare.
    const QByteArray expected = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=维尔基普 Veilkeep\n"
                                "Comment=维尔基普 Veilkeep\n"
                                "Exec=\"/opt/Veil keep/velmora.exe\"\n"
                                "Path=/opt/Veil keep/\n"
                                "Icon=/opt/Veil keep/velmora.exe\n";
    EXPECT_EQ(ProductLink(QStringLiteral("/opt/Veil keep/velmora.exe")).DesktopEntry(), expected);
}

TEST(TShellLink, QuotesTheTargetSoNoCharacterChangesTheCommand) {
    // Two layers of escaping add up in Exec. Quoting puts a backslash before $, a backtick, a
    // double quote and a backslash; the value rules of desktop files then double each backslash.
    // So $ becomes \$ and then \\$, and one backslash ends up as four. A percent sign is doubled,
    // as %f would otherwise be a field code. A line break is written as \n with a single
    // backslash. The C++ literals double the backslashes once more.
    const struct {
        const char* target;
        const char* exec;
    } cases[] = {
        {"/opt/a b/p.exe", "Exec=\"/opt/a b/p.exe\""},
        {"/opt/$(rm -rf ~)/p", "Exec=\"/opt/\\\\$(rm -rf ~)/p\""},
        {"/opt/`id`/p", "Exec=\"/opt/\\\\`id\\\\`/p\""},
        {"/opt/say \"hi\"/p", "Exec=\"/opt/say \\\\\"hi\\\\\"/p\""},
        {"/opt/back\\slash/p", "Exec=\"/opt/back\\\\\\\\slash/p\""},
        {"/opt/100%/p %f", "Exec=\"/opt/100%%/p %%f\""},
        {"/opt/line\nbreak", "Exec=\"/opt/line\\nbreak\""},
    };
    for (const auto& c : cases) {
        TShellLink link;
        link.SetPath(QString::fromUtf8(c.target));
        // A raw line break in the target would cut the Exec line in two, and the expected line
        // would not be found.
        const QList<QByteArray> lines = link.DesktopEntry().split('\n');
        EXPECT_TRUE(lines.contains(QByteArray(c.exec)))
            << "target " << c.target << ": expected line " << c.exec << " in\n"
            << link.DesktopEntry().constData();
    }
}

TEST(TShellLink, SaveReplacesAnExistingLinkInOneStepWithMode0644) {
    const TSandbox sandbox;
    // Under this umask a newly created file gets 0600 at most, and the old link has 0600 too, so
    // the 0644 expected below must be set explicitly.
    const TScopedUmask umask(077);
    const QString linkPath =
        sandbox.WriteFile(QStringLiteral("desktop/Veilkeep.desktop"), "old link", 0600);
    // The descriptor stays with the old file. If Save puts a new file under the name, it still
    // reads "old link"; a rewrite in place would show through it.
    const int oldFd = ::open(QFile::encodeName(linkPath).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(oldFd, 0);
    const TShellLink link = ProductLink(QStringLiteral("/opt/Veilkeep/velmora.exe"));

    ASSERT_TRUE(link.Save(linkPath));
    char oldContent[64] = {};
    const ssize_t oldSize = ::pread(oldFd, oldContent, sizeof oldContent, 0);
    ::close(oldFd);

    EXPECT_EQ(ReadFile(linkPath), link.DesktopEntry());
    EXPECT_EQ(ModeOf(linkPath), mode_t(0644));
    EXPECT_EQ(QByteArray(oldContent, int(oldSize)), QByteArray("old link"))
        << "the old file was rewritten in place instead of being replaced whole";
    EXPECT_EQ(EntriesOf(sandbox.Path(QStringLiteral("desktop"))), QStringList{"Veilkeep.desktop"});
}

TEST(TShellLink, SaveReplacesAPlantedSymlinkAndFailsWithoutAFolder) {
    const TSandbox sandbox;
    const QString victim = sandbox.WriteFile(QStringLiteral("victim"), "precious");
    sandbox.MakeFolder(QStringLiteral("desktop"));
    const QString linkPath = sandbox.Path(QStringLiteral("desktop/Veilkeep.desktop"));
    ASSERT_TRUE(QFile::link(victim, linkPath));
    const TShellLink link = ProductLink(QStringLiteral("/opt/Veilkeep/velmora.exe"));

    ASSERT_TRUE(link.Save(linkPath));
    EXPECT_EQ(ReadFile(victim), QByteArray("precious"));
    EXPECT_FALSE(IsSymLink(linkPath));
    // ENOENT stands for a missing folder and ENOTDIR, below, for a parent that is a file, so a
    // caller can tell the two apart.
    EXPECT_EQ(link.Save(sandbox.Path(QStringLiteral("missing/Veilkeep.desktop"))).Error(), ENOENT);
    sandbox.WriteFile(QStringLiteral("file"), "x");
    EXPECT_EQ(link.Save(sandbox.Path(QStringLiteral("file/Veilkeep.desktop"))).Error(), ENOTDIR);
}

TEST(WriteFileAtomically, GivesTheFileToTheNamedOwner) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const TSandbox sandbox;
    const QString path = sandbox.Path(QStringLiteral("owned.desktop"));

    // These ids differ from the uid 0 this test runs with, so a file left with its creator would
    // be noticed.
    ASSERT_TRUE(WriteFileAtomically(path, "x", 0644, 65534, 65534));
    const TFileOwner owner = OwnerOf(path);
    EXPECT_EQ(owner.uid, uid_t(65534));
    EXPECT_EQ(owner.gid, gid_t(65534));
}

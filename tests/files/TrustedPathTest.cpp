/*
 * Checks when a folder path counts as trusted, which is when no other user can change any step of
 * it, and what two users of that check do with the answer. The table pairs a function that builds
 * a situation in a fresh sandbox with the errno expected back, and one parameterised test runs the
 * rows, skipping those that need root. The later tests cover GetTempPathW, which falls back when
 * TMPDIR is refused, and CreatePrivateFolder, which must refuse a bad base and keep hold of its
 * folder by descriptor.
 */
#include "TrustedPath.h"
#include "FileSystem.h"
#include "Files.h"
#include "Sandbox.h"
#include "ScopedSystem.h"
#include "SystemRoot.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 65534;

bool IsRoot() {
    return ::geteuid() == 0;
}

// chmod is not cut down by the umask as the mode given to mkdir is, so 0777 really ends up
// world-writable. A failed assertion leaves only this helper; the calling row goes on with the
// failure recorded.
void SetMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// lchown changes a link itself. With chown, ALinkOfAnotherUser would give away the link's target
// instead.
void GiveToOtherUser(const QString& path) {
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0)
        << path.toStdString();
}

// The target is stored as text and need not exist yet, which ALinkLoop relies on for its first
// link.
void Link(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0)
        << link.toStdString();
}

struct TTrustCase {
    const char* name;
    bool needsRoot; // giving a file to another user does
    // Builds the situation in the sandbox and returns the path to check.
    std::function<QString(const TSandbox&)> make;
    int error; // why OpenTrustedFolder refuses the path; 0: trusted
};

const TTrustCase kTrustCases[] = {
    {"APrivateFolder", false, [](const TSandbox& s) { return s.MakeFolder("private"); }, 0},
    {"AStickySharedFolder", false,
     [](const TSandbox& s) {
         const QString folder = s.MakeFolder("sticky");
         // The sticky bit lets users add entries but not rename or delete each other's, so 01777
         // passes where 0777 is refused.
         SetMode(folder, 01777);
         return folder;
     },
     0},
    {"AFolderOfOursInAStickySharedFolder", false,
     [](const TSandbox& s) {
         SetMode(s.MakeFolder("sticky"), 01777);
         return s.MakeFolder("sticky/ours");
     },
     0},
    {"AWorldWritableFolder", false,
     [](const TSandbox& s) {
         const QString folder = s.MakeFolder("open");
         SetMode(folder, 0777);
         return folder;
     },
     EPERM},
    {"AFolderBelowAWorldWritableOne", false,
     [](const TSandbox& s) {
         // The inner folder's own mode does not help: anyone may rename it within "open" and put
         // another in its place.
         SetMode(s.MakeFolder("open"), 0777);
         return s.MakeFolder("open/private");
     },
     EPERM},
    {"AFolderBelowAGroupWritableOne", false,
     [](const TSandbox& s) {
         // Group write alone is enough to refuse, and the checked path lies two levels down, so
         // looking at the direct parent would not catch it.
         SetMode(s.MakeFolder("group"), 0775);
         return s.MakeFolder("group/private/deeper");
     },
     EPERM},
    {"AFolderOfAnotherUser", true,
     [](const TSandbox& s) {
         const QString folder = s.MakeFolder("theirs");
         GiveToOtherUser(folder);
         return folder;
     },
     EPERM},
    {"AFolderBelowOneOfAnotherUser", true,
     [](const TSandbox& s) {
         GiveToOtherUser(s.MakeFolder("theirs"));
         return s.MakeFolder("theirs/private");
     },
     EPERM},
    {"AFolderOfAnotherUserInAStickySharedFolder", true,
     [](const TSandbox& s) {
         SetMode(s.MakeFolder("sticky"), 01777);
         // Sticky protects an entry from others, not from its owner, so this one is refused
         // although its parent is trusted.
         GiveToOtherUser(s.MakeFolder("sticky/theirs"));
         return s.Path("sticky/theirs");
     },
     EPERM},
    {"OurLinkToATrustedFolder", false,
     [](const TSandbox& s) {
         Link(s.MakeFolder("private"), s.Path("link"));
         return s.Path("link/");
     },
     0},
    {"OurRelativeLinkThatClimbs", false,
     [](const TSandbox& s) {
         s.MakeFolder("private/inner");
         // The link's text is resolved from "private": "up" leads to private/inner, ".." from
         // there to private, and "inner" back to private/inner.
         Link(QStringLiteral("../private/inner"), s.Path("private/up"));
         return s.Path("private/up/../inner");
     },
     0},
    {"OurLinkToAWorldWritableFolder", false,
     [](const TSandbox& s) {
         SetMode(s.MakeFolder("open"), 0777);
         Link(s.Path("open"), s.Path("link"));
         return s.Path("link");
     },
     EPERM},
    {"ALinkOfAnotherUser", true,
     [](const TSandbox& s) {
         // The target stays ours, so only the link's owner can be the reason for EPERM.
         Link(s.MakeFolder("private"), s.Path("link"));
         GiveToOtherUser(s.Path("link"));
         return s.Path("link");
     },
     EPERM},
    {"ALinkInAFolderOfAnotherUser", true,
     [](const TSandbox& s) {
         GiveToOtherUser(s.MakeFolder("theirs"));
         // The link belongs to root, but the owner of "theirs" can replace it.
         Link(s.MakeFolder("private"), s.Path("theirs/link"));
         return s.Path("theirs/link");
     },
     EPERM},
    {"ALinkLoop", false,
     [](const TSandbox& s) {
         Link(s.Path("b"), s.Path("a"));
         Link(s.Path("a"), s.Path("b"));
         return s.Path("a");
     },
     ELOOP},
    {"AFile", false, [](const TSandbox& s) { return s.WriteFile("file", "x"); }, ENOTDIR},
    {"AMissingFolder", false, [](const TSandbox& s) { return s.Path("missing"); }, ENOENT},
    {"ARelativePath", false, [](const TSandbox&) { return QStringLiteral("relative"); }, EINVAL},
};

class TrustedFolder : public ::testing::TestWithParam<TTrustCase> {};

TEST_P(TrustedFolder, IsTrustedOnlyWhenNoOtherUserCanChangeThePathAndSaysWhyNot) {
    const TTrustCase& c = GetParam();
    if (c.needsRoot && !IsRoot())
        GTEST_SKIP() << "giving a file to another user needs root";
    const TSandbox sandbox;
    // Were a folder above the sandbox untrusted, the EPERM rows would pass for the wrong reason.
    ASSERT_TRUE(IsTrustedFolder(sandbox.Path())) << "the test's own sandbox must be trusted";
    const QString path = c.make(sandbox);
    EXPECT_EQ(IsTrustedFolder(path), c.error == 0) << path.toStdString();
    EXPECT_EQ(OpenTrustedFolder(path).Error(), c.error) << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, TrustedFolder, ::testing::ValuesIn(kTrustCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GetTempPathW, TakesTmpdirOnlyWhenItIsTrustedAndOtherwiseStaysInTheSandbox) {
    const TSandbox sandbox;
    // Both expected forms end in a slash, as the result of GetTempPathW must.
    const QString fallback = SystemPath(QStringLiteral("/tmp/"));
    ASSERT_FALSE(SystemRoot().isEmpty()) << "the test runs with QM_SYSROOT set";
    const QString trusted = sandbox.MakeFolder(QStringLiteral("tmp"));
    SetMode(sandbox.MakeFolder(QStringLiteral("open")), 0777);
    const QString belowOpen = sandbox.MakeFolder(QStringLiteral("open/tmp"));
    const struct {
        QByteArray tmpdir;
        QString expected;
    } cases[] = {
        {QFile::encodeName(trusted), trusted + u'/'},
        {QFile::encodeName(belowOpen), fallback},
        {"", fallback},
        {"relative/tmp", fallback},
        {"/no/such/folder", fallback},
    };
    for (const auto& c : cases) {
        const TScopedEnvironment tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(GetTempPathW(), c.expected) << "TMPDIR=" << c.tmpdir.constData();
    }
}

TEST(CreatePrivateFolder, RefusesABaseAnotherUserCanChange) {
    const TSandbox sandbox;
    const QString open = sandbox.MakeFolder(QStringLiteral("open"));
    SetMode(open, 0777);
    // The fault lies in the parent, so checking the base alone would miss it.
    const QString base = sandbox.MakeFolder(QStringLiteral("open/base"));

    const TResult<TOpenFolder> folder = CreatePrivateFolder(base, QStringLiteral("qm_"));
    EXPECT_EQ(folder.Error(), EPERM);
    // A failed result still hands out a folder object, which must not be open.
    EXPECT_FALSE(folder.Value().IsOpen());
    EXPECT_EQ(EntriesOf(base), QStringList()) << "nothing may be made there";
}

TEST(CreatePrivateFolder, IsReachedThroughItsDescriptorWhateverHappensToItsName) {
    const TSandbox sandbox;
    // With nothing masked, the 0700 checked below has to come from CreatePrivateFolder itself.
    const TScopedUmask umask(0);
    const TResult<TOpenFolder> made = CreatePrivateFolder(sandbox.Path(), QStringLiteral("qm_"));
    ASSERT_TRUE(made) << made.Error();
    const TOpenFolder& folder = made.Value();
    ASSERT_TRUE(folder.IsOpen());
    EXPECT_TRUE(folder.Path().startsWith(sandbox.Path() + QStringLiteral("qm_")));
    EXPECT_EQ(ModeOf(folder.Path()), mode_t(0700));

    // Someone swaps the folder for another of the same name.
    const QString moved = sandbox.Path(QStringLiteral("moved"));
    // An open descriptor follows the folder through a rename, while the old name becomes free for
    // the impostor.
    ASSERT_EQ(::rename(QFile::encodeName(folder.Path()).constData(),
                       QFile::encodeName(moved).constData()),
              0);
    // MakeFolder takes a name relative to the sandbox, so the sandbox's path is cut off the front.
    sandbox.MakeFolder(folder.Path().mid(sandbox.Path().size()));
    QFile file(folder.Through(QStringLiteral("written")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // A write that went by name would show the reverse: "written" in the new folder and nothing in
    // the moved one.
    EXPECT_EQ(EntriesOf(moved), QStringList{QStringLiteral("written")});
    EXPECT_EQ(EntriesOf(folder.Path()), QStringList());
}

} // namespace

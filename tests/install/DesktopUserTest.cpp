// The desktop link of the user who elevated the programs (sudo's SUDO_UID, pkexec's
// PKEXEC_UID) is written and removed with that user's own rights: it lands only where the
// user could write, and it is the user's. Changing to another user needs root.

#include "Programs.h"
#include "SetupSandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kSetup = QStringLiteral(QM_BIN_DIR "/velmora");

class DesktopUserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "acting as another user needs root";
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        user_ = nobody->pw_uid;
        group_ = nobody->pw_gid;
        ASSERT_TRUE(sandbox_.IsValid());
        QDir().mkpath(sandbox_.Root("opt"));
        QDir().mkpath(sandbox_.Menu());
        // The user reaches the desktop through the sandbox, as a user reaches a home.
        ASSERT_EQ(chmod(QFile::encodeName(sandbox_.Path("")).constData(), 0711), 0);
        if (!UserCanReach(sandbox_.Desktop()))
            GTEST_SKIP() << "the build tree lies where the user cannot reach it";
    }

    // Whether the user may pass every folder on the way to the folder.
    bool UserCanReach(const QString& folder) const {
        const QByteArray path = QFile::encodeName(folder);
        const pid_t child = fork();
        if (child == 0)
            _exit(setgroups(1, &group_) == 0 && setgid(group_) == 0 && setuid(user_) == 0 &&
                          access(path.constData(), X_OK) == 0
                      ? 0
                      : 1);
        int status = 1;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    ProgramRun Run(const QString& program) {
        QProcessEnvironment environment = sandbox_.Environment();
        environment.insert("SUDO_UID", QString::number(user_));
        environment.insert("SUDO_GID", QString::number(group_));
        return RunProgram(program, {"/VERYSILENT"}, environment);
    }

    void GiveDesktopTo(uid_t owner) {
        ASSERT_EQ(chown(QFile::encodeName(sandbox_.Desktop()).constData(), owner, group_), 0);
        ASSERT_EQ(chmod(QFile::encodeName(sandbox_.Desktop()).constData(), 0755), 0);
    }

    uid_t OwnerOf(const QString& path) const {
        struct stat status {};
        return lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_uid : -1;
    }

    SetupSandbox sandbox_;
    uid_t user_ = 0;
    gid_t group_ = 0;
};

TEST_F(DesktopUserTest, TheLinkIsTheUsersAndGoesWithTheUsersRights) {
    GiveDesktopTo(user_);
    const ProgramRun installed = Run(kSetup);
    ASSERT_EQ(installed.Status(), 0) << installed.standardError.toStdString();
    EXPECT_EQ(OwnerOf(sandbox_.DesktopLink()), user_);
    EXPECT_EQ(OwnerOf(sandbox_.InstallFolder() + "velmora.exe"), 0u) << "the rest is root's";

    const ProgramRun removed = Run(sandbox_.InstallFolder() + "Uninstaller.exe");
    EXPECT_EQ(removed.Status(), 0) << removed.standardError.toStdString();
    EXPECT_FALSE(QFileInfo::exists(sandbox_.DesktopLink()));
}

TEST_F(DesktopUserTest, AFolderTheUserCannotWriteTakesNoLink) {
    // As a user-dirs.dirs naming /etc/xdg/autostart would make it the user's desktop.
    GiveDesktopTo(0);
    const ProgramRun installed = Run(kSetup);
    EXPECT_EQ(installed.Status(), 4);
    EXPECT_TRUE(installed.standardError.contains(sandbox_.DesktopLink()))
        << installed.standardError.toStdString();
    EXPECT_TRUE(QDir(sandbox_.Desktop()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder())) << "the install is taken back";
}

TEST_F(DesktopUserTest, ALinkTheUserCannotRemoveStaysAndIsNamed) {
    GiveDesktopTo(user_);
    ASSERT_EQ(Run(kSetup).Status(), 0);
    GiveDesktopTo(0);
    const ProgramRun removed = Run(sandbox_.InstallFolder() + "Uninstaller.exe");
    EXPECT_EQ(removed.Status(), 3);
    EXPECT_TRUE(removed.standardError.contains(sandbox_.DesktopLink()))
        << removed.standardError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(sandbox_.DesktopLink()));
    EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder() + "velmora.exe"));
}

} // namespace

// Where the uninstaller's launcher puts its working copy when the temporary folder cannot
// take it: a temporary folder mounted noexec, or full. Mounting needs root.

#include "Mounts.h"
#include "Programs.h"
#include "SetupSandbox.h"

#include "Registry.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSetup = QStringLiteral(QM_BIN_DIR "/velmora");

TEST(LauncherTest, ACopyTheTemporaryFolderCannotRunGoesToAPlaceOfRootsThatCan) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    struct Case {
        const char* what;
        const char* options;
        unsigned long flags;
    };
    // The first case lets the copy be written but not executed. The second allows execution but
    // offers only 16 KiB, so writing is what fails.
    const Case cases[] = {
        {"mounted noexec", "mode=1777", MS_NOEXEC},
        {"full", "mode=1777,size=16k", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own sandbox, because the uninstall removes the product that the case
        // installed.
        SetupSandbox sandbox;
        ASSERT_TRUE(sandbox.IsValid());
        QDir().mkpath(sandbox.Root("opt"));
        QDir().mkpath(sandbox.Menu());
        const QString varTmp = sandbox.MakeFolder("root/var/tmp");
        // The mode is set with chmod because the umask would mask bits given at creation; 01777 is
        // what a shared temporary folder normally has.
        ASSERT_EQ(chmod(QFile::encodeName(varTmp).constData(), 01777), 0);
        ASSERT_EQ(RunProgram(kSetup, {"/VERYSILENT"}, sandbox.Environment()).Status(), 0);

        // Mounted only after the install, so the setup program still ran with the ordinary folder.
        // Declared after the sandbox, it is destroyed before it.
        const TScopedTmpfsWith temp(sandbox.Temp(), c.options, c.flags);
        ASSERT_TRUE(temp.IsMounted());
        const ProgramRun removed = RunProgram(sandbox.InstallFolder() + "Uninstaller.exe",
                                              {"/VERYSILENT"}, sandbox.Environment());
        EXPECT_EQ(removed.Status(), 0) << removed.standardError.toStdString();
        EXPECT_FALSE(QFileInfo::exists(sandbox.InstallFolder()));
        EXPECT_TRUE(QDir(varTmp).isEmpty()) << "the copy and its folder went";
        // The mount is still in place here, so this looks inside the tmpfs: a partly written copy
        // must be gone too.
        EXPECT_TRUE(QDir(sandbox.Temp()).isEmpty());
    }
}

} // namespace

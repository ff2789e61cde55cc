// The distributable's first run where the user is: dist/velmora, copied into clean Debian
// roots (minbase and the libraries every desktop has, made by scripts/clean-root.sh),
// installs silently, and the installed uninstaller's working copy removes it again; its
// wizard, started inside a root on an X server outside it, draws its Chinese texts with
// glyphs, as a rendering on a machine with the font does.

#include "Descendants.h"
#include "Polling.h"
#include "Registry.h"
#include "X11Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The test programs take the distributable, the helper scripts and the screenshot folder from
// macros set when they are built, so an installed copy elsewhere on the machine is not picked up.
const QString kDist = QStringLiteral(QM_SOURCE_DIR "/dist/velmora");
const QString kInRoot = QStringLiteral(QM_SOURCE_DIR "/tests/dist/in-root.sh");
const QString kCleanRoot = QStringLiteral(QM_SOURCE_DIR "/scripts/clean-root.sh");
const QString kShots = QStringLiteral(QM_BIN_DIR "/../tests/window-shots/");
// Looked up twice in the root's registry file: after the installation for its InstallLocation,
// after the removal to see that the key is gone.
const QString kRecordKey =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                   "{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1");
const QString kSetupTitle = QStringLiteral("Veilkeep - 安装程序");
const QSize kSetupSize(618, 399);
// The link "自定义安装" on the welcome page (which lies at 30, 40), with a margin.
const QRect kCustomLink(30 + 376 - 2, 40 + 260 - 2, 74, 21);

// One clean root to test in. The name goes into test and screenshot names, the codename is the
// only argument scripts/clean-root.sh gets.
struct Suite {
    const char* name;
    const char* codename;
};

// The status is the exit code after a normal exit and -1 otherwise, so comparing it with 0 also
// catches a crash or a timeout.
struct Outcome {
    int status = -1;
    QString errorText;
};

// The caller owns the process because only standard error is taken here: its standard output stays
// in the object, to be read after the return. The limit is 180,000 ms, three minutes; a program
// that cannot be started also gives -1.
Outcome RunToEnd(QProcess& process, const QString& program, const QStringList& arguments) {
    process.start(program, arguments);
    if (!process.waitForFinished(180000))
        return {-1, QStringLiteral("did not end in time")};
    // After a crash the exit code has no meaning, so it is replaced by -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// The average difference per colour channel between two pictures of the same size.
double MeanDifference(const QImage& a, const QImage& b) {
    // The loops run over the size of a, so b must be at least as large.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    // Three channels per pixel: a cut of 74 by 21 pixels has 1,554 pixels and 4,662 values, and if
    // a tenth of them differ by 255 the result is 25.5. An empty picture would divide zero by
    // zero, so the sizes are asserted before the call.
    return sum / (3.0 * a.width() * a.height());
}

class DistTest : public ::testing::TestWithParam<Suite> {
  protected:
    void SetUp() override {
        // A skip in SetUp leaves out the test body, but TearDown still runs.
        if (geteuid() != 0)
            GTEST_SKIP() << "making a system root and entering it needs root";
        if (!QFileInfo::exists(kDist))
            GTEST_SKIP() << "no dist/velmora: scripts/dist.sh makes it";
        ASSERT_TRUE(dir_.isValid());
        QProcess maker;
        const Outcome made = RunToEnd(maker, kCleanRoot, {QLatin1String(GetParam().codename)});
        ASSERT_EQ(made.status, 0) << made.errorText.toStdString();
        // The script prints the tarball's path on standard output; trimming takes off the line
        // end, which would otherwise become part of the file name given to tar.
        const QString tarball = QString::fromLocal8Bit(maker.readAllStandardOutput()).trimmed();
        root_ = dir_.filePath(QStringLiteral("root"));
        ASSERT_TRUE(QDir().mkpath(root_));
        QProcess tar;
        // The pattern matches what lies below ./dev but not the folder itself, so no device files
        // are unpacked.
        const Outcome unpacked = RunToEnd(tar, QStringLiteral("tar"),
                                          {"-xf", tarball, "-C", root_, "--exclude=./dev/*"});
        ASSERT_EQ(unpacked.status, 0) << unpacked.errorText.toStdString();
        // The desktop folder a user's session has.
        ASSERT_TRUE(QDir().mkpath(In("/root/Desktop")));
        ASSERT_TRUE(QFile::copy(kDist, In("/velmora")));
        // Qt's flags use one hexadecimal digit each for owner, user, group and others, so 0x7755
        // is the file mode 0755.
        ASSERT_TRUE(QFile::setPermissions(In("/velmora"), QFile::Permissions(0x7755)));
    }

    void TearDown() override {
        // TearDown comes before the fixture's members are destroyed, so this check is made while
        // the root folder still exists.
        EXPECT_EQ(descendants_.EndAll(), 0) << "a process in the root was still running";
    }

    // The path is simply appended, so it must begin with a slash. The same string without the
    // prefix is what a program inside the root uses.
    QString In(const QString& path) const { return root_ + path; }

    // Runs the program inside the root and waits for it to end.
    Outcome RunInRoot(const QStringList& command, const QString& display = {}) {
        // Without a display the program gets no DISPLAY at all, so a silent installation that
        // tried to open a window could not reach the desktop of whoever runs the tests.
        QProcess process;
        process.setProcessEnvironment(Environment(display));
        return RunToEnd(process, kInRoot, QStringList{root_} + command);
    }

    // Starts from the caller's environment but drops the display and the Qt platform choice, since
    // an inherited "offscreen", for example, would keep the windows off the test's X server.
    static QProcessEnvironment Environment(const QString& display) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), display);
        return environment;
    }

    // lstat does not follow links, so a symbolic link to a good program fails the regular file
    // check. The mask 07777 includes the set-user-ID, set-group-ID and sticky bits: a mode of
    // 04755 is refused too.
    void ExpectRootOwnedProgram(const QString& path) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(In(path)).constData(), &st), 0) << path.toStdString();
        EXPECT_TRUE(S_ISREG(st.st_mode)) << path.toStdString();
        EXPECT_EQ(st.st_uid, 0u) << path.toStdString();
        EXPECT_EQ(st.st_mode & 07777, 0755u) << path.toStdString();
    }

    // Saves the picture under a name such as dist-Debian12-welcome.png and reads it back, so the
    // file kept for a person to look at is the one compared. A failed screenshot gives a null
    // image.
    QImage Shot(const TX11Session& session, const QString& window, const QString& name) {
        QDir().mkpath(kShots);
        const QString path = kShots + QStringLiteral("dist-%1-%2.png").arg(GetParam().name, name);
        EXPECT_TRUE(session.Screenshot(window, path)) << path.toStdString();
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    }

    // Declared first and so destroyed last: the folder with the root in it outlives descendants_.
    QTemporaryDir dir_;
    QString root_;
    TDescendants descendants_;
};

TEST_P(DistTest, InstallsSilentlyAndTheInstalledUninstallerRemovesItAgain) {
    const Outcome install = RunInRoot({"/velmora", "/VERYSILENT"});
    ASSERT_EQ(install.status, 0) << install.errorText.toStdString();

    // The closing slash matters: file names are appended directly, and the recorded
    // InstallLocation must equal this string exactly.
    const QString folder = QStringLiteral("/opt/Veilkeep/");
    for (const char* name : {"velmora.exe", "velmorasvr.exe", "Setup.dat", "Uninstaller.exe"})
        EXPECT_TRUE(QFileInfo::exists(In(folder + QLatin1String(name)))) << name;
    // Unpacked against the setup program's own bytes, the uninstaller is the built one.
    QFile installed(In(folder + "Uninstaller.exe"));
    QFile built(QStringLiteral(QM_SOURCE_DIR "/build-dist/bin/Uninstaller"));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly) && built.open(QIODevice::ReadOnly));
    EXPECT_TRUE(installed.readAll() == built.readAll()) << "the installed uninstaller differs";
    const QString group = QStringLiteral("/usr/local/share/applications/Veilkeep/");
    // A missing file has size 0, so these lines check existence and content together.
    EXPECT_TRUE(QFile(In(group + "Veilkeep.desktop")).size() > 0);
    EXPECT_TRUE(QFile(In(group + "卸载 Veilkeep.desktop")).size() > 0);
    EXPECT_TRUE(QFile(In("/root/Desktop/Veilkeep.desktop")).size() > 0);
    const QString icon = QStringLiteral("/usr/local/share/icons/hicolor/256x256/apps/velmora.png");
    EXPECT_FALSE(QImage(In(icon)).isNull());
    ExpectRootOwnedProgram(QStringLiteral("/usr/local/libexec/qm/regsvr32.exe"));
    ExpectRootOwnedProgram(QStringLiteral("/usr/local/libexec/qm/qmbatch"));
    {
        // The block closes this store before the uninstaller works on the same registry file; a
        // new one is opened for the check at the end.
        RegistryStore record(In("/var/lib/qm/registry.db"));
        const std::optional<RegistryValue> location =
            record.Value(kRecordKey, QStringLiteral("InstallLocation"));
        ASSERT_TRUE(location.has_value());
        EXPECT_EQ(location->text, folder);
    }

    TX11Session session;
    ASSERT_TRUE(session.IsValid()) << session.Error().toStdString();
    // The X server runs until the test body ends, so WaitForAll below could not succeed if it
    // counted as a descendant to wait for.
    descendants_.Ignore(session.ServerPid());
    // The launcher must end by itself while the working copy goes on. The windows are listed once,
    // without waiting, so the window has to be there by the time the launcher returns.
    const Outcome launcher = RunInRoot({folder + "Uninstaller.exe"}, session.Display());
    ASSERT_EQ(launcher.status, 0) << launcher.errorText.toStdString();
    const QStringList windows = session.Windows(QStringLiteral("Veilkeep"));
    ASSERT_FALSE(windows.isEmpty()) << "the working copy shows no window";
    const QString window = windows.first();
    Shot(session, window, QStringLiteral("uninstaller"));
    ASSERT_TRUE(session.Click(window, {164 + 47, 300 + 17})); // OK
    ASSERT_TRUE(WaitUntil([&] { return !QFileInfo::exists(In(folder)); }, 60000))
        << "the install folder is still there";
    // The finish button shows once the last file is gone; a click before lands beside it.
    EXPECT_TRUE(WaitUntil(
        [&] {
            // The click's result is ignored because the window may already have closed. Each round
            // clicks and then gives the window a second to go, so a click that came too early is
            // repeated until the 30 seconds are over.
            session.Click(window, {228 + 81, 280 + 40});
            return session.WaitUntilGone(window, 1000);
        },
        30000))
        << "the finish button did not close the window";
    // A closed window does not mean that the removal is finished, so the checks below wait until
    // the remaining processes have ended.
    ASSERT_TRUE(descendants_.WaitForAll(30000)) << "the working copy or its script never ended";

    EXPECT_FALSE(QFileInfo::exists(In(group)));
    EXPECT_FALSE(QFileInfo::exists(In("/root/Desktop/Veilkeep.desktop")));
    EXPECT_FALSE(QFileInfo::exists(In(icon)));
    RegistryStore record(In("/var/lib/qm/registry.db"));
    EXPECT_FALSE(record.KeyExists(kRecordKey));
}

TEST_P(DistTest, WizardDrawsItsChineseTextsWithGlyphs) {
    TX11Session session;
    ASSERT_TRUE(session.IsValid()) << session.Error().toStdString();
    descendants_.Ignore(session.ServerPid());

    // Started directly and not with RunInRoot, which would wait for the wizard to end while it
    // waits for a user.
    QProcess inRoot;
    inRoot.setProcessEnvironment(Environment(session.Display()));
    inRoot.start(kInRoot, {root_, "/velmora"});
    const QString shown = session.FindWindow(kSetupTitle, kSetupSize, 60000);
    // The process is ended before its error output is read, so that the failure message holds what
    // it wrote up to then.
    if (shown.isEmpty()) {
        inRoot.kill();
        inRoot.waitForFinished(10000);
        FAIL() << "the wizard did not show: " << inRoot.readAllStandardError().toStdString();
    }
    // The cut begins at 404, 298 and is 74 by 21 pixels, which lies inside the 618 by 399 window.
    const QImage seen = Shot(session, shown, QStringLiteral("welcome")).copy(kCustomLink);

    // The same program on this machine, which has the font, in a sandbox of its own.
    QProcess host;
    QProcessEnvironment environment = Environment(session.Display());
    // Both folders lie in dir_, so what this run leaves there is removed with the fixture.
    environment.insert(QStringLiteral("QM_SYSROOT"), dir_.filePath(QStringLiteral("sandbox")));
    environment.insert(QStringLiteral("TMPDIR"), dir_.filePath(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    QDir().mkpath(dir_.filePath(QStringLiteral("tmp")));
    host.setProcessEnvironment(environment);
    host.start(kDist, {});
    // Both wizards are on one X server with the same title, so the first window has to be excluded
    // or it would be compared with itself.
    const QString reference = session.FindOtherWindow(kSetupTitle, {shown}, 60000);
    ASSERT_FALSE(reference.isEmpty()) << "the wizard did not show on this machine";
    const QImage expected = Shot(session, reference, QStringLiteral("reference")).copy(kCustomLink);

    // Neither wizard ends without a user, and one left running would be reported in TearDown. Both
    // are killed before either is waited for.
    inRoot.kill();
    host.kill();
    inRoot.waitForFinished(10000);
    host.waitForFinished(10000);
    // A failed screenshot shows up here as an empty cut, before the pixels are compared.
    ASSERT_EQ(seen.size(), kCustomLink.size());
    ASSERT_EQ(expected.size(), kCustomLink.size());
    const QImage background(expected.size(), QImage::Format_RGB32);
    QImage plain = background;
    // The corner pixel lies in the margin around the link, so it gives the page's background
    // colour.
    plain.fill(expected.pixel(0, 0));
    // Without this, two pictures that both lack the text would agree and the next check would
    // pass.
    EXPECT_GT(MeanDifference(expected, plain), 5.0) << "the reference shows no text";
    EXPECT_LT(MeanDifference(seen, expected), 6.0)
        << "\"自定义安装\" is not drawn as with the font: see " << kShots.toStdString();
}

// The check that keeps the distributable's programs to what glibc 2.31 offers: it passes
// them and refuses a program built on this machine against its newer C library.
TEST(GlibcCheck, PassesTheDistributableAndRefusesAProgramBuiltForANewerGlibc) {
    // A plain test outside the fixture: it enters no root and so also runs for an ordinary user.
    if (!QFileInfo::exists(kDist))
        GTEST_SKIP() << "no dist/velmora: scripts/dist.sh makes it";
    const QString check = QStringLiteral(QM_SOURCE_DIR "/scripts/check-glibc.sh");
    QProcess dist;
    const Outcome passed = RunToEnd(dist, check, {"2.31", kDist});
    EXPECT_EQ(passed.status, 0) << passed.errorText.toStdString();
    EXPECT_TRUE(dist.readAllStandardOutput().contains("the newest of version 2."));

    QProcess host;
    const Outcome refused = RunToEnd(host, check, {"2.31", QStringLiteral(QM_BIN_DIR "/qmbatch")});
    // The exact status and the text together tell a refusal from a script that failed to run.
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.errorText.contains("needs more than glibc 2.31"))
        << refused.errorText.toStdString();
}

// The last argument makes the names readable, as in
// CleanRoots/DistTest.WizardDrawsItsChineseTextsWithGlyphs/Debian12. GoogleTest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(CleanRoots, DistTest,
                         ::testing::Values(Suite{"Debian11", "bullseye"},
                                           Suite{"Debian12", "bookworm"},
                                           Suite{"Debian13", "trixie"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

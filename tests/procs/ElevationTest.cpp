/*
 * Tests how a program gains administrator rights through pkexec, from the bare decision to a real
 * process. Two tests call the decision and the argument builder directly with made-up input. The
 * fixture's tests start a probe program as an ordinary user, with a PATH that leads to a fake
 * pkexec or to none. The fake writes down its arguments and exits with a chosen status without
 * running anything, so the record, the probe's status and its output together show which way the
 * probe went.
 */
#include "Sandbox.h"
#include "ScriptRecorder.h"

#include "Elevation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

namespace {

struct DecisionCase {
    bool sandboxed;
    bool runningAsRoot;
    bool pkexecUsable;
    ElevationStep expected;
};

TEST(DecideElevation, AsksOnlyOutsideASandboxWithoutRoot) {
    // The rows go by precedence: a sandbox settles it whatever the other two say, then root does,
    // and pkexec matters only when both are false. The last two rows differ in pkexecUsable alone.
    const DecisionCase cases[] = {
        {true, false, false, ElevationStep::GoOn},
        {true, true, true, ElevationStep::GoOn},
        {false, true, false, ElevationStep::GoOn},
        {false, false, true, ElevationStep::RunThroughPkexec},
        {false, false, false, ElevationStep::CannotElevate},
    };
    for (const DecisionCase& c : cases) {
        EXPECT_EQ(DecideElevation(c.sandboxed, c.runningAsRoot, c.pkexecUsable), c.expected)
            << "sandboxed " << c.sandboxed << ", root " << c.runningAsRoot << ", pkexec usable "
            << c.pkexecUsable;
    }
}

// pkexec starts its program with a minimal environment, so the display variables travel as
// NAME=value arguments to env, ahead of the program and its own arguments.
TEST(PkexecArguments, HandsOnTheDisplayVariablesAndNothingElse) {
    TEnteredSandbox sandbox;
    sandbox.MakeFolder(QStringLiteral("home"));
    const QString home = sandbox.Path(QStringLiteral("home"));
    // The temporary QFile closes at the end of the statement and leaves an empty file, which is
    // enough for the fallback from HOME to find.
    QFile(home + QStringLiteral("/.Xauthority")).open(QIODevice::WriteOnly);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":7"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/1000"));
    // LD_PRELOAD and HOME are here to be left out: neither may show up in the expected lists,
    // though HOME is used to find the authority file.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("/tmp/evil.so"));
    environment.insert(QStringLiteral("HOME"), home);
    const QStringList arguments{QStringLiteral("/VERYSILENT"), QStringLiteral("a b")};

    // With XAUTHORITY unset, its value is derived from HOME and comes after the variables taken
    // from the environment. "a b" has to stay one argument.
    EXPECT_EQ(PkexecArguments(QStringLiteral("/usr/bin/env"), QStringLiteral("/opt/x/velmora"),
                              arguments, environment),
              QStringList({QStringLiteral("/usr/bin/env"), QStringLiteral("DISPLAY=:7"),
                           QStringLiteral("XDG_RUNTIME_DIR=/run/user/1000"),
                           QStringLiteral("XAUTHORITY=") + home + QStringLiteral("/.Xauthority"),
                           QStringLiteral("/opt/x/velmora"), QStringLiteral("/VERYSILENT"),
                           QStringLiteral("a b")}));

    // A value that is set wins over the file in HOME, which still exists. It now stands between
    // DISPLAY and XDG_RUNTIME_DIR, and the list comparison holds the order to that.
    environment.insert(QStringLiteral("XAUTHORITY"), QStringLiteral("/run/user/1000/xauth"));
    EXPECT_EQ(PkexecArguments(QStringLiteral("/usr/bin/env"), QStringLiteral("/opt/x/velmora"), {},
                              environment),
              QStringList({QStringLiteral("/usr/bin/env"), QStringLiteral("DISPLAY=:7"),
                           QStringLiteral("XAUTHORITY=/run/user/1000/xauth"),
                           QStringLiteral("XDG_RUNTIME_DIR=/run/user/1000"),
                           QStringLiteral("/opt/x/velmora")}));
}

struct ProbeRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs the probe's elevation step as an ordinary user, outside any sandbox.
class EnsureAdministratorTest : public ::testing::Test {
  protected:
    // Lays out three folders: bin for the fake pkexec, envonly for a PATH without any pkexec, and
    // out for the record.
    void SetUp() override {
        for (const char* folder : {"bin", "envonly", "out"})
            sandbox_.MakeFolder(QLatin1String(folder));
        // The unprivileged probe must reach its fake pkexec and write its record.
        for (const QString& folder :
             {sandbox_.Path(QString()), sandbox_.Path(QStringLiteral("bin")),
              sandbox_.Path(QStringLiteral("envonly"))})
            QFile::setPermissions(folder, QFile::Permissions(0x7755));
        // The probe may run under another user id than the test, so the folder for the record has
        // to be writable by all.
        QFile::setPermissions(sandbox_.Path(QStringLiteral("out")), QFile::Permissions(0x7777));
        // With env present here, pkexec is the one of the two programs that this PATH lacks.
        ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/env"),
                                sandbox_.Path(QStringLiteral("envonly/env"))));
    }

    // The script prints one "arg:" line per argument, so "x y" stays on a single line, and then
    // exits with the given status. Its output replaces an earlier record.
    void WriteFakePkexec(int exitStatus) const {
        ASSERT_TRUE(WriteScript(sandbox_.Path(QStringLiteral("bin/pkexec")),
                                QStringLiteral("printf 'arg:%s\\n' \"$@\" > %1\nexit %2\n")
                                    .arg(ShellQuoted(Record()))
                                    .arg(exitStatus)));
    }
    QString Record() const { return sandbox_.Path(QStringLiteral("out/pkexec-record")); }

    ProbeRun RunProbe(const QString& path, bool sandboxed) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), path);
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":7"));
        // Without these two there is no authority file to hand on, so no XAUTHORITY entry joins
        // the expected arguments.
        environment.remove(QStringLiteral("XAUTHORITY"));
        environment.remove(QStringLiteral("HOME"));
        // QM_SYSROOT is what marks a sandbox for the probe. Taking it out of the inherited
        // environment puts the probe outside one.
        if (!sandboxed)
            environment.remove(QStringLiteral("QM_SYSROOT"));
        process.setProcessEnvironment(environment);
        // A test run by an ordinary user has no rights to drop. As root, the child drops them
        // between fork and exec, while the test process keeps its own.
        if (geteuid() == 0) {
            process.setChildProcessModifier([] {
                // The user id goes last, because after setuid the process may no longer change its
                // groups. _exit ends the child without running the clean-up copied from the
                // parent, and 99 lets a test recognise this failure.
                if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                    _exit(99);
            });
        }
        process.start(QStringLiteral(PROCS_PROBE),
                      {QStringLiteral("elevate"), QStringLiteral("x y")});
        process.waitForFinished(-1);
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }
    // bin stands first so that the fake is found before a pkexec installed on the machine, while
    // env still comes from the system folders.
    QString PathWithFakePkexec() const {
        return sandbox_.Path(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin");
    }

    TEnteredSandbox sandbox_;
};

// The status 5 is chosen by the fake alone, so seeing it from the probe shows that it was passed
// on.
TEST_F(EnsureAdministratorTest, RunsTheProgramAgainThroughPkexecAndPassesOnItsStatus) {
    WriteFakePkexec(5);
    const ProbeRun run = RunProbe(PathWithFakePkexec(), false);
    ASSERT_NE(run.exitCode, 99) << "could not become an ordinary user";
    EXPECT_EQ(run.exitCode, 5) << run.errors.toStdString();
    // The fake never starts the program again, so "going on" in the output could only come from
    // the unprivileged probe itself.
    EXPECT_FALSE(run.output.contains(QLatin1String("going on")))
        << "the unprivileged program went on";
    const auto record = ReadRecord(Record());
    ASSERT_TRUE(record) << "pkexec was not run";
    // The probe hands on its own path with links resolved, hence the canonical path in the
    // expected list.
    EXPECT_EQ(record->arguments,
              QStringList({QStringLiteral("/usr/bin/env"), QStringLiteral("DISPLAY=:7"),
                           QFileInfo(QStringLiteral(PROCS_PROBE)).canonicalFilePath(),
                           QStringLiteral("elevate"), QStringLiteral("x y")}))
        << "seen " << record->arguments.join(u'|').toStdString();
}

TEST_F(EnsureAdministratorTest, RefusalAndMissingPkexecAreReportedWithStatusOne) {
    // 126: the request was dismissed; 127: refused, or pkexec could not run the program.
    for (int pkexecStatus : {126, 127}) {
        // Each pass writes the script anew with the next status. Both 126 and 127 have to come out
        // as 1 with the same message, not be passed on as 5 was.
        WriteFakePkexec(pkexecStatus);
        const ProbeRun refused = RunProbe(PathWithFakePkexec(), false);
        EXPECT_EQ(refused.exitCode, 1) << "pkexec status " << pkexecStatus;
        EXPECT_TRUE(refused.errors.contains(QStringLiteral("没有获得授权")))
            << refused.errors.toStdString();
    }

    // A missing pkexec also gives 1, so the error text is what tells it from a refusal.
    const ProbeRun missing = RunProbe(sandbox_.Path(QStringLiteral("envonly")), false);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.errors.contains(QStringLiteral("无法请求权限")))
        << missing.errors.toStdString();
    EXPECT_FALSE(missing.output.contains(QLatin1String("going on")));
}

// The fake is in reach and would exit with 0, so the status alone proves nothing. The probe's
// "going on" and the absent record show that it carried on by itself.
TEST_F(EnsureAdministratorTest, ASandboxNeedsNoRights) {
    WriteFakePkexec(0);
    const ProbeRun run = RunProbe(PathWithFakePkexec(), true);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains(QLatin1String("going on"))) << run.errors.toStdString();
    EXPECT_FALSE(QFile::exists(Record())) << "pkexec was run in a sandbox";
}

} // namespace

/*
 * Checks how command lines are split, where programs are looked up, and how processes are started,
 * waited for and reported as failed. Most tests work in a sandbox whose tools folder holds shell
 * scripts written on the spot. A recorder script writes down how it was started, and the test
 * reads that record afterwards. A program started by ShellExecuteW or CreateProcessW runs on its
 * own, so those tests wait for the record first, while RunAndWait must have it ready on return.
 * The handle tests use a script that runs until the test creates a file.
 */
#include "Sandbox.h"
#include "ScriptRecorder.h"

#include "Process.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

namespace {

QString Joined(const QStringList& list) {
    // The bars make empty arguments and inner blanks visible in a failure message: a, an empty one
    // and b read [a||b].
    return u'[' + list.join(QStringLiteral("|")) + u']';
}

struct SplitCase {
    const char* behaviour;
    QString text;
    QStringList expected;
};

TEST(SplitCommandLine, FollowsTheWindowsArgumentRules) {
    // In the backslash case the text a\"b c" keeps its backslash, and the quote after it opens a
    // run that holds the blank, so the single argument is a\b c. The literal with \x01 is cut in
    // two because the d would otherwise be read as another hex digit. A null QString equals an
    // empty one, so QString() can stand for the empty argument.
    const SplitCase cases[] = {
        {"blanks separate, runs of them count once",
         QStringLiteral("  a b   c  "),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"control characters separate like blanks",
         QStringLiteral("a\tb\nc\x01"
                        "d"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {"a quoted run keeps its blanks and drops its quotes",
         QStringLiteral("\"/opt/My App/\" x"),
         {QStringLiteral("/opt/My App/"), QStringLiteral("x")}},
        {"a trailing backslash before the closing quote stays",
         QStringLiteral("\"C:\\Program Files\\Veilkeep\\\""),
         {QStringLiteral("C:\\Program Files\\Veilkeep\\")}},
        {"quotes inside a word join it to the quoted run",
         QStringLiteral("/s /u\"/x y/z.dll\""),
         {QStringLiteral("/s"), QStringLiteral("/u/x y/z.dll")}},
        {"a backslash does not escape a quote",
         QStringLiteral("a\\\"b c\""),
         {QStringLiteral("a\\b c")}},
        {"empty quotes are an empty argument",
         QStringLiteral("a \"\" b"),
         {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"an unclosed quote runs to the end",
         QStringLiteral("x \"a b"),
         {QStringLiteral("x"), QStringLiteral("a b")}},
        {"non-ASCII and DEL are ordinary characters",
         QStringLiteral("卸载\x7f"
                        "x"),
         {QStringLiteral("卸载\x7f"
                         "x")}},
        {"an empty text has no arguments", QString(), {}},
    };
    for (const SplitCase& c : cases) {
        const QStringList seen = SplitCommandLine(c.text);
        EXPECT_EQ(seen, c.expected)
            << c.behaviour << ": expected " << Joined(c.expected).toStdString() << ", seen "
            << Joined(seen).toStdString();
    }
}

// Runs the probe program from `folder` and returns what its program lookup finds.
QString LookUpFrom(const QString& probe, const QString& name, const QString& path) {
    // The lookup depends on the folder of the running program, so it has to happen in the copied
    // probe and not in the test itself. Only PATH is replaced; the rest of the environment is
    // inherited.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), path);
    process.setProcessEnvironment(environment);
    process.start(probe, {QStringLiteral("lookup"), name});
    // The text in angle brackets equals none of the expected paths, so a failed probe fails the
    // caller's comparison and shows its error output there.
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return QStringLiteral("<probe failed: %1>")
            .arg(QString::fromLocal8Bit(process.readAllStandardError()));
    // The probe ends its answer with a newline. When nothing was found, only that newline is
    // printed, and trimming leaves an empty string.
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

TEST(ProgramLookup, BareNameIsLookedForInOwnFolderThenToolsFolderThenPath) {
    TEnteredSandbox sandbox;
    sandbox.MakeFolder(QStringLiteral("own"));
    sandbox.MakeFolder(QStringLiteral("path"));
    const QString probe = sandbox.Path(QStringLiteral("own/procs_probe"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PROCS_PROBE), probe));
    const QString own = sandbox.Path(QStringLiteral("own/qmtool"));
    const QString tools = QDir(sandbox.ToolsFolder()).filePath(QStringLiteral("qmtool"));
    const QString onPath = sandbox.Path(QStringLiteral("path/qmtool"));
    // All three places hold the program at first. Each step below puts one out of play, so the
    // next place in the order has to answer.
    for (const QString& file : {own, tools, onPath})
        ASSERT_TRUE(WriteScript(file, QStringLiteral("exit 0\n")));
    const QString path = sandbox.Path(QStringLiteral("path")) + QStringLiteral(":/usr/bin:/bin");

    EXPECT_EQ(LookUpFrom(probe, QStringLiteral("qmtool"), path), own);
    // The file stays where it is and only loses its execute permission, so the lookup has to pass
    // over it and go on.
    ASSERT_TRUE(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(LookUpFrom(probe, QStringLiteral("qmtool"), path), tools)
        << "a file that is not executable does not count";
    ASSERT_TRUE(QFile::remove(tools));
    EXPECT_EQ(LookUpFrom(probe, QStringLiteral("qmtool"), path), onPath);
    ASSERT_TRUE(QFile::remove(onPath));
    EXPECT_EQ(LookUpFrom(probe, QStringLiteral("qmtool"), path), QString());
}

TEST(ProgramLookup, PathWithSlashIsTakenAsItIs) {
    TEnteredSandbox sandbox;
    const QString tool = QDir(sandbox.ToolsFolder()).filePath(QStringLiteral("qmtool"));
    // The same name exists in the tools folder, so a fallback from the missing path would return
    // this file instead of an empty string.
    ASSERT_TRUE(WriteScript(tool, QStringLiteral("exit 0\n")));
    const QString elsewhere = sandbox.Path(QStringLiteral("qmtool"));
    EXPECT_EQ(FindProgram(elsewhere), QString())
        << "a missing path must not fall back to the lookup";
    ASSERT_TRUE(WriteScript(elsewhere, QStringLiteral("exit 0\n")));
    EXPECT_EQ(FindProgram(elsewhere), elsewhere);
    EXPECT_EQ(FindProgram(QStringLiteral("qmtool")), tool);
}

// Puts a recorder into the tools folder as qmrecord, so that tests can start it by bare name or by
// its full path. A test that starts it more than once has to remove the record in between, or it
// would read the earlier one.
class ShellExecuteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        recorder_ = QDir(sandbox_.ToolsFolder()).filePath(QStringLiteral("qmrecord"));
        ASSERT_TRUE(WriteRecorder(recorder_, Record()));
    }
    QString Record() const { return sandbox_.Path(QStringLiteral("record")); }

    TEnteredSandbox sandbox_;
    QString recorder_;
};

TEST_F(ShellExecuteTest, StartsLookedUpProgramHiddenWithSplitParameters) {
    const int result = ShellExecuteW(QStringLiteral("open"), QStringLiteral("qmrecord"),
                                     QStringLiteral("/s /u\"/x y/z.dll\""), QString(), SW_HIDE);
    // By the convention of ShellExecute, results above 32 mean success and the others are error
    // codes.
    EXPECT_GT(result, 32);
    const auto record = WaitForRecord(Record());
    ASSERT_TRUE(record) << "the program never ran";
    EXPECT_EQ(record->arguments,
              QStringList({QStringLiteral("/s"), QStringLiteral("/u/x y/z.dll")}))
        << "seen " << Joined(record->arguments).toStdString();
    EXPECT_EQ(record->standardOutput, QStringLiteral("/dev/null"));
    // The caller got no handle here, so the ended child must be collected without its help.
    EXPECT_TRUE(WaitUntilProcessGone(record->pid)) << "the ended child was not reaped";
}

TEST_F(ShellExecuteTest, ShownProgramKeepsStreamsAndRunsInTheGivenFolder) {
    sandbox_.MakeFolder(QStringLiteral("work"));
    const QString work = sandbox_.Path(QStringLiteral("work"));
    EXPECT_GT(ShellExecuteW(QString(), recorder_, QString(), work, SW_SHOWNORMAL), 32);
    const auto record = WaitForRecord(Record());
    ASSERT_TRUE(record) << "the program never ran";
    EXPECT_TRUE(record->arguments.isEmpty()) << "seen " << Joined(record->arguments).toStdString();
    EXPECT_NE(record->standardOutput, QStringLiteral("/dev/null"));
    // Both sides are resolved, since the temporary folder may itself be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(record->currentFolder).canonicalPath(), QDir(work).canonicalPath());
}

// A descriptor the parent left inheritable (no close-on-exec) must not reach the child,
// whether the C library closes the inherited ones itself (glibc 2.34 on) or not.
TEST_F(ShellExecuteTest, ChildInheritsNoOpenDescriptorOnThisOrAnOlderCLibrary) {
    const int leaked = 57;
    // dup2 leaves the new descriptor without close-on-exec, so it would stay open in the child
    // unless the starting code closes it.
    ASSERT_EQ(dup2(STDIN_FILENO, leaked), leaked);
    const QString seen = sandbox_.Path(QStringLiteral("seen"));
    const QString probe = sandbox_.Path(QStringLiteral("probe"));
    // The script looks for the descriptor in its own process and renames the finished answer into
    // place, so the test cannot read a half-written file.
    ASSERT_TRUE(WriteScript(probe, QStringLiteral("if [ -e /proc/self/fd/%1 ]; then r=open; "
                                                  "else r=closed; fi\n"
                                                  "echo $r > %2.part; mv %2.part %2\n")
                                       .arg(leaked)
                                       .arg(ShellQuoted(seen))));
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "an older C library" : "this host's C library");
        // Without this, the second round would find the answer of the first.
        QFile::remove(seen);
        SpawnAsOnAnOlderCLibrary(older);
        EXPECT_GT(ShellExecuteW(QStringLiteral("open"), probe, QString(), QString(), SW_HIDE), 32);
        // Switched back before the next assertion, which may leave the test early and would
        // otherwise keep the setting on for later tests.
        SpawnAsOnAnOlderCLibrary(false);
        ASSERT_TRUE(WaitForFile(seen)) << "the probe never ran";
        QFile file(seen);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().trimmed(), "closed");
    }
    close(leaked);
}

TEST_F(ShellExecuteTest, FailuresAreResultsOf32OrLess) {
    EXPECT_EQ(ShellExecuteW(QStringLiteral("open"), QStringLiteral("qmmissing"), QString(),
                            QString(), SW_HIDE),
              SE_ERR_FNF);
    EXPECT_LE(ShellExecuteW(QStringLiteral("open"), sandbox_.Path(QStringLiteral("no/such")),
                            QString(), QString(), SW_HIDE),
              32);
    // The recorder exists and can run, so the verb alone is the reason for this refusal.
    EXPECT_EQ(ShellExecuteW(QStringLiteral("print"), recorder_, QString(), QString(), SW_HIDE),
              SE_ERR_NOASSOC);
    EXPECT_FALSE(QFile::exists(Record())) << "a refused verb started the program";
}

TEST_F(ShellExecuteTest, WebAddressesAndDocumentsGoToXdgOpen) {
    sandbox_.MakeFolder(QStringLiteral("bin"));
    const QString opened = sandbox_.Path(QStringLiteral("opened"));
    ASSERT_TRUE(WriteRecorder(sandbox_.Path(QStringLiteral("bin/xdg-open")), opened));
    sandbox_.SetEnvironment("PATH", QFile::encodeName(sandbox_.Path(QStringLiteral("bin")) + u':' +
                                                      qEnvironmentVariable("PATH")));
    const QString document = sandbox_.Path(QStringLiteral("readme.txt"));
    // Creates an empty file without execute permission, which makes it a document and not a
    // program.
    QFile(document).open(QIODevice::WriteOnly);

    // Each target has to arrive as one unchanged argument, even with a blank in it, and a scheme
    // in capitals counts as well.
    for (const QString& target :
         {QStringLiteral("https://example.com/a b?x=1"), QStringLiteral("HTTP://example.com"),
          QStringLiteral("mailto:someone@example.com"), document}) {
        QFile::remove(opened);
        EXPECT_GT(ShellExecuteW(QStringLiteral("open"), target, QString(), QString(), SW_SHOW), 32);
        const auto record = WaitForRecord(opened);
        ASSERT_TRUE(record) << "xdg-open never ran for " << target.toStdString();
        EXPECT_EQ(record->arguments, QStringList{target})
            << "seen " << Joined(record->arguments).toStdString();
    }

    // Cleared so that the last check sees only what the start of the executable caused.
    QFile::remove(opened);
    EXPECT_GT(ShellExecuteW(QStringLiteral("open"), recorder_, QString(), QString(), SW_SHOW), 32);
    ASSERT_TRUE(WaitForRecord(Record())) << "the executable did not run itself";
    EXPECT_FALSE(QFile::exists(opened)) << "an executable was handed to xdg-open";
}

// A script that records its process id, waits until the test lets it go (for half a
// minute at most, so that nothing outlives a failed test), and ends with status 7.
class ProcessHandleTest : public ShellExecuteTest {
  protected:
    void SetUp() override {
        ShellExecuteTest::SetUp();
        waiter_ = sandbox_.Path(QStringLiteral("waiter"));
        // The process id appears under its final name only when it is complete. 600 rounds of 0.05
        // seconds give the limit of 30 seconds.
        ASSERT_TRUE(WriteScript(waiter_, QStringLiteral("echo $$ > %1.part; mv %1.part %1\n"
                                                        "i=0\n"
                                                        "while [ ! -e %2 ] && [ $i -lt 600 ]; do\n"
                                                        "  sleep 0.05; i=$((i + 1))\n"
                                                        "done\n"
                                                        "exit 7\n")
                                             .arg(ShellQuoted(PidFile()), ShellQuoted(Go()))));
    }
    // The waiter is ended whatever the test's outcome: its sandbox goes with the test.
    void TearDown() override {
        LetGo();
        // The file is awaited first because a waiter that has only just been started may not have
        // written its id yet.
        if (WaitForFile(PidFile())) {
            EXPECT_TRUE(WaitUntilProcessGone(WaiterPid())) << "the waiter outlived its test";
        }
    }
    long WaiterPid() const {
        QFile pidFile(PidFile());
        // 0 stands for a missing or unreadable file; no started program has that id.
        return pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLong() : 0;
    }
    QString PidFile() const { return sandbox_.Path(QStringLiteral("pid")); }
    QString Go() const { return sandbox_.Path(QStringLiteral("go")); }
    // The existence of the file is the whole signal. The temporary QFile closes it again at once.
    void LetGo() const { QFile(Go()).open(QIODevice::WriteOnly); }

    SHELLEXECUTEINFOW StartWaiter(DWORD mask) const {
        SHELLEXECUTEINFOW info;
        info.fMask = mask;
        info.lpFile = waiter_;
        info.nShow = SW_HIDE;
        // ASSERT_TRUE cannot be used here, since it returns without a value and this function
        // returns one. Callers therefore check the handle themselves; if the mask asked for one,
        // closing it is up to them.
        EXPECT_TRUE(ShellExecuteExW(info));
        return info;
    }

    QString waiter_;
};

TEST_F(ProcessHandleTest, WaitReturnsWhenTheProgramEnds) {
    SHELLEXECUTEINFOW info = StartWaiter(SEE_MASK_NOCLOSEPROCESS);
    ASSERT_TRUE(info.hProcess);
    // A timeout of 0 only asks for the state. The script is still in its loop, as the file it
    // waits for does not exist.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT)
        << "the program cannot have ended yet";
    LetGo();
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(info.hProcess->ExitStatus(), 7);
    // A child's status can be collected from the system only once, so the handle has to remember
    // the end for later waits.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0)
        << "a second wait sees the same end";
    CloseHandle(info.hProcess);
    EXPECT_FALSE(info.hProcess);
}

TEST_F(ProcessHandleTest, ClosingBeforeTheEndLeavesNoZombie) {
    SHELLEXECUTEINFOW info = StartWaiter(SEE_MASK_NOCLOSEPROCESS);
    ASSERT_TRUE(WaitForFile(PidFile())) << "the program never ran";
    // Read while the script is certain to be running; the id is needed after the handle is gone.
    const long pid = WaiterPid();
    ASSERT_GT(pid, 0);
    // Closed before the program may end, so from here on the test itself has no means of
    // collecting it.
    CloseHandle(info.hProcess);
    LetGo();
    EXPECT_TRUE(WaitUntilProcessGone(pid)) << "process " << pid << " stayed after its end";
}

TEST_F(ProcessHandleTest, NoHandleWithoutTheMask) {
    SHELLEXECUTEINFOW info = StartWaiter(0);
    EXPECT_FALSE(info.hProcess);
    // There is no handle to close; TearDown still checks that the child goes away completely.
    LetGo();
}

TEST_F(ShellExecuteTest, RunAndWaitReturnsAfterTheProgramHasEnded) {
    EXPECT_TRUE(RunAndWait(recorder_, QStringLiteral("-install"), true));
    // Reads at once instead of using WaitForRecord, which would hide a return that came too early.
    const auto record = ReadRecord(Record());
    ASSERT_TRUE(record) << "RunAndWait returned before the program had written its record";
    EXPECT_EQ(record->arguments, QStringList{QStringLiteral("-install")});
    EXPECT_EQ(record->standardOutput, QStringLiteral("/dev/null"));
}

TEST_F(ShellExecuteTest, RunAndWaitTestsThePathAsGivenAndSaysWhyNothingRan) {
    EXPECT_EQ(RunAndWait(sandbox_.Path(QStringLiteral("missing.exe")), QStringLiteral("-u"), true)
                  .Error(),
              ENOENT);
    // The tools folder does hold qmrecord, and ShellExecuteW finds it by this name, so ENOENT
    // shows that RunAndWait makes no such lookup.
    EXPECT_EQ(RunAndWait(QStringLiteral("qmrecord"), QString(), true).Error(), ENOENT)
        << "a bare name absent from the current folder must not be looked up";
    const QString folder = sandbox_.Path(QStringLiteral("folder.exe"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(RunAndWait(folder, QString(), true).Error(), EISDIR);
    const QString garbage = sandbox_.Path(QStringLiteral("garbage.exe"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content has neither a script line nor a program header, so although the file may be
    // executed, the system cannot tell how to run it.
    file.write(QByteArray(64, '\x7f'));
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_EQ(RunAndWait(garbage, QString(), true).Error(), ENOEXEC)
        << "an executable file the system cannot run";
    EXPECT_FALSE(QFile::exists(Record())) << "something was started";
}

struct PriorityCase {
    const char* behaviour;
    DWORD flags;
    int expectedNice;
};

TEST_F(ShellExecuteTest, CreateProcessRunsHiddenAtTheAskedPriority) {
    // The tests may themselves run at a changed priority, so the normal case is compared with the
    // caller's value and not with 0.
    const int callerNice = getpriority(PRIO_PROCESS, 0);
    const PriorityCase cases[] = {{"idle priority", IDLE_PRIORITY_CLASS, 19},
                                  {"normal priority", 0, callerNice}};
    for (const PriorityCase& c : cases) {
        QFile::remove(Record());
        // The command line holds the program and its arguments in one text: after the path come a
        // and the quoted b c, which make two arguments.
        ASSERT_TRUE(CreateProcessW(recorder_ + QStringLiteral(" a \"b c\""), c.flags))
            << c.behaviour;
        const auto record = WaitForRecord(Record());
        ASSERT_TRUE(record) << c.behaviour << ": the program never ran";
        EXPECT_EQ(record->nice, c.expectedNice) << c.behaviour;
        EXPECT_EQ(record->arguments, QStringList({QStringLiteral("a"), QStringLiteral("b c")}))
            << c.behaviour << ": seen " << Joined(record->arguments).toStdString();
        EXPECT_EQ(record->standardOutput, QStringLiteral("/dev/null")) << c.behaviour;
        // The priority has to be set in the child alone; an ordinary user's process usually could
        // not lower its nice value again.
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), callerNice)
            << c.behaviour << ": the caller's nice changed";
    }
}

TEST_F(ShellExecuteTest, BatchScriptRunsUnderTheInterpreter) {
    sandbox_.MakeFolder(QStringLiteral("qm 1.tmp"));
    const QString script = sandbox_.Path(QStringLiteral("qm 1.tmp/_deleteme.bat"));
    // The script is empty and not executable, so it cannot run by itself. As qmbatch is not in the
    // tools folder yet, the first start has to fail.
    QFile(script).open(QIODevice::WriteOnly);
    EXPECT_FALSE(CreateProcessW(script, IDLE_PRIORITY_CLASS)) << "started without an interpreter";
    // A program named like the path up to its blank must not be taken for the program.
    ASSERT_TRUE(WriteRecorder(sandbox_.Path(QStringLiteral("qm")), Record()));

    // qmbatch is the interpreter, and it shares its record with the decoy qm. The arguments tell
    // which one ran: split at the blank, qm would get 1.tmp/_deleteme.bat, while qmbatch gets the
    // whole path.
    ASSERT_TRUE(
        WriteRecorder(QDir(sandbox_.ToolsFolder()).filePath(QStringLiteral("qmbatch")), Record()));
    ASSERT_TRUE(CreateProcessW(script, IDLE_PRIORITY_CLASS));
    const auto record = WaitForRecord(Record());
    ASSERT_TRUE(record) << "the interpreter never ran";
    EXPECT_EQ(record->arguments, QStringList{script})
        << "the unquoted path with a blank must reach the interpreter whole; seen "
        << Joined(record->arguments).toStdString();
    EXPECT_EQ(record->nice, 19);
}

} // namespace

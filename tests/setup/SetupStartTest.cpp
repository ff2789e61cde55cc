/*
 * Tests three things a setup run relies on: reading its switches, finding and making its work
 * folder, and the journal that can undo an install. The switch and drive tests are mostly tables
 * of inputs and expected results, with lambdas in a TDriveProbe standing in for the machine's
 * drives. The journal tests work on real files in a sandbox: they open a journal, announce each
 * change before making it, end with RollBack or Commit, and then look at what is left on disk.
 */
#include "FileSystem.h"
#include "InstallJournal.h"
#include "Switches.h"
#include "TrustedPath.h"
#include "WorkFolder.h"

#include "Files.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(SetupSwitchesTest, ASwitchMatchesOnlyAsAWholeArgumentInAnyCase) {
    struct Case {
        QStringList arguments;
        bool silent;
    };
    // The false rows rule out trimming, prefix matching and another lead character: a trailing
    // blank, a longer word or a dash is enough to miss.
    const Case cases[] = {
        {{"/VERYSILENT"}, true},
        {{"/verysilent"}, true},
        {{"/VerySilent"}, true},
        {{"x", "/NOICONS", "/verySILENT"}, true},
        {{"/VERYSILENT "}, false},
        {{"-VERYSILENT"}, false},
        {{"/VERYSILENTLY"}, false},
        {{"/VERY SILENT"}, false},
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasSwitch(c.arguments, kSetupSilentSwitch), c.silent)
            << c.arguments.join('|').toStdString();
}

TEST(SetupSwitchesTest, OnlyAsciiLettersAreTurnedToUpperCase) {
    // "ı" (dotless i) upper-cases to "I" in Unicode, but not by the ASCII rule.
    EXPECT_FALSE(HasSwitch({QStringLiteral("/noıcons")}, kNoIconsSwitch));
}

TEST(SetupSwitchesTest, ValuedSwitchesTakeTheirLastValueWithoutOneLayerOfQuotes) {
    struct Case {
        QStringList arguments;
        std::optional<QString> folder;
    };
    // One pair of quotes comes off, so a value in two pairs keeps the inner one. /DIR= gives an
    // empty value and /DIR alone gives none, a difference the optional has to keep. The switch
    // must also start its argument: x/DIR=/a is no match.
    const Case cases[] = {
        {{"/DIR=/srv/Veilkeep"}, "/srv/Veilkeep"},
        {{"/dir=/srv/Veil keep"}, "/srv/Veil keep"},
        {{"/DIR=\"/srv/Veilkeep\""}, "/srv/Veilkeep"},
        {{"/DIR=\"\"/x\"\""}, "\"/x\""},
        {{"/DIR=/a", "/VERYSILENT", "/DIR=/b"}, "/b"},
        {{"/DIR="}, ""},
        {{"/DIR"}, std::nullopt},
        {{"/DIRECTORY=/a"}, std::nullopt},
        {{"x/DIR=/a"}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SwitchValue(c.arguments, kFolderSwitch), c.folder)
            << c.arguments.join('|').toStdString();
}

TEST(SetupSwitchesTest, EveryRunReadsHelpSilenceAndItsLog) {
    struct Case {
        QStringList arguments;
        bool help, silent, log;
        // Stays empty while log is true when /LOG came without a value.
        QString logFile;
    };
    // /LOG counts both bare and with a value, while /VERYSILENT and /HELP stop counting once "="
    // follows. An argument that is no switch, such as a leading folder, does not end the reading.
    const Case cases[] = {
        {{}, false, false, false, {}},
        {{"/?"}, true, false, false, {}},
        {{"/help", "/VERYSILENT"}, true, true, false, {}},
        {{"/Log"}, false, false, true, {}},
        {{"/LOG=/var/log/a.log"}, false, false, true, "/var/log/a.log"},
        {{"/LOGS"}, false, false, false, {}},
        {{"/opt/Veilkeep/", "/LOG"}, false, false, true, {}},
        {{"/NORESTART", "/SUPPRESSMSGBOXES", "/verysilent"}, false, true, false, {}},
        {{"/VERYSILENT=yes", "/HELP=1"}, false, false, false, {}},
    };
    for (const Case& c : cases) {
        const TRunSwitches read = ReadRunSwitches(TProgram::Setup, c.arguments);
        // Four expectations share each case, so the trace tells which arguments a failure belongs
        // to.
        SCOPED_TRACE(c.arguments.join('|').toStdString());
        EXPECT_EQ(read.Help, c.help);
        EXPECT_EQ(read.Silent, c.silent);
        EXPECT_EQ(read.Log, c.log);
        EXPECT_EQ(read.LogFile, c.logFile);
    }
}

TEST(SetupSwitchesTest, EachProgramReadsAndShowsOnlyItsOwnSwitches) {
    EXPECT_FALSE(HasSwitch({"/WORKINGCOPY"}, kWorkingCopySwitch)) << "it takes a value";
    EXPECT_EQ(SwitchValue({"/workingcopy=/opt/Veilkeep/"}, kWorkingCopySwitch), "/opt/Veilkeep/");
    EXPECT_EQ(SwitchArgument(kWorkingCopySwitch, "/a b/"), "/WORKINGCOPY=/a b/");
    // This switch takes no value, so the "x" handed in is dropped.
    EXPECT_EQ(SwitchArgument(kUninstallerSilentSwitch, "x"), "/VERYSILENT");

    // The third argument is text that the help must carry along; the uninstaller is given none.
    const QString setup = HelpText(TProgram::Setup, "velmora", "  0  安装完成\n");
    const QString uninstaller = HelpText(TProgram::Uninstaller, "Uninstaller.exe", {});
    for (const char* shown : {"/VERYSILENT", "/DIR=\"文件夹\"", "/NOICONS", "/LOG[=\"文件\"]",
                              "/?, /HELP", "0  安装完成"})
        EXPECT_TRUE(setup.contains(shown)) << shown << "\n" << setup.toStdString();
    for (const char* shown : {"/VERYSILENT", "/LOG[=", "/?, /HELP"})
        EXPECT_TRUE(uninstaller.contains(shown)) << shown;
    for (const char* notShown : {"/DIR", "/NOICONS", "/NOTASKS", "/WORKINGCOPY"})
        EXPECT_FALSE(uninstaller.contains(notShown)) << notShown;
    EXPECT_FALSE(setup.contains("/WORKINGCOPY"));
    // Each switch's line starts its text in one column, a Chinese character taking two.
    QSet<qsizetype> columns;
    for (const QString& line : setup.split('\n')) {
        // Captures from the two leading blanks to the start of the description. The gap must be at
        // least three blanks wide, so the single blank in "/?, /HELP" is not taken for it. Lines
        // that describe no switch capture nothing and are skipped.
        const QString left = QRegularExpression("^  /\\S.*?   +(?=\\S)").match(line).captured();
        if (!left.isEmpty())
            columns.insert(left.size() + std::count_if(left.begin(), left.end(), [](QChar c) {
                               // Such a character is counted a second time: 文件夹 adds 3 to the size
                               // and 3 here, 6 columns in all.
                               return c.unicode() >= 0x1100;
                           }));
    }
    // A size of 0 would mean that no line matched the pattern, so this also guards the pattern
    // itself.
    EXPECT_EQ(columns.size(), 1) << setup.toStdString();
}

// Builds a probe that answers from the given tables. A path missing from freeMegabytes has 0 MiB
// free, and a folder is trusted unless it is listed in untrusted. The lambdas hold copies, so the
// probe may outlive the arguments.
TDriveProbe Probe(QMap<QString, qint64> freeMegabytes, QStringList drives,
                  QStringList untrusted = {}) {
    return {[] { return QStringLiteral("/tmp/"); },
            [freeMegabytes](const QString& path) { return freeMegabytes.value(path, 0); },
            [drives] { return drives; },
            [untrusted](const QString& path) { return !untrusted.contains(path); }};
}

TEST(WorkFolderTest, TheBaseMovesToTheFirstDriveWithMoreThan300MiBFree) {
    struct Case {
        const char* what;
        // Looked up by the exact path the probe is asked for: /mnt is found without the delimiter
        // that the chosen base ends in.
        QMap<QString, qint64> free;
        QStringList drives;
        QString base;
        QStringList untrusted = {};
    };
    // The two limits differ by one. The temporary folder is kept at 300 MiB, even with 5000 on
    // /d/, and given up at 299; a drive needs 301 to be taken. If no drive qualifies, the
    // temporary folder is the answer however full it is.
    const Case cases[] = {
        {"enough in the temporary folder", {{"/tmp/", 300}, {"/d/", 5000}}, {"/d/"}, "/tmp/"},
        {"299 in temp, 301 on d", {{"/tmp/", 299}, {"/d/", 301}}, {"/c/", "/d/"}, "/d/"},
        {"d at exactly 300", {{"/tmp/", 299}, {"/d/", 300}}, {"/d/"}, "/tmp/"},
        {"first qualifying drive wins",
         {{"/tmp/", 1}, {"/c/", 900}, {"/d/", 901}},
         {"/c/", "/d/"},
         "/c/"},
        {"unreadable drives count as none", {{"/tmp/", 10}}, {"/c/", "/d/"}, "/tmp/"},
        {"a drive without a trailing delimiter", {{"/tmp/", 10}, {"/mnt", 400}}, {"/mnt"}, "/mnt/"},
        {"a drive another user can change is passed over",
         {{"/tmp/", 10}, {"/c/", 900}, {"/d/", 901}},
         {"/c/", "/d/"},
         "/d/",
         {"/c/"}},
        {"with no trusted drive the temporary folder stays",
         {{"/tmp/", 10}, {"/c/", 900}},
         {"/c/"},
         "/tmp/",
         {"/c/"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseWorkFolderBase(Probe(c.free, c.drives, c.untrusted)), c.base) << c.what;
}

TEST(WorkFolderTest, TheNextRunLooksEverywhereARunMayHaveMadeItsFolder) {
    // With an empty table every folder has 0 MiB free, yet /mnt/data/ must be listed: lack of
    // space now says nothing about where an earlier run made its folder.
    const QStringList bases =
        RunFolderBases(Probe({}, {"/mnt/data", "/mnt/shared"}, {"/mnt/shared"}));
    for (const QString& base : WorkingCopyBases() + QStringList{"/tmp/", "/mnt/data/"})
        EXPECT_TRUE(bases.contains(base)) << base.toStdString();
    EXPECT_FALSE(bases.contains("/mnt/shared/")) << "no work folder goes where it is not trusted";
}

TEST(WorkFolderTest, EachRunGetsAFreshPrivateFolder) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString basePath = IncludeTrailingPathDelimiter(base.path());
    // 1000 MiB is above the limit, so the base is the temporary folder and the empty drive list
    // does not matter. The trust check is the real one. The first lambda refers to basePath, which
    // must therefore outlive the probe.
    const TDriveProbe probe{[&] { return basePath; }, [](const QString&) { return 1000; },
                            [] { return QStringList(); }, IsTrustedFolder};
    const TOpenFolder firstFolder = MakeWorkFolder(probe).Value();
    const TOpenFolder secondFolder = MakeWorkFolder(probe).Value();
    const QString first = firstFolder.Path();
    const QString second = secondFolder.Path();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.startsWith(basePath + "qm_")) << first.toStdString();
    EXPECT_TRUE(first.endsWith(".tmp/")) << first.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(first).constData(), &st), 0);
    // The mask drops the file type bits; 0700 gives access to the owner and to nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(WorkFolderTest, ASandboxRunNeverLeavesItsSandboxForAnotherDrive) {
    const QString root = qEnvironmentVariable("QM_SYSROOT");
    ASSERT_FALSE(root.isEmpty()) << "the test runs with QM_SYSROOT set";
    // The system's own probe, with just the free space replaced below, so the temporary folder and
    // the drive list are its real answers.
    TDriveProbe probe = SystemDriveProbe();
    const QString temp = probe.TempPath();
    // The temporary folder is short of space; every real drive has plenty.
    probe.FreeMegabytes = [temp](const QString& path) -> qint64 {
        // 10 MiB is under the 300 that the temporary folder needs, and 1 << 20 is 1048576 MiB, so
        // lack of space cannot be what keeps a drive from being chosen.
        return path == temp ? 10 : 1 << 20;
    };

    EXPECT_EQ(ChooseWorkFolderBase(probe), temp);
    // The added slash keeps out a sibling whose name merely begins with the root's. An empty drive
    // list passes too.
    for (const QString& drive : probe.Drives())
        EXPECT_TRUE(drive.startsWith(root + u'/')) << drive.toStdString();
}

class InstallJournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no journal runs outside
        // a valid sandbox.
        ASSERT_TRUE(sandbox_.IsValid());
        sandbox_.Enter();
        // Just the path is formed here. A test that needs an earlier install makes the folder
        // itself.
        install_ = sandbox_.Path("Program Files/Veilkeep/");
    }
    // Makes no folder: those below the install folder are the journal's to make.
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }

    TSandbox sandbox_;
    QString install_;
    const QString appId_ = QStringLiteral("{ABC}_is1");
};

TEST_F(InstallJournalTest, RollBackRemovesWhatTheRunMadeAndRestoresEarlierFiles) {
    ASSERT_TRUE(QDir().mkpath(install_));
    Write(install_ + "notes.txt", "user's own");
    Write(install_ + "velmora.exe", "old program");
    Write(install_ + "CtxVerb64.dll", "old extension");

    // From here on each change is announced before it is made, in the order a real run must
    // follow: the journal can undo only what it has been told of.
    TInstallJournal journal(install_, appId_);
    ASSERT_TRUE(journal.Open());
    ASSERT_TRUE(journal.ForceDirectories("lib/deep/"));
    // SetAside moves the file away itself, which frees the name for the new program. The new file
    // is then announced under that same name, so roll-back has to remove it before the old one can
    // return.
    ASSERT_TRUE(journal.SetAside("velmora.exe"));
    EXPECT_FALSE(FileExists(install_ + "velmora.exe"));
    ASSERT_TRUE(journal.NotePlacing("velmora.exe"));
    Write(install_ + "velmora.exe", "new program");
    ASSERT_TRUE(journal.NotePlacing("lib/deep/quillet.dll"));
    Write(install_ + "lib/deep/quillet.dll", "new library");
    // Takes full paths and just notes the move; the file is still in place for MoveFileW on the
    // next line.
    ASSERT_TRUE(journal.NoteMovingAside(install_ + "CtxVerb64.dll", install_ + "ctxverb_0.dll"));
    ASSERT_TRUE(MoveFileW(install_ + "CtxVerb64.dll", install_ + "ctxverb_0.dll"));

    journal.RollBack();

    EXPECT_EQ(ReadFile(install_ + "notes.txt"), "user's own");
    EXPECT_EQ(ReadFile(install_ + "velmora.exe"), "old program");
    EXPECT_EQ(ReadFile(install_ + "CtxVerb64.dll"), "old extension");
    EXPECT_FALSE(FileExists(install_ + "ctxverb_0.dll"));
    EXPECT_FALSE(DirectoryExists(install_ + "lib")) << "folders the run made are removed";
    // The three entries are notes.txt, velmora.exe and CtxVerb64.dll. Anything the journal kept
    // for itself in this folder would make a fourth.
    const auto left = ListFolder(install_);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->size(), 3) << "nothing of the run stays behind";
}

TEST_F(InstallJournalTest, RollBackOfAFreshInstallRemovesTheInstallFolder) {
    TInstallJournal journal(install_, appId_);
    // Open makes the install folder along with its missing parent, so roll-back has to take away
    // both, and stop at the sandbox folder.
    ASSERT_TRUE(journal.Open());
    EXPECT_TRUE(DirectoryExists(install_));
    ASSERT_TRUE(journal.NotePlacing("velmora.exe"));
    Write(install_ + "velmora.exe", "new");
    journal.RollBack();
    EXPECT_FALSE(DirectoryExists(install_));
    EXPECT_FALSE(DirectoryExists(sandbox_.Path("Program Files")));
    EXPECT_TRUE(DirectoryExists(sandbox_.Path())) << "folders that were there stay";
}

TEST_F(InstallJournalTest, OpeningOrSettingAsideSaysWhyItFails) {
    ASSERT_TRUE(QDir().mkpath(sandbox_.Path("Program Files")));
    Write(sandbox_.Path("Program Files/Veilkeep"), "a file in the folder's place");
    TInstallJournal refused(install_, appId_);
    EXPECT_EQ(refused.Open().Error(), ENOTDIR);
    // RollBack may follow an Open that failed. A second journal then starts afresh on the same
    // path.
    refused.RollBack();

    QFile::remove(sandbox_.Path("Program Files/Veilkeep"));
    TInstallJournal journal(install_, appId_);
    ASSERT_TRUE(journal.Open());
    Write(install_ + "notes.txt", "user's own");
    // A link to a folder that really exists, so the ENOTDIR expected below shows that the link is
    // not followed.
    ASSERT_TRUE(QFile::link(sandbox_.Path(), install_ + "linked"));
    ASSERT_TRUE(QDir().mkpath(install_ + "folder"));
    Write(install_ + "folder/inner", "user's own");
    // A missing file is no error, since there is nothing to set aside: 0. A file or a link in the
    // place of a parent folder gives ENOTDIR, and a folder in the place of the file gives EISDIR.
    const struct {
        const char* path;
        int error;
    } cases[] = {{"absent", 0},
                 {"absent/inner", 0},
                 {"notes.txt/inner", ENOTDIR},
                 {"linked/notes.txt", ENOTDIR},
                 {"folder", EISDIR}};
    for (const auto& c : cases)
        EXPECT_EQ(journal.SetAside(QString::fromLatin1(c.path)).Error(), c.error) << c.path;
    // The refused calls must have left their targets alone, as nothing brings a file back after
    // Commit.
    journal.Commit();
    EXPECT_EQ(ReadFile(install_ + "notes.txt"), "user's own");
    EXPECT_EQ(ReadFile(install_ + "folder/inner"), "user's own");
}

TEST_F(InstallJournalTest, CommitDropsTheEarlierFiles) {
    ASSERT_TRUE(QDir().mkpath(install_));
    Write(install_ + "velmora.exe", "old");
    TInstallJournal journal(install_, appId_);
    ASSERT_TRUE(journal.Open());
    // Puts the old program where RollBack could fetch it; Commit gives that up, and just the new
    // file remains.
    ASSERT_TRUE(journal.SetAside("velmora.exe"));
    ASSERT_TRUE(journal.NotePlacing("velmora.exe"));
    Write(install_ + "velmora.exe", "new");
    journal.Commit();
    EXPECT_EQ(ReadFile(install_ + "velmora.exe"), "new");
    const auto left = ListFolder(install_);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->size(), 1) << "the aside folder is gone";
}

} // namespace

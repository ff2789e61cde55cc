#include "BatchScript.h"

#include "Process.h"
#include "SetupSandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString kQmbatch = QStringLiteral(QM_BIN_DIR "/qmbatch");

// The script has four lines: the label, the deletion, the jump back while the file exists, and the
// deletion of the script itself, which "%0" names. The path goes in without any escaping, so the
// parser has to take it literally.
std::string SelfRemoval(const std::string& path) {
    return ":try\r\ndel \"" + path + "\"\r\nif exist \"" + path + "\" goto try\r\ndel %0\r\n";
}

struct ScriptCase {
    const char* name;
    std::string text;
};

class RefusedScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(RefusedScriptTest, RefusesTheWholeScriptBeforeRunningAnyOfIt) {
    // The two lines in front are valid, so the parser has to drop commands it had already
    // accepted. They also define the label "try", so the "call :try" case is refused for the
    // command and not for a missing label.
    const BatchProgram program = ParseBatchScript(":try\r\ndel \"/tmp/a\"\r\n" + GetParam().text);
    EXPECT_FALSE(program.error.empty());
    EXPECT_TRUE(program.commands.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedScriptTest,
    ::testing::Values(ScriptCase{"Echo", "echo hi\r\n"}, ScriptCase{"Wildcard", "del *.*\r\n"},
                      ScriptCase{"Switch", "del /q \"/tmp/a\"\r\n"},
                      ScriptCase{"UnquotedPath", "del /tmp/a\r\n"},
                      ScriptCase{"OtherArgument", "del %1\r\n"},
                      ScriptCase{"RemoveFolder", "rd /s /q \"/tmp\"\r\n"},
                      ScriptCase{"Start", "start \"\" \"/tmp/a\"\r\n"},
                      ScriptCase{"MissingLabel", "if exist \"/tmp/a\" goto elsewhere\r\n"},
                      ScriptCase{"NoJump", "if exist \"/tmp/a\"\r\n"},
                      ScriptCase{"Call", "call :try\r\n"}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

TEST(BatchScriptTest, TakesEveryCharacterOfAQuotedPathAsItStands) {
    // The path holds the script's own syntax: inner quotes, variables and the word "goto". A
    // parser that stopped at the first closing quote or the first "goto" would get a shorter path
    // or the wrong label.
    const std::string path = "/tmp/a \"b\" %PATH% $HOME it's & | goto x^/Uninstaller.exe";
    const BatchProgram program = ParseBatchScript(SelfRemoval(path));
    ASSERT_EQ(program.error, "");
    // The label counts as a command, at index 0, so the deletion is at index 1.
    ASSERT_EQ(program.commands.size(), 4u);
    EXPECT_EQ(program.commands[1].kind, BatchCommand::Delete);
    EXPECT_EQ(program.commands[1].path, path);
    EXPECT_EQ(program.commands[2].kind, BatchCommand::GotoIfExists);
    EXPECT_EQ(program.commands[2].path, path);
    EXPECT_EQ(program.commands[2].label, "try");
    EXPECT_EQ(program.commands[3].kind, BatchCommand::DeleteSelf);
}

TEST(BatchScriptTest, LoopsUntilTheFileIsGoneOrTheWaitGivesUpThenDeletesItself) {
    // With 3 attempts needed, the file still exists after the first two, which gives 2 pauses, and
    // is gone after the third. When it never goes, 4 pauses are allowed and the fifth is refused,
    // so there are 5 attempts and 5 pauses and the result is false.
    const struct {
        const char* name;
        int attemptsUntilGone;
        int pausesAllowed;
        int attempts;
        int pauses;
        bool waited;
    } cases[] = {{"gone at the third attempt", 3, 100, 3, 2, true},
                 {"never gone", 1000, 4, 5, 5, false}};
    for (const auto& c : cases) {
        int attemptsLeft = c.attemptsUntilGone;
        std::vector<std::string> deleted;
        int pauses = 0;
        // The actions are delete, exists and pause, in this order. The pause returns whether to go
        // on waiting, so the test needs no real time. Only deletions of "/t/E" count as attempts,
        // not that of the script.
        const BatchActions actions{[&](const std::string& path) {
                                       deleted.push_back(path);
                                       if (path == "/t/E")
                                           --attemptsLeft;
                                   },
                                   [&](const std::string&) { return attemptsLeft > 0; },
                                   [&] { return ++pauses <= c.pausesAllowed; }};
        EXPECT_EQ(
            RunBatchProgram(ParseBatchScript(SelfRemoval("/t/E")), "/t/_deleteme.bat", actions),
            c.waited)
            << c.name;
        std::vector<std::string> expected(c.attempts, "/t/E");
        // The script deletes itself last, even after the wait was given up.
        expected.push_back("/t/_deleteme.bat");
        EXPECT_EQ(deleted, expected) << c.name;
        EXPECT_EQ(pauses, c.pauses) << c.name << ": each retry waits a moment instead of spinning";
    }
}

TEST(BatchScriptTest, WaitsAMinuteUnlessASandboxRunAsksForLess) {
    // The shorter wait needs both a system root that is not empty and a whole number above 0. With
    // "0", "1s" or either value missing, the normal limit stays.
    const struct {
        const char* systemRoot;
        const char* waitSeconds;
        std::chrono::seconds limit;
    } cases[] = {{nullptr, nullptr, kBatchWaitLimit},
                 {nullptr, "1", kBatchWaitLimit},
                 {"", "1", kBatchWaitLimit},
                 {"/sandbox", nullptr, kBatchWaitLimit},
                 {"/sandbox", "1", std::chrono::seconds(1)},
                 {"/sandbox", "0", kBatchWaitLimit},
                 {"/sandbox", "1s", kBatchWaitLimit}};
    for (const auto& c : cases)
        EXPECT_EQ(BatchWaitLimit(c.systemRoot, c.waitSeconds), c.limit)
            << (c.systemRoot ? c.systemRoot : "(unset)") << " "
            << (c.waitSeconds ? c.waitSeconds : "(unset)");
}

TEST(QmbatchProgramTest, DeletesTheFileAndItselfLeavingTheFolderEmpty) {
    SetupSandbox sandbox;
    // Spaces, variables and a quote in the folder name must reach the file system as they stand.
    // The slash at the end lets file names be appended directly.
    const QString folder = sandbox.Path("qm_1.tmp with $HOME %PATH% it's/");
    const QString target = folder + "Uninstaller.exe";
    const QString script = folder + "_deleteme.bat";
    WriteFile(target, "program");
    WriteFile(script, QByteArray::fromStdString(SelfRemoval(target.toStdString())));
    // A file of the same name outside the folder shows that only the full path is deleted.
    const QString bystander = sandbox.Path("Uninstaller.exe");
    WriteFile(bystander, "another");

    const HPROCESS run = StartProgram(kQmbatch, {script});
    ASSERT_TRUE(run && run->WaitForEnd(10000));
    EXPECT_EQ(run->ExitStatus(), 0);
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(bystander));
}

TEST(QmbatchProgramTest, GivesUpOnAFileItCannotDeleteAndStillDeletesItself) {
    SetupSandbox sandbox;
    // A folder that holds something: neither del nor anything else of the script removes it.
    const QString target = sandbox.Path("Uninstaller.exe");
    WriteFile(target + "/inside", "x");
    const QString script = sandbox.Path("_deleteme.bat");
    WriteFile(script, QByteArray::fromStdString(SelfRemoval(target.toStdString())));

    QProcessEnvironment environment = sandbox.Environment();
    // Shortens the wait of a minute, which would otherwise use up the whole 60 seconds this test
    // allows.
    environment.insert("QM_BATCH_WAIT_SECONDS", "1");
    QProcess run;
    run.setProcessEnvironment(environment);
    run.start(kQmbatch, {script});
    const bool ended = run.waitForFinished(60000);
    // The program is stopped before the assertion can leave the test, so it does not keep running.
    if (!ended)
        run.kill();
    ASSERT_TRUE(ended) << "qmbatch still waits for the file";
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_TRUE(run.readAllStandardError().contains("gave up"));
    EXPECT_FALSE(QFileInfo::exists(script));
    EXPECT_TRUE(QFileInfo::exists(target + "/inside"));
}

TEST(QmbatchProgramTest, ARefusedScriptDeletesNothingAndSaysWhy) {
    SetupSandbox sandbox;
    const QString target = sandbox.Path("keep");
    const QString script = sandbox.Path("bad.bat");
    WriteFile(target, "x");
    // The script's own four lines are valid, and the added one is the fifth, the number the
    // message must name.
    WriteFile(script, QByteArray::fromStdString(SelfRemoval(target.toStdString()) + "echo\r\n"));
    const SetupSandbox::Result result = sandbox.Run(kQmbatch, {script});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.errorText.contains("line 5")) << result.errorText.toStdString();
    // Both files must survive, although the deletion comes before the bad line.
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo::exists(script));
}

} // namespace

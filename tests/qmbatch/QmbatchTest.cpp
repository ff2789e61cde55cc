#include "BatchScript.h"

#include "Process.h"
#include "SetupSandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString kQmbatch = QStringLiteral(QM_BIN_DIR "/qmbatch");

std::string SelfRemoval(const std::string& path) {
    return ":try\r\ndel \"" + path + "\"\r\nif exist \"" + path + "\" goto try\r\ndel %0\r\n";
}

struct ScriptCase {
    const char* name;
    std::string text;
};

class RefusedScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(RefusedScriptTest, RefusesTheWholeScriptBeforeRunningAnyOfIt) {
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
    const std::string path = "/tmp/a \"b\" %PATH% $HOME it's & | goto x^/Uninstaller.exe";
    const BatchProgram program = ParseBatchScript(SelfRemoval(path));
    ASSERT_EQ(program.error, "");
    ASSERT_EQ(program.commands.size(), 4u);
    EXPECT_EQ(program.commands[1].kind, BatchCommand::Delete);
    EXPECT_EQ(program.commands[1].path, path);
    EXPECT_EQ(program.commands[2].kind, BatchCommand::GotoIfExists);
    EXPECT_EQ(program.commands[2].path, path);
    EXPECT_EQ(program.commands[2].label, "try");
    EXPECT_EQ(program.commands[3].kind, BatchCommand::DeleteSelf);
}

TEST(BatchScriptTest, LoopsUntilTheFileIsGoneThenDeletesItself) {
    int attemptsLeft = 3;
    std::vector<std::string> deleted;
    int pauses = 0;
    const BatchActions actions{[&](const std::string& path) {
                                   deleted.push_back(path);
                                   if (path == "/t/E")
                                       --attemptsLeft;
                               },
                               [&](const std::string&) { return attemptsLeft > 0; },
                               [&] { ++pauses; }};
    RunBatchProgram(ParseBatchScript(SelfRemoval("/t/E")), "/t/_deleteme.bat", actions);
    EXPECT_EQ(deleted, (std::vector<std::string>{"/t/E", "/t/E", "/t/E", "/t/_deleteme.bat"}));
    EXPECT_EQ(pauses, 2) << "each retry waits a moment instead of spinning";
}

TEST(QmbatchProgramTest, DeletesTheFileAndItselfLeavingTheFolderEmpty) {
    SetupSandbox sandbox;
    const QString folder = sandbox.Path("qm_1.tmp with $HOME %PATH% it's/");
    const QString target = folder + "Uninstaller.exe";
    const QString script = folder + "_deleteme.bat";
    WriteFile(target, "program");
    WriteFile(script, QByteArray::fromStdString(SelfRemoval(target.toStdString())));
    const QString bystander = sandbox.Path("Uninstaller.exe");
    WriteFile(bystander, "another");

    const HPROCESS run = StartProgram(kQmbatch, {script});
    ASSERT_TRUE(run && run->WaitForEnd(10000));
    EXPECT_EQ(run->ExitStatus(), 0);
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(bystander));
}

TEST(QmbatchProgramTest, ARefusedScriptDeletesNothingAndSaysWhy) {
    SetupSandbox sandbox;
    const QString target = sandbox.Path("keep");
    const QString script = sandbox.Path("bad.bat");
    WriteFile(target, "x");
    WriteFile(script, QByteArray::fromStdString(SelfRemoval(target.toStdString()) + "echo\r\n"));
    const SetupSandbox::Result result = sandbox.Run(kQmbatch, {script});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.errorText.contains("line 5")) << result.errorText.toStdString();
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo::exists(script));
}

} // namespace

/*
 * Drives the run log through real files: a test opens it with OpenRunLog, writes through LogLine
 * and reads the file back from disk. The open log is state of the whole process rather than an
 * object a test holds, so calls go in the order open, write, close, and the fixture closes what a
 * test left open. An empty path asks for a new dated file in the temporary folder, while a given
 * path names the file to add to.
 */
#include "RunLog.h"

#include "Files.h"
#include "Sandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class RunLogTest : public ::testing::Test {
  protected:
    // Runs after a failed ASSERT too, so a log left open by one test is not carried into the next.
    void TearDown() override { CloseRunLog(); }

    TEnteredSandbox sandbox_;
};

// The three runs follow each other at once, so their times can be equal to the second and the
// names must still differ.
TEST_F(RunLogTest, DatedLogsNeverReplaceAnEarlierOne) {
    QStringList paths;
    for (int run = 0; run < 3; ++run) {
        const TResult<QString> opened = OpenRunLog("velmora", {});
        ASSERT_TRUE(opened) << opened.Detail().toStdString();
        paths.append(opened.Value());
        LogLine(QStringLiteral("run %1").arg(run));
        CloseRunLog();
    }
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), 3) << "three runs, three files";
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(QFileInfo(paths[run]).absolutePath(),
                  QFileInfo(sandbox_.Temp()).absoluteFilePath());
        EXPECT_TRUE(QFileInfo(paths[run]).fileName().startsWith("velmora-"));
        EXPECT_EQ(ModeOf(paths[run]), 0600u);
        EXPECT_TRUE(ReadFile(paths[run]).endsWith(QStringLiteral(" run %1\n").arg(run).toUtf8()));
    }
}

TEST_F(RunLogTest, ANamedLogIsAddedToAndEachLineIsOnDiskAtOnce) {
    const QString path = sandbox_.WriteFile("logs/run.log", "earlier run\n", 0600);
    ASSERT_TRUE(OpenRunLog("velmora", path));
    LogLine(QStringLiteral("安装目录: /opt/Veilkeep/"));
    // Read before the log is closed: a run killed now leaves this much.
    const QByteArray text = ReadFile(path);
    // The old text at the start shows that the file was added to, not truncated.
    EXPECT_TRUE(text.startsWith("earlier run\n"));
    EXPECT_TRUE(text.endsWith(QStringLiteral(" 安装目录: /opt/Veilkeep/\n").toUtf8()))
        << text.toStdString();
}

TEST_F(RunLogTest, APlaceAnotherUserCouldChangeIsRefused) {
    const QString open = sandbox_.MakeFolder("open");
    // The umask does not apply to chmod, so others really get write permission here.
    ASSERT_EQ(chmod(QFile::encodeName(open).constData(), 0777), 0);
    const QString logs = sandbox_.MakeFolder("logs");
    ASSERT_EQ(symlink("/etc/passwd", QFile::encodeName(logs + "/link.log").constData()), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(logs + "/fifo.log").constData(), 0600), 0);
    sandbox_.WriteFile("logs/shared.log", "", 0666);
    const QString other = sandbox_.WriteFile("logs/other", "not a log", 0600);
    // A hard link gives the file a link count of 2, and its mode of 0600 alone would pass.
    ASSERT_EQ(link(QFile::encodeName(other).constData(),
                   QFile::encodeName(logs + "/second-name.log").constData()),
              0);
    struct Case {
        const char* what;
        QString file;
        int error;
    };
    const Case cases[] = {
        {"a folder others can write", open + "/run.log", EPERM},
        {"a link in the file's place", logs + "/link.log", ELOOP},
        // Without a reader the open fails at once rather than waiting for one.
        {"a FIFO in the file's place", logs + "/fifo.log", ENXIO},
        {"a file others can write", logs + "/shared.log", EPERM},
        {"a file with a second name", logs + "/second-name.log", EPERM},
        {"a missing folder", logs + "/missing/run.log", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TResult<QString> opened = OpenRunLog("velmora", c.file);
        EXPECT_FALSE(opened);
        EXPECT_EQ(opened.Error(), c.error);
        // A refused open must not leave a path behind as if a log were open.
        EXPECT_TRUE(RunLogPath().isEmpty());
    }
    EXPECT_EQ(ReadFile(logs + "/shared.log"), "");
    EXPECT_EQ(ReadFile(other), "not a log");
}

} // namespace

// The main path once more, as a user takes it: the installed Uninstaller.exe on an X
// server of the test's own (Xvfb), its buttons pressed with real mouse clicks (xdotool).

#include "Descendants.h"
#include "SetupSandbox.h"

#include "Process.h"
#include "Registry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// An X server for this test alone, on the first free display; ended with the object.
class TXServer {
  public:
    TXServer() {
        server_.start(QStringLiteral("Xvfb"),
                      {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(10000))
            return;
        QDeadlineTimer deadline(20000);
        while (!server_.canReadLine() && server_.state() == QProcess::Running &&
               !deadline.hasExpired())
            server_.waitForReadyRead(100);
        const QByteArray number = server_.readLine().trimmed();
        if (!number.isEmpty())
            display_ = ":" + QString::fromLatin1(number);
    }
    ~TXServer() {
        server_.kill();
        server_.waitForFinished(10000);
    }
    QString Display() const { return display_; }
    pid_t Pid() const { return static_cast<pid_t>(server_.processId()); }

  private:
    QProcess server_;
    QString display_;
};

class UninstallClickTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        ASSERT_TRUE(sandbox_.IsValid());
        const SetupSandbox::Result result = sandbox_.Run(sandbox_.PackSetup(), {"/VERYSILENT"});
        ASSERT_EQ(result.status, 0) << result.errorText.toStdString();
        server_ = std::make_unique<TXServer>();
        ASSERT_FALSE(server_->Display().isEmpty()) << "Xvfb did not start";
        descendants_.Ignore(server_->Pid());
        for (const char* name : {"QM_SYSROOT", "TMPDIR", "QM_PRODUCT_LOG", "DISPLAY",
                                 "QT_QPA_PLATFORM", "QM_PRESS_BUTTONS"})
            saved_.append({name, qgetenv(name)});
        qputenv("QM_SYSROOT", QFile::encodeName(sandbox_.Root()));
        qputenv("TMPDIR", QFile::encodeName(sandbox_.Temp()));
        qputenv("QM_PRODUCT_LOG", QFile::encodeName(sandbox_.Path("product.log")));
        qputenv("DISPLAY", server_->Display().toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("QM_PRESS_BUTTONS");
    }

    void TearDown() override {
        EXPECT_EQ(descendants_.EndAll(), 0) << "a process of the uninstall was still running";
        server_.reset();
        for (const auto& [name, value] : saved_)
            qputenv(name, value);
    }

    static QString Xdotool(const QStringList& arguments) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(20000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The window of the working copy, once it shows.
    static QString WaitForWindow(const QString& title) {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            const QString found = Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"})
                                      .section('\n', 0, 0);
            if (!found.isEmpty())
                return found;
            QThread::msleep(50);
        }
        return {};
    }

    // A left click at a point of the window, given in the window's own coordinates.
    static void Click(const QString& window, QPoint at) {
        Xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()),
                 "click", "1"});
    }

    SetupSandbox sandbox_;
    TDescendants descendants_;
    std::unique_ptr<TXServer> server_;
    QList<QPair<const char*, QByteArray>> saved_;
};

TEST_F(UninstallClickTest, ClicksOnOKAndFinishRemoveTheProductAndTheCopy) {
    const HPROCESS launcher = StartProgram(sandbox_.InstallFolder() + "Uninstaller.exe", {});
    ASSERT_TRUE(launcher && launcher->WaitForEnd(30000));
    EXPECT_EQ(launcher->ExitStatus(), 0);
    const QString window = WaitForWindow("Veilkeep");
    ASSERT_FALSE(window.isEmpty()) << "the working copy shows no window";

    Click(window, {164 + 47, 300 + 17}); // btnOK
    QDeadlineTimer deadline(60000);
    while (QFileInfo::exists(sandbox_.InstallFolder()) && !deadline.hasExpired())
        QThread::msleep(50);
    ASSERT_FALSE(QFileInfo::exists(sandbox_.InstallFolder()));
    // The finish page follows the last report at once; a click that came too early
    // would land on the background, which drags the window.
    QThread::msleep(1000);
    Click(window, {228 + 81, 280 + 40}); // btnFinish
    ASSERT_TRUE(descendants_.WaitForAll(30000)) << "the working copy or its script never ended";

    EXPECT_FALSE(QFileInfo::exists(sandbox_.DesktopLink()));
    EXPECT_FALSE(QFileInfo::exists(sandbox_.MenuGroup()));
    EXPECT_TRUE(sandbox_.ProductLog().contains(QStringList{"updprobe.exe", "-uninstall"}));
    const QStringList temp = sandbox_.TempEntries();
    ASSERT_EQ(temp.size(), 1) << temp.join(' ').toStdString();
    EXPECT_TRUE(QDir(sandbox_.Temp() + '/' + temp[0]).isEmpty());
}

} // namespace

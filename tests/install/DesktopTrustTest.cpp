// The invoking user's desktop as root meets it on a real system: no QM_SYSROOT, her home
// with her settings file (~/.config/user-dirs.dirs), root's own home. Each run happens in a
// mount namespace of its own in which /opt, /usr/local, /var/lib, /root, /home and
// /etc/passwd (with her account added) are the test's, so nothing of the machine's is
// touched. Whatever she does to her home, root writes nothing where she names, opens nothing
// of hers, never hangs on her file and is not held up or steered by her signals.

#include "Files.h"
#include "SetupSandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kUser = 64123;
const QString kHome = QStringLiteral("/home/qmdesk");
const QString kLinkName = QStringLiteral("Veilkeep.desktop");
// A folder of root's that every session reads; she must never get a file into it.
const QString kAutostart = QStringLiteral("/usr/local/share/autostart");
// Generous: a run takes seconds, a child she stops holds root up for 10 s.
constexpr int kRunLimitMs = 60000;

const char kMountScript[] = R"(s="$1"; shift
mount --bind "$s/opt" /opt
mount --bind "$s/usr-local" /usr/local
mount --bind "$s/var-lib" /var/lib
mount --bind "$s/root" /root
mount --bind "$s/home" /home
mount --bind "$s/passwd" /etc/passwd
exec "$@")";

// A helper program of the payload that does `action` (a shell command) when the setup
// program registers it, right after the desktop link was saved and before the record.
QByteArray HelperScript(const QByteArray& action) {
    return "#!/bin/sh\n[ \"$1\" = -install ] || exit 0\n" + action + "\n";
}

uid_t UidOf(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return uid_t(-1);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(0).toUInt();
    }
    return uid_t(-1);
}

QList<pid_t> ProcessesOf(uid_t uid) {
    QList<pid_t> pids;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = name.toInt(&number);
        if (number && UidOf(pid) == uid)
            pids.append(pid);
    }
    return pids;
}

class DesktopTrustTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "mount namespaces and another user need root";
        ASSERT_TRUE(sandbox_.IsValid());
        for (const char* folder : {"opt", "usr-local/share/autostart", "var-lib", "root/Desktop",
                                   "home/qmdesk/Desktop", "home/qmdesk/.config"})
            ASSERT_TRUE(QDir().mkpath(System(folder)));
        for (const char* folder : {"", "opt", "usr-local", "usr-local/share",
                                   "usr-local/share/autostart", "var-lib", "home"})
            ASSERT_EQ(chmod(QFile::encodeName(System(folder)).constData(), 0755), 0);
        for (const char* folder : {"home/qmdesk", "home/qmdesk/Desktop", "home/qmdesk/.config"})
            GiveHer(System(folder), 0755);
        QByteArray passwd = ReadFile("/etc/passwd");
        WriteFile(System("passwd"),
                  passwd + "qmdesk:x:64123:64123:desktop user:/home/qmdesk:/usr/sbin/nologin\n");
        ASSERT_TRUE(QDir().mkpath(sandbox_.Temp()));
        ASSERT_EQ(chmod(QFile::encodeName(sandbox_.Temp()).constData(), 0700), 0);
        setup_ = QStringLiteral(QM_BIN_DIR "/velmora");
    }

    void TearDown() override {
        // What an unfixed run leaves waiting: her stopped children, a reader of her FIFO.
        for (const pid_t pid : ProcessesOf(kUser))
            kill(pid, SIGKILL);
        const QString fifo = Home(".config/user-dirs.dirs");
        struct stat st;
        if (lstat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode)) {
            close(open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK));
            WriteFile(fifo + ".file", "");
            QFile::remove(fifo);
            QFile::rename(fifo + ".file", fifo);
        }
        for (QProcess* run : runs_) {
            run->kill();
            run->waitForFinished(kRunLimitMs);
            delete run;
        }
    }

    // The test's folder that stands for a system path in the namespace.
    QString System(const QString& relative) const { return sandbox_.Path("sys/" + relative); }
    // Her home as the test reaches it.
    QString Home(const QString& relative) const { return System("home/qmdesk/" + relative); }

    void GiveHer(const QString& path, mode_t mode) {
        ASSERT_EQ(lchown(QFile::encodeName(path).constData(), kUser, kUser), 0)
            << path.toStdString();
        if (!QFileInfo(path).isSymLink()) {
            ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
        }
    }

    void WriteHerSettings(const QByteArray& settings) {
        WriteFile(Home(".config/user-dirs.dirs"), settings);
        GiveHer(Home(".config/user-dirs.dirs"), 0644);
    }

    // A setup program whose payload's updprobe.exe runs `action` as root (playing her: she
    // could do the same in her home at that moment); with `failAfter` velmorasvr.exe cannot
    // start, so the install fails and is rolled back.
    void PackSetupWithHelper(const QByteArray& action, bool failAfter) {
        const QString payload = sandbox_.PayloadCopy();
        WriteFile(payload + "/updprobe.exe", HelperScript(action));
        QFile::setPermissions(payload + "/updprobe.exe", QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ExeOwner | QFile::ReadOther |
                                                             QFile::ExeOther);
        if (failAfter)
            QFile::setPermissions(payload + "/velmorasvr.exe",
                                  QFile::ReadOwner | QFile::WriteOwner);
        setup_ = sandbox_.PackSetup({{"payload", payload}});
        ASSERT_FALSE(setup_.isEmpty());
    }

    // Starts the program in the namespace, as root on her behalf (SUDO_UID) or not.
    QProcess* Start(const QString& program, bool forHer, const QString& home = "/root") {
        QProcessEnvironment environment = sandbox_.Environment();
        environment.remove("QM_SYSROOT");
        environment.remove("PKEXEC_UID");
        environment.remove("SUDO_UID");
        environment.insert("HOME", home);
        if (forHer)
            environment.insert("SUDO_UID", QString::number(kUser));
        auto* run = new QProcess;
        runs_.append(run);
        run->setProcessEnvironment(environment);
        run->start("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-ec",
                                        kMountScript, "sh", System(""), program, "/VERYSILENT"});
        return run->waitForStarted() ? run : nullptr;
    }

    // The exit status, or -1 when the run did not end within the limit. `meanwhile` is
    // called until it ends.
    int Finish(QProcess* run, const std::function<void()>& meanwhile = {}) {
        const QDeadlineTimer deadline(kRunLimitMs);
        while (!run->waitForFinished(meanwhile ? 10 : 1000)) {
            if (deadline.hasExpired() || run->state() == QProcess::NotRunning)
                break;
            if (meanwhile)
                meanwhile();
        }
        if (run->state() != QProcess::NotRunning || run->exitStatus() != QProcess::NormalExit)
            return -1;
        return run->exitCode();
    }

    int Run(const QString& program, bool forHer, const QString& home = "/root") {
        QProcess* run = Start(program, forHer, home);
        const int status = run ? Finish(run) : -1;
        if (run)
            told_ = QString::fromLocal8Bit(run->readAllStandardError());
        return status;
    }

    SetupSandbox sandbox_;
    QString setup_;
    QString told_;
    QList<QProcess*> runs_;
};

// Her desktop folder, as its path named it when the link was kept, becomes a link to root's
// autostart folder before the roll-back: what is put back, or taken away, there is hers to
// choose only with her rights.
struct RollBackRow {
    const char* name;
    const char* earlierLink; // her link on the desktop before the install, or none
    bool killed;             // the run is killed and the next run takes it back
};

void PrintTo(const RollBackRow& row, std::ostream* out) {
    *out << row.name;
}

class DesktopRollBackTest : public DesktopTrustTest,
                            public ::testing::WithParamInterface<RollBackRow> {};

TEST_P(DesktopRollBackTest, PutsBackNothingWhereHerFolderNowLeads) {
    const RollBackRow& row = GetParam();
    if (row.earlierLink) {
        WriteFile(Home("Desktop/" + kLinkName), row.earlierLink);
        GiveHer(Home("Desktop/" + kLinkName), 0644);
    } else {
        WriteFile(System("usr-local/share/autostart/" + kLinkName), "root's own entry");
    }
    const QMap<QString, QByteArray> autostart = FolderTree(System("usr-local/share/autostart"));
    const QByteArray swap = "mv /home/qmdesk/Desktop /home/qmdesk/Desktop.moved && "
                            "ln -s /usr/local/share/autostart /home/qmdesk/Desktop";
    PackSetupWithHelper(row.killed ? swap + " && kill -KILL $PPID" : swap, !row.killed);

    const int status = Run(setup_, true);
    if (row.killed) {
        Run(setup_, true); // takes the killed run back, then fails on the moved desktop
    } else {
        EXPECT_EQ(status, 4) << told_.toStdString();
    }

    EXPECT_EQ(FolderTree(System("usr-local/share/autostart")), autostart);
    EXPECT_FALSE(QFileInfo::exists(System("opt/Veilkeep/velmora.exe")));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DesktopRollBackTest,
    ::testing::Values(RollBackRow{"HerLinkAfterAFailure", "[Desktop Entry]\nExec=her-own\n", false},
                      RollBackRow{"NoLinkAfterAFailure", nullptr, false},
                      RollBackRow{"HerLinkAfterAKill", "[Desktop Entry]\nExec=her-own\n", true},
                      RollBackRow{"NoLinkAfterAKill", nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopTrustTest, RootOpensNothingHerSettingsNameBeforeTheRecord) {
    // Once the link is saved, her settings name a FIFO of hers as her desktop.
    ASSERT_EQ(mkfifo(QFile::encodeName(Home("fifo")).constData(), 0644), 0);
    GiveHer(Home("fifo"), 0644);
    PackSetupWithHelper("printf 'XDG_DESKTOP_DIR=\"$HOME/fifo\"\\n' "
                        "> /home/qmdesk/.config/user-dirs.dirs",
                        false);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(Home("fifo")).constData(), IN_OPEN), 0);

    EXPECT_EQ(Run(setup_, true), 0) << told_.toStdString();
    char events[4096];
    EXPECT_LE(read(watch, events, sizeof events), 0) << "root opened her FIFO";
    close(watch);
    EXPECT_TRUE(QFileInfo::exists(Home("Desktop/" + kLinkName)));
}

TEST_F(DesktopTrustTest, RootWhoseHomeIsStillHersUsesItsOwnDesktop) {
    WriteHerSettings("XDG_DESKTOP_DIR=\"/usr/local/share/autostart\"\n");

    EXPECT_EQ(Run(setup_, false, kHome), 0) << told_.toStdString();
    EXPECT_TRUE(QDir(System("usr-local/share/autostart")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(System("root/Desktop/" + kLinkName)));
    EXPECT_FALSE(QFileInfo::exists(Home("Desktop/" + kLinkName)));
}

// Her settings file is a FIFO that no one writes: both programs go on as if she had none.
class SettingsFifoTest : public DesktopTrustTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SettingsFifoTest, HoldsNoProgramUp) {
    const bool uninstall = GetParam();
    if (uninstall) {
        ASSERT_EQ(Run(setup_, true), 0) << told_.toStdString();
    }
    ASSERT_EQ(mkfifo(QFile::encodeName(Home(".config/user-dirs.dirs")).constData(), 0644), 0);
    GiveHer(Home(".config/user-dirs.dirs"), 0644);

    EXPECT_EQ(Run(uninstall ? "/opt/Veilkeep/Uninstaller.exe" : setup_, true), 0)
        << told_.toStdString();
    EXPECT_EQ(QFileInfo::exists(Home("Desktop/" + kLinkName)), !uninstall);
}

INSTANTIATE_TEST_SUITE_P(Programs, SettingsFifoTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "Uninstaller" : "Setup");
                         });

// She signals the child that writes her link as it opens its file (caught there by a
// permission event of the test's), and then perhaps root is killed.
struct ChildSignalRow {
    const char* name;
    int signal;
    bool rootKilled;
};

void PrintTo(const ChildSignalRow& row, std::ostream* out) {
    *out << row.name;
}

class LinkChildTest : public DesktopTrustTest,
                      public ::testing::WithParamInterface<ChildSignalRow> {
  protected:
    // Answers every open in her desktop; signals the first process of hers that opens there.
    void AnswerOpens(int group) {
        pollfd ready{group, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0)
            return;
        char buffer[4096];
        const ssize_t size = read(group, buffer, sizeof buffer);
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (ssize_t left = size; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if (signalled_ == 0 && UidOf(event->pid) == kUser) {
                signalled_ = event->pid;
                kill(event->pid, GetParam().signal);
            }
            const fanotify_response answer{event->fd, FAN_ALLOW};
            EXPECT_EQ(write(group, &answer, sizeof answer), ssize_t(sizeof answer));
            close(event->fd);
        }
    }

    pid_t signalled_ = 0;
};

TEST_P(LinkChildTest, CostsHerTheLinkAndNothingElse) {
    const ChildSignalRow& row = GetParam();
    const int group = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    if (group < 0)
        GTEST_SKIP() << "no fanotify here";
    ASSERT_EQ(fanotify_mark(group, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                            QFile::encodeName(Home("Desktop")).constData()),
              0);

    QProcess* run = Start(setup_, true);
    ASSERT_NE(run, nullptr);
    int status = -1;
    if (row.rootKilled) {
        const QDeadlineTimer deadline(kRunLimitMs);
        while (signalled_ == 0 && !deadline.hasExpired() && !run->waitForFinished(10))
            AnswerOpens(group);
        ASSERT_NE(signalled_, 0) << "no child of hers opened a file on her desktop";
        run->kill();
        run->waitForFinished(kRunLimitMs);
        close(group);
        // The next run takes the killed one back and installs; no child of the killed run
        // holds the product's lock.
        status = Run(setup_, true);
    } else {
        status = Finish(run, [&] { AnswerOpens(group); });
        told_ = QString::fromLocal8Bit(run->readAllStandardError());
        close(group);
        ASSERT_NE(signalled_, 0) << "no child of hers opened a file on her desktop";
        EXPECT_TRUE(told_.contains("桌面快捷方式未创建")) << told_.toStdString();
        EXPECT_TRUE(EntriesOf(Home("Desktop")).isEmpty())
            << "no link, nothing begun: " << EntriesOf(Home("Desktop")).join(' ').toStdString();
    }
    EXPECT_EQ(status, 0) << told_.toStdString();
    EXPECT_TRUE(QFileInfo::exists(System("opt/Veilkeep/velmora.exe")));
}

INSTANTIATE_TEST_SUITE_P(Signals, LinkChildTest,
                         ::testing::Values(ChildSignalRow{"Stopped", SIGSTOP, false},
                                           ChildSignalRow{"Terminated", SIGTERM, false},
                                           ChildSignalRow{"StoppedAndRootKilled", SIGSTOP, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

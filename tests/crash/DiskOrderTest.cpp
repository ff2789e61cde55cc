// The order in which a whole run puts things on disk, read from a trace of its system calls:
// nothing outside the temporary folder and the programs' own bookkeeping is renamed away or
// removed while the undo log holds a step not yet on disk, and the install record is not
// written before the install's files are on disk and the log says so.

#include "CrashScenarios.h"
#include "Programs.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// One system call of the trace: its name, its arguments with each descriptor's path as
// strace gives it ("7</opt/App>"), its result, and where it began and ended in the trace.
struct Call {
    int pid = 0;
    QString name;
    QString arguments;
    long result = -1;
    qsizetype began = 0;
    qsizetype ended = 0;
};

// The calls of the trace in the order they began; a call that another thread interrupted
// ("<unfinished ...>", then "<... name resumed>") is joined.
QList<Call> ReadTrace(const QString& path) {
    static const QRegularExpression line(R"(^(\d+) +(.*)$)");
    static const QRegularExpression resumed(R"(^<\.\.\. (\w+) resumed>(.*)$)");
    static const QRegularExpression whole(R"(^(\w+)\((.*)\) += (-?\d+))");
    static const QRegularExpression unfinished(R"(^(\w+)\((.*) <unfinished \.\.\.>$)");
    static const QRegularExpression ending(R"(^(.*)\) += (-?\d+))");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    QList<Call> calls;
    QHash<int, qsizetype> open; // pid -> its unfinished call
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = line.match(lines[i]);
        if (!m.hasMatch())
            continue;
        const int pid = m.captured(1).toInt();
        const QString rest = m.captured(2);
        if (const QRegularExpressionMatch r = resumed.match(rest); r.hasMatch()) {
            if (!open.contains(pid))
                continue;
            Call& call = calls[open.take(pid)];
            const QRegularExpressionMatch e = ending.match(r.captured(2));
            call.arguments += e.captured(1);
            call.result = e.hasMatch() ? e.captured(2).toLong() : -1;
            call.ended = i;
        } else if (const QRegularExpressionMatch u = unfinished.match(rest); u.hasMatch()) {
            open.insert(pid, calls.size());
            calls.append({pid, u.captured(1), u.captured(2), -1, i, i});
        } else if (const QRegularExpressionMatch w = whole.match(rest); w.hasMatch()) {
            calls.append({pid, w.captured(1), w.captured(2), w.captured(3).toLong(), i, i});
        }
    }
    return calls;
}

// The paths a call names: each descriptor's path, joined with the name that follows it
// where the call takes a folder and a name; absolute names as they are.
QStringList PathsOf(const Call& call) {
    static const QRegularExpression folderAndName(R"((?:\d+|AT_FDCWD)<([^>]*)>, "([^"]*)\")");
    static const QRegularExpression descriptor(R"(^\d+<([^>]*)>)");
    static const QRegularExpression name(R"(^"([^"]*)\")");
    QStringList paths;
    if (call.name.startsWith("rename") || call.name.startsWith("unlink")) {
        for (const QRegularExpressionMatch& m : folderAndName.globalMatch(call.arguments))
            paths.append(m.captured(2).startsWith('/') ? m.captured(2)
                                                       : m.captured(1) + '/' + m.captured(2));
        if (paths.isEmpty())
            for (const QString& argument : call.arguments.split(", "))
                if (const QRegularExpressionMatch m = name.match(argument); m.hasMatch())
                    paths.append(m.captured(1));
    } else if (const QRegularExpressionMatch m = descriptor.match(call.arguments); m.hasMatch()) {
        paths.append(m.captured(1));
    }
    return paths;
}

// What the check reads from a trace of one run of the setup program or the uninstaller.
class TraceOrder {
  public:
    TraceOrder(const QList<Call>& calls, const SetupSandbox& sandbox)
        : calls_(calls), temp_(sandbox.Temp()), bookkeeping_(sandbox.Root() + "/var/lib/qm/"),
          installFolder_(sandbox.InstallFolder().chopped(1)) {
        for (const Call& call : calls_) {
            if (call.name.startsWith("execve") && call.result == 0 &&
                !call.arguments.contains("velmora") && !call.arguments.contains("Uninstaller"))
                helpers_.insert(call.pid);
        }
    }

    // Each rename or removal outside the temporary folder and the bookkeeping made while
    // the log held a step not yet on disk: "call (line N)".
    QStringList DestroyedBeforeTheLogWasOnDisk() const {
        QStringList found;
        qsizetype unflushedSince = -1;
        for (const Call& call : calls_) {
            if (helpers_.contains(call.pid) || call.result < 0)
                continue;
            if (IsLogWrite(call))
                unflushedSince = call.began;
            else if (IsLogFlush(call) && call.ended > unflushedSince)
                unflushedSince = -1;
            else if (IsDestroying(call) && unflushedSince >= 0)
                found.append(QStringLiteral("%1(%2) at line %3, the log written at line %4")
                                 .arg(call.name, call.arguments)
                                 .arg(call.began)
                                 .arg(unflushedSince));
        }
        return found;
    }

    // Where the record is first written after its step in the log, and what was on disk by
    // then: empty when all is well, else what was missing.
    QString RecordOrder() const {
        qsizetype recordStep = -1, logFlushed = -1, filesFlushed = -1, recordWritten = -1;
        for (const Call& call : calls_) {
            if (helpers_.contains(call.pid) || call.result < 0 || recordWritten >= 0)
                continue;
            if (IsLogWrite(call) && call.arguments.contains("\"record\\t"))
                recordStep = call.began;
            else if (recordStep >= 0 && IsLogFlush(call) && logFlushed < 0)
                logFlushed = call.ended;
            else if (call.name == "syncfs" && PathsOf(call).value(0).startsWith(installFolder_))
                filesFlushed = call.ended;
            else if (ChangesInstallFolder(call))
                filesFlushed = -1;
            else if (recordStep >= 0 && call.name.startsWith("pwrite") &&
                     PathsOf(call).value(0).contains("registry.db"))
                recordWritten = call.began;
        }
        if (recordStep < 0)
            return "no record step in the log";
        if (recordWritten < 0)
            return "the record was never written";
        if (logFlushed < 0)
            return "the record was written before its step was on disk";
        if (filesFlushed < 0)
            return "the record was written before the install folder's file system was synced";
        return {};
    }

  private:
    static bool IsStepsFile(const QString& path) {
        return path.contains("/undo/") && path.endsWith("/steps");
    }
    static bool IsLogWrite(const Call& call) {
        return call.name == "write" && IsStepsFile(PathsOf(call).value(0));
    }
    static bool IsLogFlush(const Call& call) {
        return (call.name == "fdatasync" || call.name == "fsync") &&
               IsStepsFile(PathsOf(call).value(0));
    }
    bool IsOwn(const QString& path) const {
        return path.startsWith(temp_) || path.startsWith(bookkeeping_);
    }
    bool IsDestroying(const Call& call) const {
        if (!call.name.startsWith("rename") && !call.name.startsWith("unlink"))
            return false;
        const QStringList paths = PathsOf(call);
        return !paths.isEmpty() && !IsOwn(paths.first());
    }
    bool ChangesInstallFolder(const Call& call) const {
        for (const QString& path : PathsOf(call)) {
            if (path.startsWith(installFolder_) &&
                (call.name.startsWith("rename") || call.name.startsWith("write") ||
                 call.name.startsWith("pwrite") || call.name == "copy_file_range"))
                return true;
        }
        return false;
    }

    QList<Call> calls_;
    QString temp_;
    QString bookkeeping_;
    QString installFolder_;
    QSet<int> helpers_;
};

class DiskOrderTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(DiskOrderTest, NothingIsDestroyedBeforeItsUndoStepIsOnDiskNorRecordedBeforeItsData) {
    SetupSandbox sandbox;
    ASSERT_TRUE(sandbox.IsValid());
    const Prepared prepared = Prepare(GetParam(), sandbox);
    ASSERT_FALSE(prepared.setup.isEmpty());
    const QString trace = sandbox.Path("run.trace");
    const ProgramRun run =
        RunProgram("strace",
                   QStringList{"-f", "-y", "-qq", "-s", "256", "-o", trace, "-e",
                               "trace=write,pwrite64,fsync,fdatasync,syncfs,rename,renameat,"
                               "renameat2,unlink,unlinkat,copy_file_range,execve"} +
                       prepared.killedRun,
                   RunEnvironment(sandbox));
    ASSERT_EQ(run.Status(), 0) << run.standardError.toStdString();
    const QList<Call> calls = ReadTrace(trace);
    ASSERT_GT(calls.size(), 20) << "the trace was read";

    const TraceOrder order(calls, sandbox);
    const QStringList early = order.DestroyedBeforeTheLogWasOnDisk();
    EXPECT_TRUE(early.isEmpty()) << early.join('\n').toStdString();
    if (GetParam() != Scenario::Uninstall) {
        EXPECT_EQ(order.RecordOrder(), QString());
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, DiskOrderTest,
                         ::testing::Values(Scenario::FreshInstall, Scenario::Reinstall,
                                           Scenario::Uninstall),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

} // namespace

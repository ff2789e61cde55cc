/*
 * Finds, waits for and ends the child processes of the test by reading /proc. As a subreaper the
 * process inherits orphaned descendants, so Running sees them by their parent id, and WaitForAll
 * and EndAll work from that list.
 */
#include "Descendants.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t ParentOf(const QString& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The command name in brackets may hold blanks: the fields follow its closing one.
    const QByteArray text = stat.readAll();
    // In "12 (a b) S 1 ..." the text after the bracket and its blank splits into "S" and "1", so
    // the parent is field 1.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields[1].toInt() : -1;
}

void ReapEnded(const QList<pid_t>& running) {
    // An ended child keeps its /proc entry until it is reaped, and Running would go on listing it.
    // WNOHANG leaves those still running alone.
    for (pid_t pid : running)
        waitpid(pid, nullptr, WNOHANG);
}

} // namespace

TDescendants::TDescendants() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

TDescendants::~TDescendants() {
    EndAll();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

QList<pid_t> TDescendants::Running() const {
    QList<pid_t> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        const pid_t pid = entry.toInt(&isNumber);
        if (isNumber && ParentOf(entry) == getpid() && !ignored_.contains(pid))
            children.append(pid);
    }
    return children;
}

bool TDescendants::WaitForAll(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        ReapEnded(Running());
        if (Running().isEmpty())
            return true;
        // The deadline is checked after the look, so even a time of 0 looks once.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

int TDescendants::EndAll() {
    const QList<pid_t> left = Running();
    for (pid_t pid : left) {
        kill(pid, SIGKILL);
        // Waiting without WNOHANG is fine here because SIGKILL cannot be caught.
        waitpid(pid, nullptr, 0);
    }
    return static_cast<int>(left.size());
}

QList<pid_t> ProcessesRunningFrom(const QString& folder) {
    QList<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (number &&
            QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry)).startsWith(folder))
            found.append(pid);
    }
    return found;
}

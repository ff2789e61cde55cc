#include "UserRights.h"

#include "FileSystem.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Between fork and exit the child makes system calls only: another thread of root's may have
// held a lock of the C library's at the fork. Everything it uses is made before.

namespace {

// Where the child writes what it read; root reads it from the other end of a pipe.
constexpr int kChildOutput = 3;
// A kind byte and the mode (32 bits) before what the child read.
constexpr qsizetype kEntryHeaderSize = 5;

// The user's groups, read before the child is made.
std::vector<gid_t> GroupsOf(const TUserAccount& user) {
    std::vector<gid_t> groups(64);
    const passwd* account = getpwuid(user.Uid);
    int count = static_cast<int>(groups.size());
    if (account == nullptr || getgrouplist(account->pw_name, user.Gid, groups.data(), &count) < 0) {
        groups.assign(1, user.Gid);
        return groups;
    }
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

unsigned DescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur > (1u << 20))
        return 1u << 20;
    return static_cast<unsigned>(limit.rlim_cur);
}

struct TChildPlan {
    TUserAccount user;
    std::vector<gid_t> groups;
    pid_t parent = 0;
    unsigned descriptorLimit = 0;
    int output = -1; // the pipe's end the child writes to
};

void CloseFrom(unsigned first, unsigned limit) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, first, ~0u, 0) == 0)
        return;
#endif
    for (unsigned fd = first; fd < limit; ++fd)
        close(static_cast<int>(fd));
}

// The child keeps none of root's open files: its output at kChildOutput, the standard
// descriptors on /dev/null.
bool KeepOwnDescriptorsOnly(int output, unsigned limit) {
    if (output >= 0 && output != kChildOutput && dup2(output, kChildOutput) < 0)
        return false;
    CloseFrom(output >= 0 ? kChildOutput + 1 : kChildOutput, limit);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0)
        return false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fd != null && dup2(null, fd) < 0)
            return false;
    }
    if (null > 2)
        close(null);
    return true;
}

void DefaultSignalHandlers() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &action, nullptr);
}

template <class TWork> [[noreturn]] void RunChild(const TChildPlan& plan, TWork& work) {
    // Root's handlers would act for root in the child (a SIGTERM of hers cancelling the
    // install): the defaults are set while every signal is still blocked.
    DefaultSignalHandlers();
    const TUserAccount& user = plan.user;
    if (!KeepOwnDescriptorsOnly(plan.output, plan.descriptorLimit) || setsid() < 0 ||
        setgroups(plan.groups.size(), plan.groups.data()) != 0 ||
        setresgid(user.Gid, user.Gid, user.Gid) != 0 ||
        setresuid(user.Uid, user.Uid, user.Uid) != 0)
        _exit(EPERM);
    // The change of ids cleared any death signal; set now, it ends the child with the run.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != plan.parent)
        _exit(ECANCELED);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    _exit(work());
}

int KillAndReap(pid_t child, int error) {
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return error;
}

// Waits for the child, at most kUserChildSeconds, reading what it writes to `output` (up to
// maxOutput bytes) meanwhile; its result is the child's exit status, an errno value.
int AwaitChild(pid_t child, int output, QByteArray* bytes, qsizetype maxOutput) {
    const QDeadlineTimer deadline(qint64(kUserChildSeconds) * 1000);
    bool reading = output >= 0;
    for (;;) {
        if (!reading) {
            int status = 0;
            const pid_t ended = waitpid(child, &status, WNOHANG);
            if (ended == child)
                return WIFEXITED(status) ? WEXITSTATUS(status) : ECANCELED;
            if (ended < 0 && errno != EINTR)
                return errno;
        }
        if (deadline.hasExpired())
            return KillAndReap(child, ETIMEDOUT);
        pollfd ready{output, POLLIN, 0};
        if (poll(&ready, reading ? 1 : 0, 5) <= 0 || ready.revents == 0)
            continue;
        char buffer[1 << 14];
        const ssize_t got = read(output, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        reading = got > 0;
        if (got > 0)
            bytes->append(buffer, got);
        if (bytes->size() > maxOutput)
            return KillAndReap(child, EFBIG);
    }
}

// Runs `work` in a child that has become the user; its result is an errno value, 0 for
// success. With `output`, what the child writes to kChildOutput is handed back there.
template <class TWork>
TResult<> AsUser(const TUserAccount& user, const QString& path, TWork work,
                 QByteArray* output = nullptr, qsizetype maxOutput = 0) {
    TChildPlan plan{user, GroupsOf(user), getpid(), DescriptorLimit()};
    int ends[2] = {-1, -1};
    if (output && pipe2(ends, O_CLOEXEC) != 0)
        return ErrnoFailure(path);
    TFileDescriptor readEnd(ends[0]);
    TFileDescriptor writeEnd(ends[1]);
    plan.output = writeEnd.Get();
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    const pid_t child = fork();
    if (child == 0)
        RunChild(plan, work);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    if (child < 0)
        return Failure(forkError, path);
    writeEnd.Reset();
    const int error = AwaitChild(child, readEnd.Get(), output, maxOutput);
    return error == 0 ? TResult<>() : TResult<>(Failure(error, path));
}

bool WriteAllBytes(int fd, const char* data, std::size_t left) {
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

int SyncFolderOf(const char* folder) {
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

// The child's report of an entry: its kind, its mode, then its bytes.
int TellEntry(TUserEntry::TKind kind, mode_t mode, const char* data = nullptr,
              std::size_t size = 0) {
    char header[kEntryHeaderSize];
    header[0] = static_cast<char>(kind);
    const std::uint32_t bits = mode & 07777;
    memcpy(header + 1, &bits, sizeof bits);
    if (!WriteAllBytes(kChildOutput, header, sizeof header) ||
        !WriteAllBytes(kChildOutput, data, size))
        return errno;
    return 0;
}

int TellFile(int fd, mode_t mode, qsizetype maxSize) {
    if (const int error = TellEntry(TUserEntry::TKind::File, mode))
        return error;
    char buffer[1 << 14];
    for (qsizetype total = 0; total <= maxSize;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        if (!WriteAllBytes(kChildOutput, buffer, static_cast<std::size_t>(got)))
            return errno;
        total += got;
    }
    return EFBIG;
}

int TellEntryAt(const char* path, qsizetype maxSize, bool followLink) {
    struct stat st;
    if ((followLink ? stat(path, &st) : lstat(path, &st)) != 0)
        return errno == ENOENT ? TellEntry(TUserEntry::TKind::None, 0) : errno;
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        const ssize_t size = readlink(path, target, sizeof target);
        return size < 0 ? errno : TellEntry(TUserEntry::TKind::Link, 0, target, std::size_t(size));
    }
    if (!S_ISREG(st.st_mode))
        return TellEntry(TUserEntry::TKind::Other, 0);
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return errno;
    struct stat opened;
    int error = fstat(fd, &opened) != 0 ? errno : 0;
    if (error == 0 && !S_ISREG(opened.st_mode))
        error = TellEntry(TUserEntry::TKind::Other, 0);
    else if (error == 0)
        error = opened.st_size > maxSize ? EFBIG : TellFile(fd, opened.st_mode, maxSize);
    close(fd);
    return error;
}

QByteArray FolderOf(const QString& path) {
    const QString folder = ExtractFilePath(path);
    return folder.isEmpty() ? QByteArray(".") : QFile::encodeName(folder);
}

} // namespace

bool IsStoppedByUser(int error) {
    return error == ETIMEDOUT || error == ECANCELED;
}

TResult<TUserEntry> ReadEntryAsUser(const TUserAccount& user, const QString& path,
                                    qsizetype maxSize, bool followLink) {
    const QByteArray name = QFile::encodeName(path);
    QByteArray bytes;
    const TResult<> told = AsUser(
        user, path, [&] { return TellEntryAt(name.constData(), maxSize, followLink); }, &bytes,
        kEntryHeaderSize + qMax<qsizetype>(maxSize, PATH_MAX));
    if (!told)
        return told.Cause();
    if (bytes.size() < kEntryHeaderSize)
        return Failure(EIO, path);
    TUserEntry entry;
    entry.Kind = static_cast<TUserEntry::TKind>(bytes.at(0));
    std::uint32_t mode = 0;
    memcpy(&mode, bytes.constData() + 1, sizeof mode);
    entry.Mode = mode;
    entry.Bytes = bytes.mid(kEntryHeaderSize);
    if (entry.Kind == TUserEntry::TKind::File && entry.Bytes.size() > maxSize)
        return Failure(EFBIG, path);
    return entry;
}

QString UserWriteSibling(const QString& path, const QByteArray& mark) {
    return ExtractFilePath(path) + QFile::decodeName(PrivateFilePrefix(mark)) +
           ExtractFileName(path);
}

TResult<> WriteFileAsUser(const TUserAccount& user, const QString& path, const QByteArray& bytes,
                          mode_t mode) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray sibling = QFile::encodeName(UserWriteSibling(path, PrivateFileMark()));
    const QByteArray folder = FolderOf(path);
    return AsUser(user, path, [&] {
        // One this run left when a write of it was stopped.
        unlink(sibling.constData());
        const int fd =
            open(sibling.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0)
            return errno;
        const bool written = fchmod(fd, mode) == 0 &&
                             WriteAllBytes(fd, bytes.constData(), std::size_t(bytes.size())) &&
                             fsync(fd) == 0;
        const int error = written ? 0 : errno;
        close(fd);
        if (!written || rename(sibling.constData(), target.constData()) != 0) {
            const int failed = written ? errno : error;
            unlink(sibling.constData());
            return failed;
        }
        return SyncFolderOf(folder.constData());
    });
}

TResult<> MakeLinkAsUser(const TUserAccount& user, const QString& path, const QByteArray& target) {
    const QByteArray name = QFile::encodeName(path);
    const QByteArray folder = FolderOf(path);
    return AsUser(user, path, [&] {
        if (unlink(name.constData()) != 0 && errno != ENOENT)
            return errno;
        if (symlink(target.constData(), name.constData()) != 0)
            return errno;
        return SyncFolderOf(folder.constData());
    });
}

TResult<> DeleteFileAsUser(const TUserAccount& user, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const QByteArray folder = FolderOf(path);
    return AsUser(user, path, [&] {
        return unlink(name.constData()) == 0 ? SyncFolderOf(folder.constData()) : errno;
    });
}

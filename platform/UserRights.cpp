#include "UserRights.h"

#include "FileSystem.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The user's groups, read before the child is made: the child calls only the system.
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

// Runs `work` in a child that has become the user; its result is an errno value, 0 for
// success. Between fork and exit the child makes system calls only.
template <class TWork> TResult<> AsUser(const TUserAccount& user, const QString& path, TWork work) {
    const std::vector<gid_t> groups = GroupsOf(user);
    const pid_t child = fork();
    if (child < 0)
        return ErrnoFailure(path);
    if (child == 0) {
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(user.Gid) != 0 ||
            setuid(user.Uid) != 0)
            _exit(EPERM);
        _exit(work());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return ErrnoFailure(path);
    }
    if (!WIFEXITED(status))
        return Failure(EINTR, path);
    const int error = WEXITSTATUS(status);
    return error == 0 ? TResult<>() : TResult<>(Failure(error, path));
}

bool WriteAllBytes(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = write(fd, data, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

TResult<> WriteFileAsUser(const TUserAccount& user, const QString& path, const QByteArray& bytes,
                          mode_t mode) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray sibling = QFile::encodeName(ExtractFilePath(path)) + PrivateFilePrefix() +
                               QByteArray::number(QRandomGenerator::global()->generate(), 16);
    return AsUser(user, path, [&] {
        const int fd =
            open(sibling.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0)
            return errno;
        const bool written = fchmod(fd, mode) == 0 && WriteAllBytes(fd, bytes) && fsync(fd) == 0;
        const int error = written ? 0 : errno;
        close(fd);
        if (!written || rename(sibling.constData(), target.constData()) != 0) {
            const int failed = written ? errno : error;
            unlink(sibling.constData());
            return failed;
        }
        return 0;
    });
}

TResult<> DeleteFileAsUser(const TUserAccount& user, const QString& path) {
    const QByteArray target = QFile::encodeName(path);
    return AsUser(user, path, [&] { return unlink(target.constData()) == 0 ? 0 : errno; });
}

#include "RunLog.h"

#include "FileDescriptor.h"
#include "FileSystem.h"
#include "TrustedPath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex LogLock;
TFileDescriptor LogFile;
QString LogPath;

// Opens `name` in the open folder for appending, creating it 0600 (exclusively when asked),
// following no link and never blocking on a FIFO planted in its place.
TResult<TFileDescriptor> OpenLogFileAt(int folder, const QString& name, bool exclusive) {
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                      (exclusive ? O_EXCL : 0);
    TFileDescriptor file(openat(folder, QFile::encodeName(name).constData(), flags, 0600));
    if (!file.IsValid())
        return ErrnoFailure(name);
    struct stat status;
    if (fstat(file.Get(), &status) != 0)
        return ErrnoFailure(name);
    // A second name could be another file's, given to the log in a folder others share.
    if (!IsTrustedFileStatus(status) || status.st_nlink > 1)
        return Failure(EPERM, name);
    if (fcntl(file.Get(), F_SETFL, O_WRONLY | O_APPEND) != 0)
        return ErrnoFailure(name);
    return file;
}

// The time, for the reader, and eight random letters or digits: another user who may write
// in the folder cannot make the name before the run does.
QString DatedName(const QString& program) {
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    for (int i = 0; i < 8; ++i)
        random += QLatin1Char(kDigits[QRandomGenerator::system()->bounded(36)]);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return QStringLiteral("%1-%2-%3.log").arg(program, stamp, random);
}

TResult<TFileDescriptor> OpenDatedLog(int folder, const QString& program, QString* name) {
    for (int attempt = 1;; ++attempt) {
        *name = DatedName(program);
        TResult<TFileDescriptor> file = OpenLogFileAt(folder, *name, true);
        if (file || file.Error() != EEXIST || attempt == 100)
            return file;
    }
}

} // namespace

TResult<QString> OpenRunLog(const QString& program, const QString& file) {
    const bool dated = file.isEmpty();
    const QFileInfo requested(QDir::current().absoluteFilePath(file));
    const QString folderPath = dated ? QDir::cleanPath(GetTempPathW()) : requested.absolutePath();
    TResult<TFileDescriptor> folder = OpenTrustedFolder(folderPath);
    if (!folder)
        return Failure(folder.Error(), folderPath);
    QString name = requested.fileName();
    TResult<TFileDescriptor> opened = dated ? OpenDatedLog(folder.Value().Get(), program, &name)
                                            : OpenLogFileAt(folder.Value().Get(), name, false);
    if (!opened)
        return Failure(opened.Error(), QDir(folderPath).filePath(opened.Detail()));
    std::lock_guard lock(LogLock);
    LogFile = std::move(opened.Value());
    LogPath = QDir(folderPath).filePath(name);
    return LogPath;
}

void LogLine(const QString& text) {
    std::lock_guard lock(LogLock);
    if (!LogFile.IsValid())
        return;
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QByteArray line = (stamp + u' ' + text + u'\n').toUtf8();
    // A log that cannot be written does not stop the run it describes.
    WriteAll(LogFile.Get(), line.constData(), static_cast<std::size_t>(line.size()));
}

void LogFailure(const QString& what, const TError& error) {
    LogLine(error.Detail().isEmpty()
                ? QStringLiteral("%1: %2").arg(what, error.Message())
                : QStringLiteral("%1: %2 (%3)").arg(what, error.Message(), error.Detail()));
}

QString RunLogPath() {
    std::lock_guard lock(LogLock);
    return LogPath;
}

void CloseRunLog() {
    std::lock_guard lock(LogLock);
    LogFile.Reset();
    LogPath.clear();
}

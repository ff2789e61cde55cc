/*
 * Turns an AppID into a lock file path, opens that file in its trusted folder and polls for an
 * exclusive flock on it. The returned descriptor is the lock: the caller keeps it for as long as
 * the product must stay locked.
 */
#include "ProductLock.h"

#include "SystemRoot.h"
#include "TrustedPath.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

QString ProductFileName(const QString& appId) {
    QString name;
    for (const QChar c : appId.toLower()) {
        // Since "%" is itself written out, two different lower-case IDs never share a name: "My
        // App" gives "my%0020app", and "/" becomes "%002f", which cannot lead into another folder.
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
            QStringLiteral("{}-_.").contains(c))
            name += c;
        else
            name += QStringLiteral("%%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return name;
}

namespace {

// Opens (making it where missing) the lock file in its trusted folder, never through a link.
TResult<TFileDescriptor> OpenLockFile(const QString& path) {
    const QString folderPath = QFileInfo(path).absolutePath();
    QStringList made;
    const TResult<TFileDescriptor> folder = OpenTrustedFolder(folderPath, &made);
    if (!folder)
        return Failure(folder.Error(), folderPath);
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    // O_CLOEXEC keeps programs this run starts from inheriting the descriptor, and with it the
    // lock, past the run's end.
    TFileDescriptor file(openat(folder.Value().Get(), name.constData(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat status;
    if (!file.IsValid() || fstat(file.Get(), &status) != 0)
        return ErrnoFailure(path);
    if (!S_ISREG(status.st_mode))
        return Failure(EPERM, path);
    return file;
}

} // namespace

QString ProductLockPath(const QString& appId) {
    return QFileInfo(RegistryStoreLocation()).absolutePath() + QStringLiteral("/locks/") +
           ProductFileName(appId) + QStringLiteral(".lock");
}

TResult<TFileDescriptor> LockProduct(const QString& appId, int waitMilliseconds) {
    const QString path = ProductLockPath(appId);
    TResult<TFileDescriptor> file = OpenLockFile(path);
    if (!file)
        return file;
    const QDeadlineTimer deadline(waitMilliseconds);
    // The deadline is looked at after a failed try, so a wait of 0 still tries once; 5000 allows
    // about 100 tries.
    while (flock(file.Value().Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return ErrnoFailure(path);
        if (deadline.hasExpired())
            return Failure(EWOULDBLOCK, path);
        QThread::msleep(50);
    }
    return file;
}

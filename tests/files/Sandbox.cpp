/*
 * Gives tests a temporary folder of their own, plain helpers to look at files, and scoped objects
 * that change process or system state and put it back. The sandbox makes relative names absolute,
 * and its folder goes away with the object. The helpers return a fixed value on failure instead of
 * raising an error.
 */
#include "Sandbox.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>
#include <sys/stat.h>

TSandbox::TSandbox() {
    dir_.setAutoRemove(true);
}

QString TSandbox::Path(const QString& relative) const {
    return dir_.path() + u'/' + relative;
}

QString TSandbox::WriteFile(const QString& relative, const QByteArray& content, mode_t mode) const {
    const QString path = Path(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    // Closing flushes the content. The chmod after it sets the exact mode, which the umask would
    // otherwise narrow.
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

QString TSandbox::MakeFolder(const QString& relative) const {
    const QString path = Path(relative);
    QDir().mkpath(path);
    return path;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // The marker tells a file that cannot be opened from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

mode_t ModeOf(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsSymLink(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool PathExists(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QStringList EntriesOf(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TScopedEnvironment::TScopedEnvironment(const char* name, const std::optional<QByteArray>& value)
    : name_(name) {
    // Saved just when set, so the destructor can tell an empty variable from an absent one.
    if (qEnvironmentVariableIsSet(name))
        saved_ = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

TScopedEnvironment::~TScopedEnvironment() {
    if (saved_)
        qputenv(name_, *saved_);
    else
        qunsetenv(name_);
}

TScopedUmask::TScopedUmask(mode_t mask) : saved_(::umask(mask)) {}

TScopedUmask::~TScopedUmask() {
    ::umask(saved_);
}

TScopedTmpfs::TScopedTmpfs(const QString& folder, const char* size)
    : folder_(QFile::encodeName(folder)) {
    const QByteArray options = QByteArray("size=") + size;
    mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", 0, options.constData()) == 0;
}

TScopedTmpfs::~TScopedTmpfs() {
    // Skipped after a failed mount. MNT_DETACH frees the folder even while something below it is
    // still open.
    if (mounted_)
        ::umount2(folder_.constData(), MNT_DETACH);
}

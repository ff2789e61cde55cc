/*
 * Gives a test a temporary folder tree and environment changes that are undone with it. Each
 * change is an object that remembers the earlier value; Enter and SetEnvironment push such objects
 * onto environment_, and the destructor unwinds them. Environment() instead prepares variables for
 * a child process and leaves this process alone.
 */
#include "Sandbox.h"

#include "Files.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

TScopedEnvironment::TScopedEnvironment(const char* name) : name_(name) {
    if (qEnvironmentVariableIsSet(name))
        saved_ = qgetenv(name);
}

// The delegated constructor runs first, so the old value is saved before it is overwritten.
TScopedEnvironment::TScopedEnvironment(const char* name, const std::optional<QByteArray>& value)
    : TScopedEnvironment(name) {
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

TScopedEnvironment::~TScopedEnvironment() {
    if (saved_)
        qputenv(name_.constData(), *saved_);
    else
        qunsetenv(name_.constData());
}

TSandbox::~TSandbox() {
    // Undone from the newest back, since a variable set twice has two entries: after A is set to 1
    // and then 2, the second entry restores 1 and the first the value from before. A vector's own
    // destruction does not promise this order.
    while (!environment_.empty())
        environment_.pop_back();
}

void TSandbox::MakeSystemFolders() const {
    QDir().mkpath(Desktop());
    QDir().mkpath(ToolsFolder());
    QDir().mkpath(Temp());
    ::chmod(QFile::encodeName(Temp()).constData(), 0700);
}

QString TSandbox::Path(const QString& relative) const {
    return dir_.path() + u'/' + relative;
}

QString TSandbox::Root(const QString& relative) const {
    const QString root = Path(QStringLiteral("root") + suffix_);
    return relative.isEmpty() ? root : root + u'/' + relative;
}

// Gives an empty path when the content cannot be written. The mode is set by chmod because, unlike
// the mode at a file's creation, it is not cut down by the umask.
QString TSandbox::WriteFile(const QString& relative, const QByteArray& content, mode_t mode) const {
    const QString path = Path(relative);
    if (!::WriteFile(path, content))
        return {};
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

QString TSandbox::MakeFolder(const QString& relative) const {
    const QString path = Path(relative);
    QDir().mkpath(path);
    return path;
}

void TSandbox::Enter() {
    if (!IsValid())
        ADD_FAILURE() << "cannot make a sandbox below $TMPDIR";
    MakeSystemFolders();
    SetEnvironment("QM_SYSROOT", QFile::encodeName(Root()));
    SetEnvironment("TMPDIR", QFile::encodeName(Temp()));
}

void TSandbox::SetEnvironment(const char* name, const std::optional<QByteArray>& value) {
    environment_.push_back(std::make_unique<TScopedEnvironment>(name, value));
}

QProcessEnvironment TSandbox::Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QM_SYSROOT", Root());
    environment.insert("TMPDIR", Temp());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

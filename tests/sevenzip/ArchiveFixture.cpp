#include "ArchiveFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <random>
#include <sys/stat.h>

QStringList Bcj2LzmaOptions() {
    return {QStringLiteral("-t7z"),           QStringLiteral("-m0=BCJ2"),
            QStringLiteral("-m1=LZMA:d=1m"),  QStringLiteral("-m2=LZMA:d=64k"),
            QStringLiteral("-m3=LZMA:d=64k"), QStringLiteral("-mb0:1"),
            QStringLiteral("-mb0s1:2"),       QStringLiteral("-mb0s2:3")};
}

Sandbox::Sandbox() : dir_(QDir::tempPath() + QStringLiteral("/sevenzip-XXXXXX")) {}

QString Sandbox::Path(const QString& relative) const {
    return dir_.filePath(relative);
}

void Sandbox::WriteFile(const QString& relative, const QByteArray& content, mode_t mode) const {
    const QString path = Path(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        qFatal("cannot write fixture file %s", qPrintable(path));
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

void Sandbox::MakeFolder(const QString& relative) const {
    QDir().mkpath(Path(relative));
}

QString RunSevenZip(const QString& workingFolder, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // 7zz reads the names it stores through the locale.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("7zz"), arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QStringLiteral("7zz %1 failed: %2")
            .arg(arguments.join(u' '), QString::fromLocal8Bit(process.readAll()));
    return QString();
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t FileMode(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

QByteArray NoiseBytes(qsizetype size, unsigned seed) {
    std::mt19937 generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(generator() & 0xFF);
    return bytes;
}

QByteArray TextBytes(qsizetype size) {
    QByteArray text;
    text.reserve(size);
    for (int line = 0; text.size() < size; ++line)
        text += QByteArray("line ") + QByteArray::number(line) + " of the product's notes\n";
    text.truncate(size);
    return text;
}

QStringList TreeListing(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString relative = QDir(folder).relativeFilePath(info.filePath());
        if (info.isDir() && !info.isSymLink())
            relative += u'/';
        entries.append(relative);
    }
    entries.sort();
    return entries;
}

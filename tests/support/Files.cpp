/*
 * Helpers that read, write and list files for the tests and build setup manifests. FolderTree is
 * the base of TreeListing, and WriteManifest passes the bytes of Utf16Manifest to WriteFile, which
 * reports a failure to the running test.
 */
#include "Files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    // The result is not checked, since a missing folder makes the open below fail.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const bool written =
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    if (!written)
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return written;
}

mode_t ModeOf(const QString& path) {
    struct stat st;
    // The mask drops the file type but keeps set-uid, set-gid and sticky bits. A result of 0 also
    // means that the path could not be read.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsSymLink(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool PathExists(const QString& path) {
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone still counts as existing.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QStringList EntriesOf(const QString& folder) {
    // On Unix, QDir::System is what brings links with a missing target into the list.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QMap<QString, QByteArray> FolderTree(const QString& folder) {
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        const QFileInfo& info = it.fileInfo();
        // Links are sorted out first, because isDir and isFile answer for the target.
        if (info.isSymLink())
            tree[relative] = "link -> " + QFile::encodeName(info.symLinkTarget());
        else
            tree[info.isDir() ? relative + '/' : relative] =
                info.isFile() ? ReadFile(path) : QByteArray();
    }
    return tree;
}

QStringList TreeListing(const QString& folder) {
    return FolderTree(folder).keys();
}

QByteArray Utf16Manifest(const QStringList& lines) {
    QByteArray bytes("\xFF\xFE");
    // The low byte goes first: "[" (U+005B) becomes 5B 00. Characters beyond U+FFFF are already
    // two QChars, the surrogate pair that UTF-16 needs.
    for (const QChar c : lines.join(QStringLiteral("\r\n")))
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

void WriteManifest(const QString& path, const QStringList& lines) {
    WriteFile(path, Utf16Manifest(lines));
}

QStringList ShippedManifestLines() {
    return {"[Setup]",
            "DisplayIcon = velmora.exe",
            "DisplayName = Veilkeep",
            "Publisher = www.veilkeep.com",
            "DefaultDirName=Veilkeep",
            "DefaultGroupName=Veilkeep",
            "DisplayVersion = 5.2",
            "AppID = {5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1",
            "UninstallDisplayIcon = Uninstaller.exe",
            "FileCount = 7",
            "Size = 6",
            "version = 5.2"};
}

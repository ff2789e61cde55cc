#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// The file's bytes; empty when it cannot be read.
QByteArray ReadFile(const QString& path);
// Writes the file, making its folders; a failure is also a failure of the running test.
bool WriteFile(const QString& path, const QByteArray& bytes);

mode_t ModeOf(const QString& path);           // permission bits of the path, links followed
bool IsSymLink(const QString& path);          // the path itself is a symbolic link
bool PathExists(const QString& path);         // the path itself exists (a link counts)
QStringList EntriesOf(const QString& folder); // sorted names, hidden ones included

// A snapshot of the tree: every path below the folder, folders with a trailing "/", with
// the bytes of each file; a symbolic link as "link -> " and its target, never followed.
QMap<QString, QByteArray> FolderTree(const QString& folder);
// The paths of the snapshot alone, sorted.
QStringList TreeListing(const QString& folder);

// The lines as a setup manifest is laid out: UTF-16 LE with a byte-order mark, CR LF
// between lines and none after the last.
QByteArray Utf16Manifest(const QStringList& lines);
// Writes the lines as a setup manifest.
void WriteManifest(const QString& path, const QStringList& lines);
// The shipped manifest's lines.
QStringList ShippedManifestLines();

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/types.h>

// The library the tests load: Debian's copy of 7-Zip's decoding library.
inline const QString kSevenZipLibrary = QStringLiteral("/usr/lib/p7zip/7z.so");

// 7zz options for the payload's method chain: BCJ2 with its three streams in LZMA.
QStringList Bcj2LzmaOptions();

// A fresh folder below $TMPDIR holding the sources, the archives and the targets.
class Sandbox {
  public:
    Sandbox();

    bool IsValid() const { return dir_.isValid(); }
    QString Path(const QString& relative) const;
    // Writes `content` to the relative path, making its folders; `mode` is set exactly.
    void WriteFile(const QString& relative, const QByteArray& content, mode_t mode = 0644) const;
    void MakeFolder(const QString& relative) const;

  private:
    QTemporaryDir dir_;
};

// Runs `7zz` with `arguments` in `workingFolder`; returns its output when it fails,
// an empty text when it succeeds.
QString RunSevenZip(const QString& workingFolder, const QStringList& arguments);

QByteArray ReadFile(const QString& path);
mode_t FileMode(const QString& path);
// Bytes that LZMA cannot shrink, the same for the same seed.
QByteArray NoiseBytes(qsizetype size, unsigned seed);
// Lines of text that compress well.
QByteArray TextBytes(qsizetype size);
// Every path below `folder`, relative to it, sorted; folders end in "/".
QStringList TreeListing(const QString& folder);

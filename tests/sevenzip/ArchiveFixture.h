#pragma once

#include "Files.h"
#include "Sandbox.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The library the tests load: Debian's copy of 7-Zip's decoding library.
inline const QString kSevenZipLibrary = QStringLiteral("/usr/lib/p7zip/7z.so");

// 7zz options for the payload's method chain: BCJ2 with its three streams in LZMA.
QStringList Bcj2LzmaOptions();

// Runs `7zz` with `arguments` in `workingFolder`; returns its output when it fails,
// an empty text when it succeeds.
QString RunSevenZip(const QString& workingFolder, const QStringList& arguments);

// Bytes that LZMA cannot shrink, the same for the same seed.
QByteArray NoiseBytes(qsizetype size, unsigned seed);
// Lines of text that compress well.
QByteArray TextBytes(qsizetype size);

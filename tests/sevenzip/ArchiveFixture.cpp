/*
 * Makes the archives and the file contents that the 7-Zip tests work on. Archives come from the
 * real 7zz program, whose failure is handed back as text, so a caller can compare the result with
 * an empty string. The contents are computed and so are the same on every run.
 */
#include "ArchiveFixture.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <random>

QStringList Bcj2LzmaOptions() {
    // The -mb options tie the streams of coder 0, BCJ2, to coders 1, 2 and 3.
    return {QStringLiteral("-t7z"),           QStringLiteral("-m0=BCJ2"),
            QStringLiteral("-m1=LZMA:d=1m"),  QStringLiteral("-m2=LZMA:d=64k"),
            QStringLiteral("-m3=LZMA:d=64k"), QStringLiteral("-mb0:1"),
            QStringLiteral("-mb0s1:2"),       QStringLiteral("-mb0s2:3")};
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
    // -1 waits without a time limit, as packing large contents may take long.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QStringLiteral("7zz %1 failed: %2")
            .arg(arguments.join(u' '), QString::fromLocal8Bit(process.readAll()));
    return QString();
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
    // The last line usually runs past the size, so it is cut.
    text.truncate(size);
    return text;
}

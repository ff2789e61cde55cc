// qmpack: makes a setup program without a compiler, by joining a built `velmora`
// with the data blocks it carries.

#include "EmbeddedBlocks.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct BlockOption {
    const char* option;
    const char* block;
    const char* help;
};

// The blocks a setup program carries, in the order they are joined.
constexpr BlockOption kBlockOptions[] = {
    {"manifest", "INIFILE", "the setup manifest"},
    {"installok", "IMGINSTALLOK", "the finish page picture (PNG)"},
    {"welcome", "IMGWELCOME", "the welcome page picture (PNG)"},
    {"archive", "7ZFILES", "a ready 7z archive to carry as the payload"},
    {"library", "7Z_DLL", "7-Zip's decoding library"},
    {"uninstaller", "UNINSTALLER", "the uninstaller program"},
};

int Fail(const QString& message) {
    fprintf(stderr, "qmpack: %s\n", qPrintable(message));
    return 1;
}

// Packs every entry of `folder` into a 7z archive with LZMA and the BCJ2 filter.
bool PackFolder(const QString& sevenZip, const QString& folder, const QString& archive,
                QString* error) {
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (entries.isEmpty()) {
        *error = QStringLiteral("the payload folder %1 is empty or missing").arg(folder);
        return false;
    }
    QProcess packer;
    packer.setWorkingDirectory(folder);
    packer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    packer.setStandardOutputFile(QProcess::nullDevice());
    packer.start(sevenZip, QStringList{QStringLiteral("a"), QStringLiteral("-t7z"),
                                       QStringLiteral("-mf=BCJ2"), QStringLiteral("-m0=LZMA"),
                                       QStringLiteral("-bso0"), QStringLiteral("-bsp0"), archive,
                                       QStringLiteral("--")} +
                               entries);
    if (!packer.waitForFinished(-1) || packer.exitStatus() != QProcess::NormalExit ||
        packer.exitCode() != 0) {
        *error = QStringLiteral("%1 could not pack %2").arg(sevenZip, folder);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Joins a built setup program with the data blocks it carries."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("program"), QStringLiteral("the built setup program"),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("output"), QStringLiteral("the setup program to write"),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("payload"),
                      QStringLiteral("a folder to pack as the payload (7z, LZMA, BCJ2)"),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("7zz"), QStringLiteral("the 7z packer to use"),
                      QStringLiteral("program"), QStringLiteral("7zz")});
    for (const BlockOption& option : kBlockOptions)
        parser.addOption({QString::fromLatin1(option.option), QString::fromLatin1(option.help),
                          QStringLiteral("file")});
    parser.process(app);

    if (!parser.isSet(QStringLiteral("program")) || !parser.isSet(QStringLiteral("output")))
        return Fail(QStringLiteral("--program and --output are required"));
    if (parser.isSet(QStringLiteral("payload")) && parser.isSet(QStringLiteral("archive")))
        return Fail(QStringLiteral("give either --payload or --archive"));

    QTemporaryDir work;
    if (!work.isValid())
        return Fail(QStringLiteral("cannot make a temporary folder"));
    QList<EmbeddedBlockSource> blocks;
    for (const BlockOption& option : kBlockOptions) {
        QString path = parser.value(QString::fromLatin1(option.option));
        if (QLatin1String(option.block) == QLatin1String("7ZFILES") &&
            parser.isSet(QStringLiteral("payload"))) {
            QString error;
            path = work.filePath(QStringLiteral("payload.7z"));
            const QString packer = QStandardPaths::findExecutable(parser.value("7zz"));
            if (packer.isEmpty())
                return Fail(QStringLiteral("cannot find the packer %1").arg(parser.value("7zz")));
            if (!PackFolder(packer, QDir(parser.value("payload")).absolutePath(), path, &error))
                return Fail(error);
        }
        if (!path.isEmpty())
            blocks.append({QString::fromLatin1(option.block), QStringLiteral("FILE"), path});
    }
    QString error;
    if (!AppendBlocks(parser.value("program"), parser.value("output"), blocks, &error))
        return Fail(error);
    return 0;
}

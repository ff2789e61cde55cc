// qmpack: makes a setup program without a compiler, by joining a built `velmora`
// with the data blocks it carries.

#include "EmbeddedBlocks.h"
#include "Error.h"
#include "SetupBlocks.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

int Fail(const QString& message) {
    fprintf(stderr, "qmpack: %s\n", qPrintable(message));
    return 1;
}

// One file or folder of the payload. hasData is false for folders and empty files, and decides
// which packer run adds the entry.
struct PayloadEntry {
    QString path; // relative to the payload folder
    qint64 size = 0;
    bool hasData = false;
};

// Every entry below `folder`, folders included, in a fixed order.
QList<PayloadEntry> ListPayload(const QString& folder) {
    QList<PayloadEntry> entries;
    // Hidden and System must be asked for, or the iterator would leave such entries out of the
    // payload without a word.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const qint64 size = info.isFile() ? info.size() : 0;
        entries.append({QDir(folder).relativeFilePath(info.filePath()), size, size > 0});
    }
    // The iterator promises no order, so sorting by path gives the same lists for the same folder.
    std::sort(entries.begin(), entries.end(),
              [](const PayloadEntry& a, const PayloadEntry& b) { return a.path < b.path; });
    return entries;
}

// Deals the files with data into `count` groups of about equal size, each file whole:
// the largest file first, each into the group that holds the least so far.
QList<QStringList> BalancedGroups(const QList<PayloadEntry>& entries, int count) {
    QList<PayloadEntry> files;
    for (const PayloadEntry& entry : entries) {
        if (entry.hasData)
            files.append(entry);
    }
    // A stable sort keeps files of equal size in path order, so the grouping doesn't vary between
    // runs.
    std::stable_sort(files.begin(), files.end(),
                     [](const PayloadEntry& a, const PayloadEntry& b) { return a.size > b.size; });
    // Never more groups than files, so no group is empty. Without any file there are no groups,
    // and the loop below, which needs at least one, doesn't run.
    QList<QStringList> groups(std::min<qsizetype>(count, files.size()));
    QList<qint64> sizes(groups.size(), 0);
    for (const PayloadEntry& file : files) {
        // min_element picks the first of equal sums. Sizes 9, 7, 5, 4 in two groups: 9 goes to
        // group 0, 7 and 5 to group 1 (now 12), and 4 to group 0 (now 13).
        const qsizetype lightest = std::min_element(sizes.cbegin(), sizes.cend()) - sizes.cbegin();
        groups[lightest].append(file.path);
        sizes[lightest] += file.size;
    }
    // The files were dealt out by size; inside a block they go back to path order.
    for (QStringList& group : groups)
        group.sort();
    return groups;
}

// A list file for 7zz: one path a line, in UTF-8.
bool WriteListFile(const QString& path, const QStringList& names, QString* error) {
    // The file is closed when this function returns, before the packer is started to read it.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(names.join('\n').toUtf8() + '\n') < 0) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

// Runs the packer once, with `folder` as its working directory, so the relative paths in the list
// files are found there. The archive and list paths in `arguments` should therefore be absolute.
bool RunPacker(const QString& sevenZip, const QString& folder, const QStringList& arguments,
               QString* error) {
    QProcess packer;
    packer.setWorkingDirectory(folder);
    packer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The packer's standard output is dropped, as qmpack's own carries the report lines; its
    // errors still reach the user.
    packer.setStandardOutputFile(QProcess::nullDevice());
    // Names are taken as they stand, never as wildcards; list files are UTF-8.
    packer.start(sevenZip, QStringList{QStringLiteral("a"), QStringLiteral("-t7z"),
                                       QStringLiteral("-spd"), QStringLiteral("-scsUTF-8"),
                                       QStringLiteral("-bso0"), QStringLiteral("-bsp0")} +
                               arguments);
    // -1 lifts the default limit of 30 seconds, which a large payload could exceed. The wait also
    // fails when the packer can't be started, and a crash is told apart from a plain exit code.
    if (!packer.waitForFinished(-1) || packer.exitStatus() != QProcess::NormalExit ||
        packer.exitCode() != 0) {
        *error = QStringLiteral("%1 could not pack %2").arg(sevenZip, folder);
        return false;
    }
    return true;
}

// Adds the folders and empty files, which need no solid block: every entry named, every
// file with data left out (a folder named would bring its content along).
bool PackEntriesWithoutData(const QString& sevenZip, const QString& folder,
                            const QList<PayloadEntry>& entries, const QString& archive,
                            const QString& lists, QString* error) {
    // With a folder "a" that holds "a/b.txt" of 5 bytes, "a" goes to the first list and "a/b.txt"
    // to the second. The packer then stores the folder, but leaves the file for its solid block.
    QStringList withoutData, withData;
    for (const PayloadEntry& entry : entries)
        (entry.hasData ? withData : withoutData).append(entry.path);
    // No archive is made here in this case; the first block's run then creates it.
    if (withoutData.isEmpty())
        return true;
    const QString included = lists + QStringLiteral("/without-data");
    const QString excluded = lists + QStringLiteral("/with-data");
    // The chain stops at the first failure, so `error` holds the message of the step that failed.
    return WriteListFile(included, withoutData, error) &&
           WriteListFile(excluded, withData, error) &&
           RunPacker(sevenZip, folder, {archive, '@' + included, "-x@" + excluded}, error);
}

// Packs every entry of `folder` into a 7z archive with LZMA and the BCJ2 filter, in
// `blocks` solid blocks of about equal size, so that the install can decode them on as
// many cores at once. Each block is added by its own run of the packer, which keeps the
// blocks already in the archive as they are. Every thread that decodes a block holds its
// dictionary: 16 MiB keeps two of them and the program under 100 MiB.
bool PackFolder(const QString& sevenZip, const QString& folder, const QString& archive, int blocks,
                QString* error) {
    const QList<PayloadEntry> entries = ListPayload(folder);
    if (entries.isEmpty()) {
        *error = QStringLiteral("the payload folder %1 is empty or missing").arg(folder);
        return false;
    }
    // The list files hold one path a line, so a name with a line break would be read as two names.
    for (const PayloadEntry& entry : entries) {
        if (entry.path.contains('\n')) {
            *error = QStringLiteral("a payload name holds a line break: %1").arg(entry.path);
            return false;
        }
    }
    // The list files go beside the archive, so its folder must be writable and is best a temporary
    // one: nothing here removes them.
    const QString lists = QFileInfo(archive).absolutePath();
    // This run and the ones below all add to the same archive, so they must go one after another,
    // and `archive` must not exist beforehand, or its old entries would stay in it.
    if (!PackEntriesWithoutData(sevenZip, folder, entries, archive, lists, error))
        return false;
    // There can be fewer groups than `blocks`: three files with data and a count of 8 give three
    // solid blocks.
    const QList<QStringList> groups = BalancedGroups(entries, blocks);
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QString list = lists + QStringLiteral("/block-%1").arg(i);
        if (!WriteListFile(list, groups[i], error) ||
            !RunPacker(
                sevenZip, folder,
                {QStringLiteral("-mf=BCJ2"), QStringLiteral("-m0=LZMA:d=16m"), archive, '@' + list},
                error))
            return false;
    }
    return true;
}

// One line per block on standard output: name, original size, stored size, packing.
const char* PackingName(TBlockPacking packing) {
    // There is no default case: a packing added to the enum without a case here would be printed
    // as "raw".
    switch (packing) {
    case TBlockPacking::Xz:
        return "xz";
    case TBlockPacking::AgainstProgram:
        return "lzma2-against-program";
    case TBlockPacking::Raw:
        break;
    }
    return "raw";
}

// The fields are separated by tabs. Both --report and --list print through here, so their lines
// have the same form.
void Report(const QList<EmbeddedBlock>& blocks) {
    for (const EmbeddedBlock& block : blocks)
        printf("%s\t%llu\t%llu\t%s\n", qPrintable(block.name),
               static_cast<unsigned long long>(block.originalSize),
               static_cast<unsigned long long>(block.size), PackingName(block.packing));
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
    parser.addOption({QStringLiteral("write-archive"),
                      QStringLiteral("also write the packed payload archive to this file"),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("pack-cache"),
                      QStringLiteral("keep packed blocks in this folder, and take a block of the "
                                     "same bytes from there rather than pack it again"),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("fast"),
                      QStringLiteral("pack at the fastest preset rather than the strongest: "
                                     "larger blocks in a fraction of the time (for builds that "
                                     "only test)")});
    parser.addOption(
        {QStringLiteral("report"),
         QStringLiteral("print a line per block: its name, original size, stored "
                        "size (bytes) and packing (xz, lzma2-against-program or raw)")});
    parser.addOption({QStringLiteral("list"),
                      QStringLiteral("print the report's lines for the blocks a built setup "
                                     "program carries, and nothing else"),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("cores"),
                      QStringLiteral("the cores the install decodes the payload on, at least 2: "
                                     "it is packed in that many solid blocks (default 2)"),
                      QStringLiteral("count"), QStringLiteral("2")});
    // Each block of the table brings its own option for a ready-made file, so a new entry in
    // kSetupBlocks needs no change here.
    for (const TSetupBlock& block : kSetupBlocks)
        parser.addOption({QString::fromLatin1(block.packOption), QString::fromLatin1(block.about),
                          QStringLiteral("file")});
    // process() ends the program itself for --help and for an unknown option, so the code below
    // sees only options declared above.
    parser.process(app);

    // Handled before the required options are checked, as listing needs neither --program nor
    // --output.
    if (parser.isSet(QStringLiteral("list"))) {
        const TEmbeddedBlocks carried = TEmbeddedBlocks::OfFile(parser.value("list"));
        if (!carried.IsValid())
            return Fail(carried.Error());
        Report(carried.Blocks());
        return 0;
    }
    if (!parser.isSet(QStringLiteral("program")) || !parser.isSet(QStringLiteral("output")))
        return Fail(QStringLiteral("--program and --output are required"));
    // "archive" isn't among the options added by name above: it has to be the packOption of an
    // entry in kSetupBlocks.
    if (parser.isSet(QStringLiteral("payload")) && parser.isSet(QStringLiteral("archive")))
        return Fail(QStringLiteral("give either --payload or --archive"));

    bool coresGiven = false;
    // The default "2" is read the same way as a given value. Text that isn't a whole number clears
    // coresGiven.
    const int cores = parser.value(QStringLiteral("cores")).toInt(&coresGiven);
    if (!coresGiven || cores < 2)
        return Fail(QStringLiteral("--cores takes a number of at least 2"));

    // The folder is deleted when `work` is destroyed. It must outlive AppendBlocks, because
    // `blocks` only holds the path of the archive packed inside it.
    QTemporaryDir work;
    if (!work.isValid())
        return Fail(QStringLiteral("cannot make a temporary folder"));
    QList<EmbeddedBlockSource> blocks;
    // Settles the source file of each block: the file its option names or, for the archive block
    // when --payload is given, an archive packed now. A block with neither keeps an empty path and
    // is left out.
    for (const TSetupBlock& block : kSetupBlocks) {
        QString path = parser.value(QString::fromLatin1(block.packOption));
        if (QLatin1String(block.name) == QLatin1String(kArchiveBlock.name) &&
            parser.isSet(QStringLiteral("payload"))) {
            QString error;
            path = work.filePath(QStringLiteral("payload.7z"));
            // findExecutable looks a bare name up in PATH, so a missing packer gets its own
            // message before any packing starts.
            const QString packer = QStandardPaths::findExecutable(parser.value("7zz"));
            if (packer.isEmpty())
                return Fail(QStringLiteral("cannot find the packer %1").arg(parser.value("7zz")));
            if (!PackFolder(packer, QDir(parser.value("payload")).absolutePath(), path, cores,
                            &error))
                return Fail(error);
            const QString copy = parser.value(QStringLiteral("write-archive"));
            if (!copy.isEmpty()) {
                // QFile::copy doesn't overwrite, so an earlier copy has to go first. If it can't
                // be removed, the copy fails and is reported.
                QFile::remove(copy);
                if (!QFile::copy(path, copy))
                    return Fail(QStringLiteral("cannot write %1").arg(copy));
            }
        }
        if (!path.isEmpty())
            blocks.append({QString::fromLatin1(block.name), QLatin1String(kSetupBlockType), path});
    }
    // Without --pack-cache the folder passed is an empty string. The result carries the blocks as
    // stored, with the sizes and packing that the report prints.
    const TResult<QList<EmbeddedBlock>> appended = AppendBlocks(
        parser.value("program"), parser.value("output"), blocks,
        parser.value(QStringLiteral("pack-cache")),
        parser.isSet(QStringLiteral("fast")) ? TPackingEffort::Fastest : TPackingEffort::Strongest);
    if (!appended)
        return Fail(TError::FromErrno(QString(), appended.Detail(), appended.Error()).Detail());
    if (parser.isSet(QStringLiteral("report")))
        Report(appended.Value());
    return 0;
}

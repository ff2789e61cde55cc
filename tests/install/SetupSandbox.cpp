/*
 * Builds a throwaway system root for install tests, packs setup programs into it with qmpack and
 * runs them against it. The constructor lays out the folders, PackSetup turns pairs of option and
 * path into a qmpack command line, and Run starts a program with variables that point it at this
 * root, temporary folder and log. The log file is the channel back from the product, read afresh
 * at each query. The free functions write and read the files and folder trees that tests compare.
 */
#include "SetupSandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>

namespace {

const QString kBin = QStringLiteral(QM_BIN_DIR);
const QString kBuild = QStringLiteral(QM_BIN_DIR "/..");

SetupSandbox::Blocks DefaultBlocks() {
    return {{"manifest", kBuild + "/product/Setup.ini"},
            {"welcome", kBuild + "/art/welcome.png"},
            {"installok", kBuild + "/art/installok.png"},
            {"payload", kBuild + "/product/payload"},
            {"library", QStringLiteral(QM_SEVENZIP_LIBRARY)},
            {"uninstaller", kBin + "/Uninstaller"},
            {"regsvr32", kBin + "/regsvr32.exe"},
            {"qmbatch", kBin + "/qmbatch"},
            {"icon", kBuild + "/art/velmora-icon.png"}};
}

} // namespace

// When the temporary folder could not be made, nothing else is set up, so a caller checks
// IsValid() before using the rest.
SetupSandbox::SetupSandbox(const QString& suffix) : suffix_(suffix) {
    if (!dir_.isValid())
        return;
    QDir().mkpath(Root() + "/desktop");
    QDir().mkpath(Root() + "/usr/local/libexec/qm");
    QDir().mkpath(Temp());
    chmod(QFile::encodeName(Temp()).constData(), 0700);
    // The tools folder has to exist by now, because QFile::copy makes no parent folders.
    QFile::copy(kBin + "/regsvr32.exe", Root() + "/usr/local/libexec/qm/regsvr32.exe");
    QFile::copy(kBin + "/qmbatch", Root() + "/usr/local/libexec/qm/qmbatch");
}

QString SetupSandbox::PackSetup(const Blocks& blocks) const {
    // One counter for all sandboxes of the process gives velmora-1, velmora-2 and so on, so a
    // later pack never writes over an earlier program.
    static int count = 0;
    const QString output = Path(QStringLiteral("velmora-%1").arg(++count));
    QStringList arguments{"--program", kBin + "/velmora.bin", "--output", output};
    Blocks all = DefaultBlocks();
    // An archive takes the place of the default payload. The default goes before the caller's
    // blocks are laid over it, so a payload given along with an archive still reaches qmpack.
    if (blocks.contains("archive"))
        all.remove("payload");
    for (auto it = blocks.cbegin(); it != blocks.cend(); ++it)
        all[it.key()] = it.value();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // Giving {"icon", ""} overwrites the default path with an empty text, and --icon is then
        // left out.
        if (!it.value().isEmpty())
            arguments << "--" + it.key() << it.value();
    }
    QProcess packer;
    packer.start(kBin + "/qmpack", arguments);
    packer.waitForFinished(-1);
    return packer.exitCode() == 0 ? output : QString();
}

QProcessEnvironment SetupSandbox::Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QM_SYSROOT", Root());
    environment.insert("TMPDIR", Temp());
    environment.insert("QM_PRODUCT_LOG", Path("product.log"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

SetupSandbox::Result SetupSandbox::Run(const QString& program, const QStringList& arguments) const {
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.start(program, arguments);
    process.waitForFinished(-1);
    // A crash or death by signal has no exit code of its own and is told as -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

QString SetupSandbox::ProductLogText() const {
    return QString::fromUtf8(ReadFile(Path("product.log")));
}

QList<QStringList> SetupSandbox::ProductLog() const {
    QList<QStringList> lines;
    // Skipping empty parts drops the piece after the last newline: "a\tb\n" gives the one line
    // {"a", "b"}. A missing log gives an empty list.
    for (const QString& line : ProductLogText().split('\n', Qt::SkipEmptyParts))
        lines.append(line.split('\t'));
    return lines;
}

bool SetupSandbox::WaitForLogLine(const QStringList& line) const {
    QDeadlineTimer deadline(30000);
    // The whole log is read again on each pass, and a line counts once all its fields are equal,
    // so a half-written line is simply met again 20 ms later.
    while (!ProductLog().contains(line)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

QStringList SetupSandbox::TempEntries() const {
    return QDir(Temp()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void WriteManifest(const QString& path, const QStringList& lines) {
    const QString text = lines.join(QStringLiteral("\r\n"));
    QByteArray bytes("\xff\xfe", 2);
    // Low byte first, whatever the machine's byte order: "A" (U+0041) becomes 41 00. Characters
    // beyond U+FFFF go out as their two surrogates.
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    WriteFile(path, bytes);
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

QMap<QString, QByteArray> FolderTree(const QString& folder) {
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        const QFileInfo& info = it.fileInfo();
        // Links are sorted out first because isDir() and isFile() look through them to the target.
        if (info.isSymLink())
            tree[relative] = "link -> " + QFile::encodeName(info.symLinkTarget());
        else
            tree[info.isDir() ? relative + '/' : relative] =
                info.isFile() ? ReadFile(path) : QByteArray();
    }
    return tree;
}

QByteArray ReadFile(const QString& path) {
    // A file that cannot be opened reads the same as an empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    // Making the parent folders lets a test plant a file in a folder that does not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

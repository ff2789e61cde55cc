/*
 * Prepares a sandbox in which setup programs are made, run and watched. The constructor creates
 * the system folders and copies the two tools in, PackSetup makes a program from the build's
 * outputs, and Run starts a program with the sandbox's environment. That environment names the log
 * file through QM_PRODUCT_LOG; ProductLog reads the file back and WaitForLogLine polls it.
 */
#include "SetupSandbox.h"

#include "Polling.h"
#include "Programs.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>

namespace {

const QString kBin = QStringLiteral(QM_BIN_DIR);
const QString kBuild = QStringLiteral(QM_BIN_DIR "/..");

// The keys are qmpack's option names without the leading dashes, which PackSetup adds.
SetupSandbox::Blocks DefaultBlocks() {
    return {{"manifest", kBuild + "/product/Setup.ini"},
            {"welcome", kBuild + "/art/welcome.png"},
            {"installok", kBuild + "/art/installok.png"},
            {"welcome-2x", kBuild + "/art/welcome@2x.png"},
            {"installok-2x", kBuild + "/art/installok@2x.png"},
            {"payload", kBuild + "/product/payload"},
            {"library", QStringLiteral(QM_SEVENZIP_LIBRARY)},
            {"uninstaller", kBin + "/Uninstaller"},
            {"regsvr32", kBin + "/regsvr32.exe"},
            {"qmbatch", kBin + "/qmbatch"},
            {"icon", kBuild + "/art/velmora-icon.png"}};
}

} // namespace

SetupSandbox::SetupSandbox(const QString& suffix) : TSandbox(suffix) {
    if (!IsValid())
        return;
    MakeSystemFolders();
    QFile::copy(kBin + "/regsvr32.exe", ToolsFolder() + "regsvr32.exe");
    QFile::copy(kBin + "/qmbatch", ToolsFolder() + "qmbatch");
}

QString SetupSandbox::PackSetup(const Blocks& blocks) const {
    // Counted across all sandboxes of the process, so two calls give velmora-1 and velmora-2.
    // QFile::copy does not overwrite, so each copy needs a name of its own.
    static int count = 0;
    const QString output = Path(QStringLiteral("velmora-%1").arg(++count));
    // The build joined the default blocks to the setup program already.
    if (blocks.isEmpty())
        return QFile::copy(kBin + "/velmora", output) ? output : QString();
    QStringList arguments{"--program", kBin + "/velmora.bin", "--output", output};
    arguments << "--pack-cache" << kBuild + "/qmpack-cache"
              << "--fast";
    // The defaults come first and the given blocks replace them by key. An archive takes the
    // payload's place, so the default payload is dropped before that.
    Blocks all = DefaultBlocks();
    if (blocks.contains("archive"))
        all.remove("payload");
    for (auto it = blocks.cbegin(); it != blocks.cend(); ++it)
        all[it.key()] = it.value();
    // A block given as an empty text has replaced its default path by now, so skipping it here
    // leaves the option out altogether.
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (!it.value().isEmpty())
            arguments << "--" + it.key() << it.value();
    }
    QProcess packer;
    packer.start(kBin + "/qmpack", arguments);
    packer.waitForFinished(-1);
    return packer.exitCode() == 0 ? output : QString();
}

QString SetupSandbox::PayloadCopy(const QString& name) const {
    const QString folder = Path(name);
    QDir().mkpath(folder);
    // Takes only the files directly in the payload folder; subfolders are not followed.
    for (const QString& file : QDir(kBuild + "/product/payload").entryList(QDir::Files))
        QFile::copy(kBuild + "/product/payload/" + file, folder + '/' + file);
    return folder;
}

// Neither this method nor Environment is virtual: called through a TSandbox reference, they leave
// out the product log.
void SetupSandbox::Enter() {
    TSandbox::Enter();
    SetEnvironment("QM_PRODUCT_LOG", QFile::encodeName(ProductLogPath()));
}

QProcessEnvironment SetupSandbox::Environment() const {
    QProcessEnvironment environment = TSandbox::Environment();
    environment.insert("QM_PRODUCT_LOG", ProductLogPath());
    return environment;
}

SetupSandbox::Result SetupSandbox::Run(const QString& program, const QStringList& arguments) const {
    const ProgramRun run = RunProgram(program, arguments, Environment());
    return {run.Status(), run.standardError};
}

QString SetupSandbox::ProductLogText() const {
    return QString::fromUtf8(ReadFile(ProductLogPath()));
}

QList<QStringList> SetupSandbox::ProductLog() const {
    QList<QStringList> lines;
    // Empty lines are dropped, but empty fields between tabs stay, so a line with two tabs in a
    // row still keeps its later fields in position.
    for (const QString& line : ProductLogText().split('\n', Qt::SkipEmptyParts))
        lines.append(line.split('\t'));
    return lines;
}

bool SetupSandbox::WaitForLogLine(const QStringList& line) const {
    // The whole log is read anew every 20 ms for up to 30 seconds, so a line logged before the
    // call counts too. It matches only when all its fields are equal.
    return WaitUntil([&] { return ProductLog().contains(line); }, 30000, 20);
}

QStringList SetupSandbox::TempEntries() const {
    // Hidden entries are listed too, so a leftover whose name starts with a dot shows up.
    return QDir(Temp()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

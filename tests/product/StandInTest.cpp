// The stand-in product: which files it consists of, and the trace that its programs and
// libraries leave in the product log.

#include "Files.h"
#include "ProductPaths.h"
#include "Programs.h"
#include "Sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Makes tabs and line ends visible in failure messages: a tab between two words is shown as a
// backslash and a "t".
QString Describe(const QString& text) {
    QString shown = text;
    return shown.replace(QLatin1Char('\t'), QLatin1String("\\t"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

class StandInTest : public testing::Test {
  protected:
    QString logPath() const { return m_sandbox.Path(QStringLiteral("product.log")); }
    QString log() const { return QString::fromUtf8(ReadFile(logPath())); }
    TSandbox m_sandbox;
};

TEST_F(StandInTest, PayloadFolderHoldsExactlyTheSevenProductFiles) {
    // The order matters, since the lists are compared item by item. Sorting by name puts
    // "CtxVerb.dll" before "CtxVerb64.dll" because the dot comes before the digit 6. Subfolders
    // are listed too, so a stray one fails the test.
    const QStringList expected = {"CtxVerb.dll",  "CtxVerb64.dll", "qshifter.exe",  "quillet.dll",
                                  "updprobe.exe", "velmora.exe",   "velmorasvr.exe"};
    const QStringList found =
        QDir(QStringLiteral(QM_PAYLOAD_DIR))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    EXPECT_EQ(found, expected) << "expected " << expected.join(", ").toStdString() << ", found "
                               << found.join(", ").toStdString();
    for (const char* program : {"velmora.exe", "velmorasvr.exe", "updprobe.exe", "qshifter.exe"})
        EXPECT_TRUE(QFileInfo(PayloadFile(program)).isExecutable()) << program;
}

// The expected line is the whole log after one run, its line end included.
struct ProgramCase {
    const char* program;
    QStringList arguments;
    const char* expectedLine;
};

TEST_F(StandInTest, EachProgramLogsItsNameAndArgumentsSeparatedByTabs) {
    // Arguments must reach the log unchanged: quotes stay part of the text, a space does not split
    // an argument, and an empty argument still gets its tab, so {"", "x"} gives two tabs in a row
    // before "x".
    const ProgramCase cases[] = {
        {"velmora.exe", {}, "velmora.exe\n"},
        {"velmora.exe", {"--start", "two words"}, "velmora.exe\t--start\ttwo words\n"},
        {"velmorasvr.exe", {"-i"}, "velmorasvr.exe\t-i\n"},
        {"velmorasvr.exe", {"-u"}, "velmorasvr.exe\t-u\n"},
        {"updprobe.exe", {"-install"}, "updprobe.exe\t-install\n"},
        {"updprobe.exe", {"-uninstall"}, "updprobe.exe\t-uninstall\n"},
        {"qshifter.exe", {"\"/opt/Veil keep\""}, "qshifter.exe\t\"/opt/Veil keep\"\n"},
        {"qshifter.exe", {"", "x"}, "qshifter.exe\t\tx\n"},
    };
    QProcessEnvironment environment = EnvironmentWithLog(logPath());
    // Qt's offscreen platform lets a program with windows start on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const ProgramCase& c : cases) {
        // Programs append to the log, so the line of the previous case must go before the next
        // run.
        QFile::remove(logPath());
        const ProgramRun run = RunProgram(PayloadFile(c.program), c.arguments, environment);
        ASSERT_TRUE(run.finished) << c.program << " did not end by itself";
        EXPECT_EQ(run.exitCode, 0) << c.program;
        EXPECT_EQ(log(), QString::fromUtf8(c.expectedLine))
            << c.program << ": expected \"" << Describe(c.expectedLine).toStdString()
            << "\", logged \"" << Describe(log()).toStdString() << "\"";
    }
}

TEST_F(StandInTest, MainProgramWithoutDisplayOnlyLogsAndEnds) {
    QProcessEnvironment environment = EnvironmentWithLog(logPath());
    // QT_QPA_PLATFORM goes too, because it could choose a platform that needs no display and so
    // hide the case under test.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    const ProgramRun run = RunProgram(PayloadFile("velmora.exe"), {"-x"}, environment);
    ASSERT_TRUE(run.finished) << "velmora.exe did not end without a display";
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(log(), QStringLiteral("velmora.exe\t-x\n"));
}

// Twelve programs append to one log at the same time. Each writes a long line made of its own
// letter, so a line cut short or mixed with another matches none of the expected ones.
TEST_F(StandInTest, LinesOfProgramsRunningTogetherStayWhole) {
    constexpr int programs = 12;
    const QProcessEnvironment environment = EnvironmentWithLog(logPath());
    std::vector<std::unique_ptr<QProcess>> running;
    QSet<QString> expected;
    for (int i = 0; i < programs; ++i) {
        // The letters run from "a" for the first program to "l" for the twelfth, 3000 of each.
        const QString argument = QString(3000, QLatin1Char('a' + i));
        expected << QStringLiteral("velmorasvr.exe\t%1").arg(argument);
        // A QProcess can be neither copied nor moved, so the vector holds pointers. The reference
        // is used only within this round, as the next insertion may move the vector's elements.
        auto& process = running.emplace_back(std::make_unique<QProcess>());
        process->setProcessEnvironment(environment);
        // Starting does not wait for the end, which is what lets the programs overlap.
        process->start(PayloadFile("velmorasvr.exe"), {argument});
    }
    // The log is complete only after the last program has ended, so it is read after this loop.
    for (auto& process : running)
        ASSERT_TRUE(process->waitForFinished(30000) && process->exitCode() == 0);
    const QStringList lines = log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), programs) << "expected one line per program";
    // A set is compared because the programs may log in any order. It would hide a repeated line,
    // which the count above catches.
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()), expected)
        << "some lines were cut or mixed";
}

TEST_F(StandInTest, ProgramFailsWhenItsLogCannotBeWritten) {
    // A folder cannot be opened for appending.
    const QProcessEnvironment environment = EnvironmentWithLog(m_sandbox.Path());
    for (const char* program : {"updprobe.exe", "velmora.exe"}) {
        const ProgramRun run = RunProgram(PayloadFile(program), {}, environment);
        ASSERT_TRUE(run.finished) << program;
        EXPECT_NE(run.exitCode, 0) << program << " reported success without its log line";
    }
}

using RegistrationEntry = std::int32_t (*)();

// Owns one dlopen handle and closes it at the end of its scope. Copying is forbidden because two
// owners would close the same handle twice. Entries obtained from it must not be called after it
// is gone.
class LoadedLibrary {
  public:
    // RTLD_NOW resolves the functions the library needs at once, so a missing one fails the load
    // and not a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards,
    // which matters as both shell extensions export the same names.
    explicit LoadedLibrary(const QString& path)
        : m_handle(dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibrary() {
        if (m_handle != nullptr)
            dlclose(m_handle);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool loaded() const { return m_handle != nullptr; }
    // Gives null when the library lacks the entry. The caller must name the entry's true
    // signature, since the cast cannot check it, and should test loaded() first: dlsym takes a
    // null handle as a search through the whole program.
    template <typename Function> Function entry(const char* name) const {
        return reinterpret_cast<Function>(dlsym(m_handle, name));
    }

  private:
    void* m_handle;
};

TEST_F(StandInTest, ShellExtensionsRegisterAndUnregisterThroughTheirEntries) {
    // The library runs inside the test process, so the variable has to be set here and not in a
    // copy for a child.
    qputenv("QM_PRODUCT_LOG", logPath().toLocal8Bit());
    for (const char* libraryName : {"CtxVerb.dll", "CtxVerb64.dll"}) {
        QFile::remove(logPath());
        const LoadedLibrary library(PayloadFile(libraryName));
        ASSERT_TRUE(library.loaded()) << libraryName << ": " << dlerror();
        const auto doRegister = library.entry<RegistrationEntry>("DllRegisterServer");
        const auto doUnregister = library.entry<RegistrationEntry>("DllUnregisterServer");
        ASSERT_NE(doRegister, nullptr) << libraryName << " does not export DllRegisterServer";
        ASSERT_NE(doUnregister, nullptr) << libraryName << " does not export DllUnregisterServer";
        EXPECT_EQ(doRegister(), 0);
        EXPECT_EQ(doUnregister(), 0);
        const QString name = QString::fromLatin1(libraryName);
        EXPECT_EQ(log(), name + "\tDllRegisterServer\n" + name + "\tDllUnregisterServer\n");
    }
    // From here the log path is a folder, so the entry cannot write its line and must return
    // something other than 0.
    qputenv("QM_PRODUCT_LOG", m_sandbox.Path().toLocal8Bit());
    const LoadedLibrary library(PayloadFile("CtxVerb64.dll"));
    EXPECT_NE(library.entry<RegistrationEntry>("DllRegisterServer")(), 0)
        << "registration reported success although its log line could not be written";
    // The tests share this process, so the variable must not stay set for the next one.
    qunsetenv("QM_PRODUCT_LOG");
}

using RunTaskEntry = int (*)(const char*, int);
using KillTaskEntry = void (*)(const char*);

TEST_F(StandInTest, TaskLibraryFindsListedProgramsAndLogsWhatItEnds) {
    const LoadedLibrary library(QStringLiteral(QM_ISTASK_LIBRARY));
    ASSERT_TRUE(library.loaded()) << dlerror();
    const auto runTask = library.entry<RunTaskEntry>("RunTask");
    const auto killTask = library.entry<KillTaskEntry>("KillTask");
    ASSERT_NE(runTask, nullptr);
    ASSERT_NE(killTask, nullptr);

    // This call has to come before QM_ISTASK_RUNNING is set, as it checks the answer without a
    // list.
    EXPECT_EQ(runTask("updprobe.exe", 0), 0) << "nothing runs while no list is given";
    const QString listPath = m_sandbox.Path(QStringLiteral("running.txt"));
    QFile list(listPath);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The two lines end differently on purpose, one with CR LF and one with LF alone.
    list.write("velmora.exe\r\nupdprobe.exe\n");
    list.close();
    qputenv("QM_ISTASK_RUNNING", listPath.toLocal8Bit());
    EXPECT_NE(runTask("updprobe.exe", 0), 0) << "a listed program counts as running";
    EXPECT_NE(runTask("velmora.exe", 0), 0) << "a line ending in CR LF still names the program";
    EXPECT_EQ(runTask("qshifter.exe", 0), 0) << "an unlisted program does not run";
    // "updprobe" is the beginning of a listed name, so a search for part of a line would wrongly
    // find it.
    EXPECT_EQ(runTask("updprobe", 0), 0) << "only whole names match";
    qunsetenv("QM_ISTASK_RUNNING");

    qputenv("QM_PRODUCT_LOG", logPath().toLocal8Bit());
    killTask("updprobe.exe");
    // This program was not in the list, yet the request to end it is logged as well.
    killTask("qshifter.exe");
    qunsetenv("QM_PRODUCT_LOG");
    EXPECT_EQ(log(), QStringLiteral("KillTask\tupdprobe.exe\nKillTask\tqshifter.exe\n"));
}

} // namespace

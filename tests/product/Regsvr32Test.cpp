// regsvr32.exe: registering and unregistering a library through its entries, and the
// failures it reports by its exit status.

#include "Files.h"
#include "ProductPaths.h"
#include "Programs.h"
#include "Sandbox.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Googletest builds a new fixture object for each test, so the log starts with that test, and
// several runs inside one test add to the same log.
class Regsvr32Test : public testing::Test {
  protected:
    ProgramRun regsvr32(const QStringList& arguments, const QString& folder = QString()) const {
        return RunProgram(BinFile("regsvr32.exe"), arguments, EnvironmentWithLog(logPath()),
                          folder);
    }
    QString logPath() const { return m_sandbox.Path(QStringLiteral("product.log")); }
    // Reads the file anew at each call, so the text covers the runs made up to that moment.
    QString log() const { return QString::fromUtf8(ReadFile(logPath())); }
    TSandbox m_sandbox;
};

TEST_F(Regsvr32Test, SilentlyRegistersAndUnregistersTheShellExtension) {
    const QString library = PayloadFile("CtxVerb64.dll");
    // Both runs come before the checks, because the log is compared as a whole: the registration
    // line first, then the unregistration line.
    const ProgramRun registration = regsvr32({"/s", library});
    const ProgramRun unregistration = regsvr32({"/s", "/u", library});
    EXPECT_EQ(registration.exitCode, 0) << registration.standardError.toStdString();
    EXPECT_EQ(unregistration.exitCode, 0) << unregistration.standardError.toStdString();
    EXPECT_EQ(log(), QStringLiteral("CtxVerb64.dll\tDllRegisterServer\n"
                                    "CtxVerb64.dll\tDllUnregisterServer\n"));
    // Joining the four streams lets one comparison show that neither run wrote to either of them.
    EXPECT_EQ(registration.standardOutput + registration.standardError +
                  unregistration.standardOutput + unregistration.standardError,
              QString())
        << "/s must keep the tool quiet";
}

TEST_F(Regsvr32Test, WithoutSilentSwitchSaysWhatHappenedInOneLine) {
    // The upper-case switch must work like the "/u" used above.
    const ProgramRun success = regsvr32({"/U", PayloadFile("CtxVerb.dll")});
    EXPECT_EQ(success.exitCode, 0);
    EXPECT_TRUE(success.standardOutput.contains("DllUnregisterServer"))
        << "stdout was \"" << success.standardOutput.toStdString() << "\"";
    EXPECT_EQ(success.standardOutput.count('\n'), 1);

    // This library has no DllRegisterServer, so the tool must name the missing entry on standard
    // error and leave standard output empty.
    const ProgramRun failure = regsvr32({PayloadFile("quillet.dll")});
    EXPECT_NE(failure.exitCode, 0);
    EXPECT_EQ(failure.standardOutput, QString());
    EXPECT_TRUE(failure.standardError.contains("DllRegisterServer"))
        << "stderr was \"" << failure.standardError.toStdString() << "\"";
    EXPECT_EQ(failure.standardError.count('\n'), 1);
}

TEST_F(Regsvr32Test, BareFileNameMeansTheFileInTheCurrentFolder) {
    // The tool starts in the payload folder, so the bare name can be found there.
    const ProgramRun run = regsvr32({"/s", "CtxVerb.dll"}, QStringLiteral(QM_PAYLOAD_DIR));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(log(), QStringLiteral("CtxVerb.dll\tDllRegisterServer\n"));

    // Found on the library search path, but not in the current folder.
    const ProgramRun searched = regsvr32({"/s", "libc.so.6"}, m_sandbox.Path());
    // The loader searches its library path for a name without a slash, so the tool has to turn the
    // name into a path first. The status is the one a missing library gives.
    EXPECT_EQ(searched.exitCode, 3) << "a bare name must not be looked up on the search path";
}

struct FailureCase {
    const char* what;
    QStringList arguments;
    int expectedStatus;
};

// The statuses tell the stages apart: 1 when no library is named, 3 when it cannot be loaded, 4
// when the entry is not in it. An entry that runs and fails gives 5, tested below.
TEST_F(Regsvr32Test, FailuresEndWithTheirOwnNonZeroStatus) {
    const QString notALibrary = m_sandbox.Path(QStringLiteral("notes.dll"));
    QFile notes(notALibrary);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a library\n");
    // Closing writes the buffered text out before the tool opens the file.
    notes.close();
    const FailureCase cases[] = {
        {"no library named", {"/s"}, 1},
        {"missing library", {"/s", m_sandbox.Path(QStringLiteral("missing.dll"))}, 3},
        {"file that is not a library", {"/s", notALibrary}, 3},
        {"library without DllRegisterServer", {"/s", PayloadFile("quillet.dll")}, 4},
        {"library without DllUnregisterServer", {"/s", "/u", QStringLiteral(QM_ISTASK_LIBRARY)}, 4},
    };
    for (const FailureCase& c : cases) {
        const ProgramRun run = regsvr32(c.arguments);
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(run.exitCode, c.expectedStatus) << c.what;
    }
}

TEST_F(Regsvr32Test, FailingEntryEndsWithNonZeroStatus) {
    // The shell extension fails its registration when it cannot write its log line.
    const ProgramRun run = RunProgram(BinFile("regsvr32.exe"), {"/s", PayloadFile("CtxVerb64.dll")},
                                      EnvironmentWithLog(m_sandbox.Path()));
    // The log path is a folder here, so the entry is found and called but returns a failure, which
    // has its own status.
    EXPECT_EQ(run.exitCode, 5);
}

} // namespace

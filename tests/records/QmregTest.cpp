/*
 * Runs the qmreg program as a separate process and checks its output, exit status and effect on
 * the registry store. The fixture points the child at the sandbox through QM_SYSROOT, so the
 * program and the RegistryStore objects in the tests work on the same data. Most tests add values
 * with qmreg first, query or delete them the same way and then look into the store directly. Calls
 * that ask for consent get their answer through standard input.
 */
#include "Files.h"
#include "Printing.h"
#include "Registry.h"
#include "Sandbox.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct QmregRun {
    // Stays at -1 when the program does not end normally; Qmreg has then already recorded a
    // failure, so a check for a non-zero status can't hide it.
    int status = -1;
    QString out;
    QString err;
};

class QmregTest : public testing::Test {
  protected:
    QmregRun Qmreg(const QStringList& args, const QByteArray& input = QByteArray()) {
        QProcess process;
        // The child gets the whole environment of the test with one variable changed, as an
        // environment built from nothing would lack things like PATH.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QM_SYSROOT"), sandbox_.Root());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QM_BIN_DIR "/qmreg"), args);
        process.write(input);
        // Closing the channel gives the child an end of file, so a question nobody answers can't
        // keep it waiting.
        process.closeWriteChannel();
        QmregRun run;
        // The limit is 30 seconds. The exit code means something only after a normal end, so a
        // crash is sorted out here before it is read.
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "qmreg " << args.join(u' ').toStdString() << " did not end normally";
            return run;
        }
        run.status = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // ASSERT_EQ needs a function that returns nothing, and it leaves this helper but not the
    // calling test. The error output is added to the message to show why the call failed.
    void MustSucceed(const QStringList& args) {
        const QmregRun run = Qmreg(args);
        ASSERT_EQ(run.status, 0) << "qmreg " << args.join(u' ').toStdString() << ": "
                                 << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("The operation completed successfully.\n"));
    }

    TEnteredSandbox sandbox_;
};

// The short root name is what the tests type; output and store use the long one in FullKey. Both
// have to name the same key.
const QString Key = QStringLiteral("HKLM\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                   "{5C0E7A12}_is1");
const QString FullKey =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                   "{5C0E7A12}_is1");

TEST_F(QmregTest, AddedValuesQueryAsRegPrintsThem) {
    // None of these values exists yet, so no consent is needed, with or without /f.
    MustSucceed({QStringLiteral("add"), Key, QStringLiteral("/v"),
                 QStringLiteral("InstallLocation"), QStringLiteral("/t"), QStringLiteral("REG_SZ"),
                 QStringLiteral("/d"), QStringLiteral("/opt/Veil keep/")});
    MustSucceed({QStringLiteral("add"), Key, QStringLiteral("/v"), QStringLiteral("VersionMajor"),
                 QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"),
                 QStringLiteral("255"), QStringLiteral("/f")});
    // The type may be given in lower case and the number in hexadecimal; the query prints it in
    // lower-case digits, just as 255 comes back as 0xff.
    MustSucceed({QStringLiteral("add"), Key, QStringLiteral("/v"), QStringLiteral("Mask"),
                 QStringLiteral("/t"), QStringLiteral("reg_dword"), QStringLiteral("/d"),
                 QStringLiteral("0xDEADbeef")});
    // The separator is the two characters backslash and zero, not a NUL. Two in a row enclose an
    // empty string, so this is "/a/x", "" and "/b".
    MustSucceed({QStringLiteral("add"), Key, QStringLiteral("/v"), QStringLiteral("List"),
                 QStringLiteral("/t"), QStringLiteral("REG_MULTI_SZ"), QStringLiteral("/d"),
                 QStringLiteral("/a/x\\0\\0/b")});
    // Without /v the call creates the bare key and no value.
    MustSucceed({QStringLiteral("add"), Key + QStringLiteral("\\Sub")});

    // The key is typed in lower case but printed with the spelling it was created with. Values
    // come in the order they were added, then an empty line, then the subkeys.
    const QmregRun run = Qmreg({QStringLiteral("query"), Key.toLower()});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("\n") + FullKey +
                           QStringLiteral("\n"
                                          "    InstallLocation    REG_SZ    /opt/Veil keep/\n"
                                          "    VersionMajor    REG_DWORD    0xff\n"
                                          "    Mask    REG_DWORD    0xdeadbeef\n"
                                          "    List    REG_MULTI_SZ    /a/x\\0\\0/b\n"
                                          "\n") +
                           FullKey + QStringLiteral("\\Sub\n"));

    RegistryStore store;
    // Printed text would look the same if the list were stored as one string, so the store is
    // asked for the separate parts.
    EXPECT_EQ(store.Value(FullKey, QStringLiteral("List"))->strings,
              (QStringList{QStringLiteral("/a/x"), QString(), QStringLiteral("/b")}));
}

TEST_F(QmregTest, QueriesOneValueAndOverwritesOnlyWithConsent) {
    // No /t is given, and the query below shows that the type is then REG_SZ.
    MustSucceed({QStringLiteral("add"), Key, QStringLiteral("/v"), QStringLiteral("DisplayName"),
                 QStringLiteral("/d"), QStringLiteral("Veilkeep")});
    // The name differs in case only, so it means the existing value, and without /f the program
    // asks first. The answer "No" has to leave the value alone and count as a failure.
    const QmregRun declined =
        Qmreg({QStringLiteral("add"), Key, QStringLiteral("/v"), QStringLiteral("displayname"),
               QStringLiteral("/d"), QStringLiteral("Other")},
              "No\n");
    EXPECT_NE(declined.status, 0);
    // Cutting four characters removes "HKLM", so that the long root name can be put in front. The
    // command, the option and the value name are in upper case to show that case does not matter
    // there either.
    const QmregRun query =
        Qmreg({QStringLiteral("QUERY"), QStringLiteral("hkey_local_machine") + Key.mid(4),
               QStringLiteral("/V"), QStringLiteral("DISPLAYNAME")});
    EXPECT_EQ(query.status, 0) << query.err.toStdString();
    EXPECT_EQ(query.out, QStringLiteral("\n") + FullKey +
                             QStringLiteral("\n    DisplayName    REG_SZ    Veilkeep\n\n"));
    MustSucceed({QStringLiteral("add"), Key, QStringLiteral("/v"), QStringLiteral("DisplayName"),
                 QStringLiteral("/d"), QStringLiteral("Other"), QStringLiteral("/f")});
    RegistryStore store;
    EXPECT_EQ(store.Value(FullKey, QStringLiteral("DisplayName"))->text, QStringLiteral("Other"));
}

TEST_F(QmregTest, DeletesValuesAndWholeKeys) {
    // Adding to the subkey first creates the key above it as well.
    MustSucceed({QStringLiteral("add"), Key + QStringLiteral("\\Sub"), QStringLiteral("/v"),
                 QStringLiteral("A"), QStringLiteral("/d"), QStringLiteral("1")});
    MustSucceed({QStringLiteral("add"), Key, QStringLiteral("/v"), QStringLiteral("B"),
                 QStringLiteral("/d"), QStringLiteral("2")});
    MustSucceed({QStringLiteral("add"), Key, QStringLiteral("/v"), QStringLiteral("C"),
                 QStringLiteral("/d"), QStringLiteral("3")});
    MustSucceed({QStringLiteral("delete"), Key, QStringLiteral("/v"), QStringLiteral("b"),
                 QStringLiteral("/f")});
    // This object stays open while later qmreg calls change the store, and the checks below expect
    // it to see those changes.
    RegistryStore store;
    EXPECT_FALSE(store.Value(FullKey, QStringLiteral("B")));
    EXPECT_TRUE(store.Value(FullKey, QStringLiteral("C")));

    // Without /f the delete waits for consent, and "n" declines it.
    const QmregRun declined = Qmreg({QStringLiteral("delete"), Key}, "n\n");
    EXPECT_NE(declined.status, 0);
    EXPECT_TRUE(store.KeyExists(FullKey)) << "a declined delete keeps the key";

    // One call has to take the key with its values and its subkey, but leave the key above it.
    MustSucceed({QStringLiteral("delete"), Key.toUpper(), QStringLiteral("/f")});
    EXPECT_FALSE(store.KeyExists(FullKey));
    EXPECT_FALSE(store.KeyExists(FullKey + QStringLiteral("\\Sub")));
    EXPECT_TRUE(store.KeyExists(QStringLiteral(
        "HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall")));
}

TEST_F(QmregTest, FailuresPrintOneLineAndEndWithANonZeroStatus) {
    // One existing value gives the failing calls something they could damage, and lets the lookups
    // of "Missing" fail on the value, not on the key.
    MustSucceed({QStringLiteral("add"), Key, QStringLiteral("/v"), QStringLiteral("A"),
                 QStringLiteral("/d"), QStringLiteral("1")});
    const QString notFound = QStringLiteral(
        "ERROR: The system was unable to find the specified registry key or value.\n");
    const QString syntax = QStringLiteral("ERROR: Invalid syntax.\n");
    // The syntax errors include no command at all, an unknown one, /v without a name, /v twice, /f
    // on a query and the type REG_BINARY. 4294967296 is 2 to the power of 32, one more than a
    // REG_DWORD can hold. A root key other than the known one is a bad name, while the known root
    // itself exists but can't be deleted.
    struct Case {
        QStringList args;
        QString err;
    } cases[] = {
        {{QStringLiteral("query"), Key + QStringLiteral("x")}, notFound},
        {{QStringLiteral("query"), Key, QStringLiteral("/v"), QStringLiteral("Missing")}, notFound},
        {{QStringLiteral("delete"), Key + QStringLiteral("x"), QStringLiteral("/f")}, notFound},
        {{QStringLiteral("delete"), Key, QStringLiteral("/v"), QStringLiteral("Missing"),
          QStringLiteral("/f")},
         notFound},
        {{}, syntax},
        {{QStringLiteral("query")}, syntax},
        {{QStringLiteral("copy"), Key}, syntax},
        {{QStringLiteral("query"), Key, QStringLiteral("/v")}, syntax},
        {{QStringLiteral("query"), Key, QStringLiteral("/f")}, syntax},
        {{QStringLiteral("add"), Key, QStringLiteral("/v"), QStringLiteral("A"),
          QStringLiteral("/v"), QStringLiteral("B")},
         syntax},
        {{QStringLiteral("add"), Key, QStringLiteral("/v"), QStringLiteral("N"),
          QStringLiteral("/t"), QStringLiteral("REG_BINARY"), QStringLiteral("/d"),
          QStringLiteral("00")},
         syntax},
        {{QStringLiteral("add"), Key, QStringLiteral("/v"), QStringLiteral("N"),
          QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"),
          QStringLiteral("12x")},
         syntax},
        {{QStringLiteral("add"), Key, QStringLiteral("/v"), QStringLiteral("N"),
          QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"),
          QStringLiteral("4294967296")},
         syntax},
        {{QStringLiteral("query"), QStringLiteral("HKCU\\Software")},
         QStringLiteral("ERROR: Invalid key name.\n")},
        {{QStringLiteral("delete"), QStringLiteral("HKLM"), QStringLiteral("/f")},
         QStringLiteral("ERROR: Access is denied.\n")},
    };
    for (const Case& c : cases) {
        const QmregRun run = Qmreg(c.args);
        EXPECT_NE(run.status, 0) << c.args.join(u' ').toStdString();
        EXPECT_EQ(run.err, c.err) << c.args.join(u' ').toStdString();
        // Messages go to the error output alone, so a script that reads standard output gets
        // nothing from a failed call.
        EXPECT_EQ(run.out, QString()) << c.args.join(u' ').toStdString();
    }
    RegistryStore store;
    // Checked once after all cases: the list must still hold A with its old text, and neither B
    // nor N may have been added.
    EXPECT_EQ(store.Values(FullKey),
              QList<RegistryValue>{RegistryValue::String(QStringLiteral("A"), QStringLiteral("1"))})
        << "a failed call changed the store";
}

} // namespace

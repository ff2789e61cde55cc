/*
 * Exercises the registry store through TRegistry and RegistryStore, and the delayed file
 * operations that end up in that store. The fixtures hold a sandboxed system root, and many tests
 * write through one object and read back through another, so a result has to come from the store
 * file and not from the writer's memory. Some tests go below the interface: they look at file
 * modes, hold a raw SQLite lock, fill the file with junk or kill a forked writer. Child processes
 * report through their exit status, since an assertion that fails in a child never reaches the
 * parent's test result.
 */
#include "Registry.h"
#include "Files.h"
#include "PendingFileOperations.h"
#include "Printing.h"
#include "Sandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// RegistryStore takes paths that begin with this root name, while the TRegistry calls here leave
// it out.
const QString Machine = QStringLiteral("HKEY_LOCAL_MACHINE");
// The odd capitals matter: one test looks the key up in lower case and expects exactly this
// spelling back.
const QString Uninstall = QStringLiteral("SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall");

// Turns a TRegistry path into a RegistryStore path: "Software\A" becomes
// "HKEY_LOCAL_MACHINE\Software\A".
QString Full(const QString& key) {
    return Machine + u'\\' + key;
}

// Runs `work` in a child process and returns its pid; the child never returns here.
template <typename Work> pid_t Spawn(Work work) {
    // A SQLite connection must not be carried across a fork, so callers open their stores inside
    // `work` and have none open in the parent at this point.
    const pid_t pid = fork();
    if (pid == 0) {
        const bool ok = work();
        // _exit skips the exit handlers and the buffered output inherited from the parent.
        // Returning instead would let the child go on with the parent's remaining tests.
        _exit(ok ? 0 : 1);
    }
    return pid;
}

// Blocks until the child has ended and reaps it. Death by a signal is reported as 128 plus its
// number, as shells do, so SIGKILL gives 128 + 9 = 137 and cannot be mistaken for the 0 or 1 that
// Spawn's child exits with.
int ExitStatusOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits until the first value of `key` holds something other than `text`.
// A busy machine can hold a writer's synchronous commit for seconds: the wait is long.
bool WaitForAnotherGeneration(const QString& key, const QString& text) {
    RegistryStore store;
    for (const QDeadlineTimer deadline(60000); !deadline.hasExpired();) {
        const std::optional<RegistryValue> value = store.Value(key, QStringLiteral("V0"));
        // A value that does not exist yet counts as "not yet", just like the old text, and the
        // loop polls again after 5 ms.
        if (value && value->text != text)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A timeout is returned rather than asserted, so the caller can still kill its child before it
    // fails the test.
    return false;
}

// GoogleTest builds a new fixture object for each test, so the sandbox is in place before the body
// runs and outlives the registries that are local to the body.
class RegistryTest : public testing::Test {
  protected:
    TEnteredSandbox sandbox_;
};

TEST_F(RegistryTest, StoreFileLiesBelowTheSystemRoot) {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\Probe"), true));
    EXPECT_TRUE(QFileInfo::exists(sandbox_.Root(QStringLiteral("var/lib/qm/registry.db"))))
        << "expected the store at $QM_SYSROOT/var/lib/qm/registry.db";
}

TEST_F(RegistryTest, KeysAndValuesMatchWithoutRegardToCaseAndKeepTheirSpelling) {
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey(Uninstall + QStringLiteral("\\{ABC}_is1"), true));
    ASSERT_TRUE(writer.WriteString(QStringLiteral("InstallLocation"), QStringLiteral("/opt/V/")));
    ASSERT_TRUE(writer.WriteInteger(QStringLiteral("NoModify"), 1));
    writer.CloseKey();

    TRegistry reader(KEY_READ);
    // The leading backslash is part of the test: TRegistry has to take it as a path from the root.
    // Further down mid(1) drops it, because Full adds its own separator.
    const QString lower = QStringLiteral("\\software\\microsoft\\windows\\currentversion\\"
                                         "uninstall\\{abc}_IS1");
    ASSERT_TRUE(reader.KeyExists(lower));
    ASSERT_TRUE(reader.OpenKey(lower, false));
    EXPECT_EQ(reader.ReadString(QStringLiteral("installlocation")), QStringLiteral("/opt/V/"));
    // QString treats null and empty as equal, so this line accepts either for a missing value.
    EXPECT_EQ(reader.ReadString(QStringLiteral("Missing")), QString());
    EXPECT_EQ(reader.ReadString(QStringLiteral("NoModify")), QString())
        << "a REG_DWORD is no string";

    RegistryStore store;
    // A lookup in lower case must give back the spelling the key was created with, "SoftWare"
    // included.
    EXPECT_EQ(store.KeyName(Full(lower.mid(1))), Full(Uninstall + QStringLiteral("\\{ABC}_is1")));
    EXPECT_EQ(store.Values(Full(Uninstall + QStringLiteral("\\{ABC}_is1"))),
              (QList<RegistryValue>{RegistryValue::String(QStringLiteral("InstallLocation"),
                                                          QStringLiteral("/opt/V/")),
                                    RegistryValue::Dword(QStringLiteral("NoModify"), 1)}));
}

TEST_F(RegistryTest, OpenKeyCreatesOnlyWhenAskedAndAllowed) {
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey(QStringLiteral("Software\\A\\B"), false));
    // The refused open must not leave the parent key A behind either.
    EXPECT_FALSE(registry.KeyExists(QStringLiteral("Software\\A")));
    TRegistry reader(KEY_READ);
    // Read-only access wins over the request to create, so the `true` here changes nothing.
    EXPECT_FALSE(reader.OpenKey(QStringLiteral("Software\\A\\B"), true));
    EXPECT_FALSE(registry.OpenKeyReadOnly(QStringLiteral("Software\\A\\B")));
    // One call creates the whole missing chain, A as well as B, which the check on A below relies
    // on.
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\A\\B"), true));
    EXPECT_EQ(registry.CurrentPath(), QStringLiteral("Software\\A\\B"));
    EXPECT_TRUE(registry.KeyExists(QStringLiteral("Software\\A")));
    EXPECT_FALSE(registry.OpenKey(QStringLiteral("Software\\\\A"), true)) << "empty key name part";
}

TEST_F(RegistryTest, KeysOpenedForReadingRefuseWrites) {
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey(QStringLiteral("Software\\R"), true));
    ASSERT_TRUE(writer.WriteString(QStringLiteral("v"), QStringLiteral("1")));

    // This object has default access and is limited only by the way the key is opened; the next
    // one is limited by the access it was constructed with. Both routes must refuse writes.
    TRegistry readOnly;
    ASSERT_TRUE(readOnly.OpenKeyReadOnly(QStringLiteral("Software\\R")));
    EXPECT_FALSE(readOnly.WriteString(QStringLiteral("v"), QStringLiteral("2")));
    EXPECT_FALSE(readOnly.WriteInteger(QStringLiteral("n"), 2));

    TRegistry reader(KEY_READ);
    ASSERT_TRUE(reader.OpenKey(QStringLiteral("Software\\R"), false));
    EXPECT_FALSE(reader.WriteString(QStringLiteral("v"), QStringLiteral("3")));
    EXPECT_FALSE(reader.DeleteKey(QStringLiteral("Software\\R")));

    // The old text shows that the refused writes and the refused deletion really changed nothing,
    // beyond returning false.
    EXPECT_EQ(reader.ReadString(QStringLiteral("v")), QStringLiteral("1"));
    // As Windows access masks, 0x2001F is read access 0x20019 with set-value 0x2 and create-subkey
    // 0x4 added. No separate delete right is in it, and deletion must work all the same.
    EXPECT_TRUE(TRegistry(0x2001F).DeleteKey(QStringLiteral("Software\\R")))
        << "read, set-value and create-subkey rights delete a key";
    TRegistry closed;
    EXPECT_FALSE(closed.WriteString(QStringLiteral("v"), QStringLiteral("4"))) << "no key open";
}

TEST_F(RegistryTest, DeleteKeyTakesTheSubtreeAndNothingElseWhateverTheName) {
    // The names hold characters with a meaning in SQL: _ and % in LIKE, * and [ ] in GLOB, and the
    // quote in a literal. Each has neighbours that a careless match would take along: "a_b" as a
    // LIKE pattern also matches "axb", and "a%" matches every name that begins with "a". As a GLOB
    // pattern "[x]" would not even match itself.
    const QStringList keys = {QStringLiteral("a_b"),  QStringLiteral("a_b\\child\\grandchild"),
                              QStringLiteral("axb"),  QStringLiteral("a%"),
                              QStringLiteral("a%%"),  QStringLiteral("abc"),
                              QStringLiteral("a*"),   QStringLiteral("a*z"),
                              QStringLiteral("it's"), QStringLiteral("it's2"),
                              QStringLiteral("A_B2"), QStringLiteral("[x]"),
                              QStringLiteral("y")};
    TRegistry registry;
    for (const QString& key : keys) {
        ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\T\\") + key, true))
            << key.toStdString();
        // Each key stores its own name, so a survivor can later be checked for still holding its
        // own value.
        ASSERT_TRUE(registry.WriteString(QStringLiteral("v"), key));
    }
    registry.CloseKey();
    // "A_B" and "A*" differ in case from the keys they must delete. "A_B2" must survive, as it
    // shares only the beginning of the name and is not below "a_b".
    for (const char* victim : {"A_B", "a%", "A*", "it's", "[x]"})
        ASSERT_TRUE(registry.DeleteKey(QStringLiteral("Software\\T\\") + QString::fromUtf8(victim)))
            << victim;

    RegistryStore store;
    // Of the 12 direct children 5 are deleted, which leaves these 7 in the order they were
    // created.
    EXPECT_EQ(store.SubKeyNames(Full(QStringLiteral("Software\\T"))),
              (QStringList{QStringLiteral("axb"), QStringLiteral("a%%"), QStringLiteral("abc"),
                           QStringLiteral("a*z"), QStringLiteral("it's2"), QStringLiteral("A_B2"),
                           QStringLiteral("y")}));
    // The list above shows direct children only, so the deeper level of the deleted subtree is
    // checked by its full path.
    EXPECT_FALSE(store.KeyExists(Full(QStringLiteral("Software\\T\\a_b\\child\\grandchild"))));
    EXPECT_EQ(store.Value(Full(QStringLiteral("Software\\T\\axb")), QStringLiteral("v"))->text,
              QStringLiteral("axb"));
    EXPECT_FALSE(registry.DeleteKey(QStringLiteral("Software\\T\\a_b"))) << "already gone";
    EXPECT_FALSE(registry.DeleteKey(QString())) << "the root key stays";
    EXPECT_FALSE(store.DeleteKey(Machine));
    EXPECT_TRUE(store.KeyExists(Machine));
}

TEST_F(RegistryTest, ReplaceKeyLeavesExactlyTheNewValues) {
    RegistryStore store;
    const QString key = Full(Uninstall + QStringLiteral("\\P"));
    // Creating Sub also creates its parent P, so the key starts with a subkey and, after the next
    // call, an old value. Both must be gone after the replacement.
    ASSERT_TRUE(store.CreateKey(key + QStringLiteral("\\Sub")));
    ASSERT_TRUE(
        store.WriteValue(key, RegistryValue::String(QStringLiteral("Old"), QStringLiteral("x"))));
    // Values that are easily lost on the way: the largest DWORD, which reads as -1 when taken as
    // signed, an empty string in the middle of a list, a letter outside ASCII, and a list with no
    // strings at all. B stands before A so that a store that sorts by name fails the comparison.
    const QList<RegistryValue> values = {
        RegistryValue::String(QStringLiteral("B"), QStringLiteral("text")),
        RegistryValue::Dword(QStringLiteral("A"), 0xFFFFFFFF),
        RegistryValue::MultiString(QStringLiteral("M"),
                                   {QStringLiteral("/a b"), QString(), QStringLiteral("\u00e9")}),
        RegistryValue::MultiString(QStringLiteral("Empty"), {}),
    };
    ASSERT_TRUE(store.ReplaceKey(key, values));
    EXPECT_EQ(store.Values(key), values);
    EXPECT_TRUE(store.SubKeyNames(key).isEmpty());
}

TEST_F(RegistryTest, StoreAndItsFolderAreWritableByTheOwnerAloneWhateverTheUmask) {
    // With a umask of 0 nothing is masked out, so the modes seen below are the ones the store
    // itself sets. The umask belongs to the whole process and must be put back for later tests.
    const mode_t saved = ::umask(0);
    {
        TRegistry registry;
        // EXPECT rather than ASSERT: a fatal failure would return from the test and leave the
        // umask at 0.
        EXPECT_TRUE(registry.OpenKey(QStringLiteral("Software\\Probe"), true));
    }
    ::umask(saved);
    for (const char* relative : {"var", "var/lib", "var/lib/qm", "var/lib/qm/registry.db"}) {
        struct stat info {};
        ASSERT_EQ(
            ::stat(QFile::encodeName(sandbox_.Root(QLatin1String(relative))).constData(), &info), 0)
            << relative;
        // Octal 022 is the write bit of the group and of others: 0644 & 022 is 0, while 0666 & 022
        // is 022. Read access is not judged here.
        EXPECT_EQ(info.st_mode & 022, 0u) << relative << " is writable by group or others";
    }
}

TEST_F(RegistryTest, AStoreFileLeftWritableByOthersIsClosedToThemWithItsLockFiles) {
    const QString path = sandbox_.Root(QStringLiteral("var/lib/qm/registry.db"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    const mode_t saved = ::umask(0);
    // SQLite takes a file of zero length as a new, empty database, so the store can open this one
    // and only its mode is out of order.
    WriteFile(path, QByteArray());
    ::chmod(QFile::encodeName(path).constData(), 0666);
    // The store must stay alive until the loop below is done, because SQLite normally removes the
    // -wal and -shm files when the last connection closes. It creates them with the mode of the
    // database file, so that mode has to be tightened first.
    RegistryStore store;
    // The result is kept and asserted only after the umask is back.
    const bool written = store.CreateKey(Full(QStringLiteral("Software\\Probe")));
    ::umask(saved);
    ASSERT_TRUE(written) << store.LastError().toStdString();
    // The journal and the lock file exist while the store is open.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path + QLatin1String(suffix)).constData(), &info), 0)
            << suffix;
        EXPECT_EQ(info.st_mode & 022, 0u) << "registry.db" << suffix << " is writable by others";
    }
}

TEST_F(RegistryTest, AStoreLockedByAnotherProgramIsWaitedForAFewSecondsAndSaidSo) {
    RegistryStore first;
    // Opened before the lock is taken, so that the wait falls on the write and not on opening the
    // store.
    ASSERT_TRUE(first.IsOpen());
    sqlite3* holder = nullptr;
    const QByteArray path =
        QFile::encodeName(sandbox_.Root(QStringLiteral("var/lib/qm/registry.db")));
    ASSERT_EQ(sqlite3_open(path.constData(), &holder), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once. A plain BEGIN would take none until its first
    // statement, and CreateKey would go through.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    EXPECT_FALSE(first.CreateKey(Full(QStringLiteral("Software\\Waiting"))));
    // Copied now, before the later CreateKey call on the same store can change it.
    const QString error = first.LastError();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    EXPECT_TRUE(error.contains(QStringLiteral("locked"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("waited 5 s"))) << error.toStdString();
    EXPECT_TRUE(first.CreateKey(Full(QStringLiteral("Software\\Waiting"))))
        << "the store works again once the other program lets go";
}

TEST_F(RegistryTest, ADamagedStoreFailsEveryCallAndSaysItIsDamaged) {
    const QString path = sandbox_.Root(QStringLiteral("var/lib/qm/registry.db"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    // These bytes lack the header of a SQLite file, so SQLite rejects them as no database.
    WriteFile(path, QByteArray(8192, 'x'));
    RegistryStore store;

    EXPECT_FALSE(store.IsOpen());
    EXPECT_FALSE(store.CreateKey(Full(QStringLiteral("Software\\X"))));
    EXPECT_TRUE(store.LastError().contains(QStringLiteral("damaged")))
        << store.LastError().toStdString();
    EXPECT_EQ(ReadFile(path), QByteArray(8192, 'x')) << "a damaged store is left as it is";
}

TEST_F(RegistryTest, AStoreThatCannotBeMadeFailsEveryCall) {
    // A plain file takes the place of the first folder, so var/lib/qm cannot be made. Unlike a
    // missing permission, this also stops a test run as root.
    WriteFile(sandbox_.Root(QStringLiteral("var")), "not a folder");
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey(QStringLiteral("Software\\X"), true));
    EXPECT_FALSE(registry.KeyExists(QStringLiteral("Software")));
    RegistryStore store;
    EXPECT_FALSE(store.IsOpen());
    EXPECT_FALSE(store.ReplaceKey(Full(QStringLiteral("Software\\X")), {}));
}

// All values of one generation carry the same text, so a half-done replacement shows up as a wrong
// count or as two texts side by side.
TEST_F(RegistryTest, AKilledWriterLeavesTheOldKeyOrTheWholeNewOne) {
    const QString key = Full(Uninstall + QStringLiteral("\\Atomic"));
    // Many values make one replacement long, which gives the kill a better chance of landing
    // inside it.
    constexpr int ValueCount = 300;
    // Generation 0 gives fifty zeros and generation 12 gives "12" fifty times, so no two
    // generations share a text.
    auto generationValues = [](int generation) {
        QList<RegistryValue> values;
        for (int i = 0; i < ValueCount; ++i)
            values.append(RegistryValue::String(QStringLiteral("V%1").arg(i),
                                                QString::number(generation).repeated(50)));
        return values;
    };
    const QString values0Text = generationValues(0).front().text;
    for (int round = 0; round < 6; ++round) {
        {
            // The inner block closes this store before the fork below.
            RegistryStore store;
            ASSERT_TRUE(store.ReplaceKey(key, generationValues(0)));
        }
        const pid_t writer = Spawn([&] {
            RegistryStore store;
            // The loop ends by itself only when a write fails, and then the child exits with 1
            // instead of dying by the signal.
            for (int generation = 1;; ++generation) {
                if (!store.ReplaceKey(key, generationValues(generation)))
                    return false;
            }
        });
        ASSERT_GT(writer, 0);
        // Kept in a variable and asserted after the kill, so that a failure does not leave the
        // endless writer running.
        const bool writing = WaitForAnotherGeneration(key, values0Text);
        // Rounds 0 to 5 wait 0, 3, 6, 9, 12 and 15 ms more, so the kill falls at different points
        // of a write.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * round));
        ASSERT_EQ(kill(writer, SIGKILL), 0);
        ASSERT_TRUE(writing) << "the writer never wrote";
        ASSERT_EQ(ExitStatusOf(writer), 128 + SIGKILL) << "the writer stopped before it was killed";

        RegistryStore store;
        const QList<RegistryValue> values = store.Values(key);
        ASSERT_EQ(values.size(), ValueCount) << "round " << round;
        // Compared with the first value and not with a known text, since nobody can tell which
        // generation was the last to be completed.
        for (const RegistryValue& value : values)
            ASSERT_EQ(value.text, values.front().text)
                << "round " << round << ": " << value.name.toStdString() << " is of another write";
    }
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int Count = 200;
    const QString key = QStringLiteral("Software\\Shared");
    const QString multiKey = Full(QStringLiteral("Software\\Multi"));
    auto writer = [&](const QString& prefix) {
        return Spawn([&, prefix] {
            TRegistry registry;
            // Both children may try to create the same key at the same moment, and each must
            // succeed whoever comes first.
            if (!registry.OpenKey(key, true))
                return false;
            RegistryStore store;
            for (int i = 0; i < Count; ++i) {
                // The value names differ by prefix, but both processes append to the same list.
                // The append must read, extend and write back as one step, or one process would
                // undo what the other has just added.
                if (!registry.WriteString(prefix + QString::number(i), prefix) ||
                    !store.AppendToMultiString(multiKey, QStringLiteral("List"),
                                               {prefix + QString::number(i)}))
                    return false;
            }
            return true;
        });
    };
    // Both children are started before either is waited for, otherwise they would run one after
    // the other.
    const pid_t first = writer(QStringLiteral("a"));
    const pid_t second = writer(QStringLiteral("b"));
    EXPECT_EQ(ExitStatusOf(first), 0) << "first writer failed";
    EXPECT_EQ(ExitStatusOf(second), 0) << "second writer failed";

    RegistryStore store;
    EXPECT_EQ(store.Values(Full(key)).size(), 2 * Count);
    const std::optional<RegistryValue> list = store.Value(multiKey, QStringLiteral("List"));
    ASSERT_TRUE(list);
    // The exact count of 400 rules out doubled entries as well, and the loop below names the ones
    // that are missing.
    EXPECT_EQ(list->strings.size(), 2 * Count) << "appends of one process overwrote the other's";
    for (int i = 0; i < Count; ++i) {
        EXPECT_TRUE(list->strings.contains(QStringLiteral("a%1").arg(i))) << i;
        EXPECT_TRUE(list->strings.contains(QStringLiteral("b%1").arg(i))) << i;
    }
}

class PendingFileOperationsTest : public RegistryTest {
  protected:
    QString MakeFile(const QString& name, const QByteArray& content) {
        const QString path = sandbox_.Root(name);
        WriteFile(path, content);
        return path;
    }
    QStringList Pending() {
        RegistryStore store;
        const std::optional<RegistryValue> value = store.Value(
            QString::fromUtf16(PendingOperationsKey), QString::fromUtf16(PendingOperationsValue));
        // The marker tells a value that was never written from one that holds an empty list.
        return value ? value->strings : QStringList{QStringLiteral("<no value>")};
    }
};

TEST_F(PendingFileOperationsTest, DelayedDeletionsAreAppendedAsPairs) {
    const QString first = MakeFile(QStringLiteral("CtxVerb_Del.dll"), "one");
    const QString second = MakeFile(QStringLiteral("CtxVerb_0.dll"), "two");
    // An empty target together with the delay flag asks for a deletion at the next restart.
    ASSERT_TRUE(MoveFileExW(first, QString(), MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExW(second, QString(), MOVEFILE_DELAY_UNTIL_REBOOT));
    // Each operation takes two strings, source then target, and a deletion has an empty target.
    // Two deletions thus make four strings, and the second call must keep the first pair.
    EXPECT_EQ(Pending(), (QStringList{first, QString(), second, QString()}));
    EXPECT_EQ(ReadFile(first), "one") << "the file stays until the restart";
}

TEST_F(PendingFileOperationsTest, MovesNowWithoutTheDelayFlag) {
    const QString source = MakeFile(QStringLiteral("a.dll"), "new");
    const QString target = MakeFile(QStringLiteral("b.dll"), "old");
    // The refusal must leave both files as they were, which the next two lines check.
    EXPECT_FALSE(MoveFileExW(source, target, 0)) << "an existing target is kept";
    EXPECT_EQ(ReadFile(source), "new");
    EXPECT_EQ(ReadFile(target), "old");

    ASSERT_TRUE(MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(ReadFile(target), "new");

    const QString moved = sandbox_.Root(QStringLiteral("c.dll"));
    ASSERT_TRUE(MoveFileExW(target, moved, 0));
    EXPECT_EQ(ReadFile(moved), "new");
    EXPECT_FALSE(MoveFileExW(target, moved, 0)) << "the source is gone";
    // Moves done at once, refused ones included, must not even create the list of pending
    // operations.
    EXPECT_EQ(Pending(), QStringList{QStringLiteral("<no value>")});
}

} // namespace

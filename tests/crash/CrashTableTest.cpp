// A run of the setup program or the uninstaller killed outright at points spread over all its
// changes to the file system, then the next run of the setup program (asked for a folder it
// refuses, so that it ends at once after what it does first): the system is as before the killed
// run or as after a run that went through, never in between, and nothing of the run is left behind.

#include "CrashScenarios.h"
#include "Programs.h"
#include "Recovery.h"
#include "SetupRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

const QString kKillat = QStringLiteral(QM_KILLAT);
// Kill points per scenario: k * M / (kPoints + 1) for k = 1..kPoints, M the scenario's count.
constexpr int kPoints = 24;

// --- The state a run leaves ----------------------------------------------------------------

// What is compared, by key: "tree <path>" (a path below the system root), "record <name>"
// (a value of the install record), "registered <name>" (a helper program or library whose
// last registration was not undone). The sandbox's own path is written <sandbox>.
using State = QMap<QString, QString>;

// The store (and the folders it lives in), the product lock and the undo log are the
// programs' own bookkeeping; the store's content is compared as the install record.
bool IsBookkeeping(const QString& path) {
    return path == "var/" || path == "var/lib/" || path == "var/lib/qm/" ||
           path.startsWith("var/lib/qm/registry.db") || path.startsWith("var/lib/qm/locks/") ||
           path.startsWith("var/lib/qm/undo/");
}

class Normalizer {
  public:
    explicit Normalizer(const SetupSandbox& sandbox) : sandbox_(sandbox.Path().chopped(1)) {}
    QString Text(QString text) const { return text.replace(sandbox_, "<sandbox>"); }
    QByteArray Bytes(QByteArray bytes) const {
        return bytes.replace(QFile::encodeName(sandbox_), "<sandbox>");
    }

  private:
    QString sandbox_;
};

QString TreeEntry(const QString& path, const Normalizer& normal) {
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &st) != 0)
        return "gone";
    const QString mode = QString::number(st.st_mode & 07777, 8);
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(name.constData(), target, sizeof target);
        return "link -> " + normal.Text(QFile::decodeName(QByteArray(target, int(length))));
    }
    if (S_ISDIR(st.st_mode))
        return "folder " + mode;
    const QByteArray hash =
        QCryptographicHash::hash(normal.Bytes(ReadFile(path)), QCryptographicHash::Sha1);
    return "file " + mode + ' ' + QString::fromLatin1(hash.toHex().left(12));
}

void AddTree(const SetupSandbox& sandbox, const Normalizer& normal, State* state) {
    const QDir root(sandbox.Root());
    QDirIterator it(root.path(),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const bool folder = it.fileInfo().isDir() && !it.fileInfo().isSymLink();
        const QString relative = root.relativeFilePath(path) + (folder ? "/" : "");
        if (!IsBookkeeping(relative))
            state->insert("tree " + relative, TreeEntry(path, normal));
    }
}

QString ValueText(const RegistryValue& value) {
    switch (value.type) {
    case REG_DWORD:
        return QString::number(value.number);
    case REG_MULTI_SZ:
        return value.strings.join(" | ");
    default:
        return value.text;
    }
}

void AddRecord(const SetupSandbox& sandbox, const Normalizer& normal, State* state) {
    // Opening the store makes it where it is missing: not looked at when there is none.
    if (!QFileInfo::exists(sandbox.Root() + "/var/lib/qm/registry.db"))
        return;
    for (const RegistryValue& value : InstallRecord(sandbox))
        state->insert("record " + value.name, normal.Text(ValueText(value)));
}

// The stand-in product's lines that put a helper or library in or out of service.
std::optional<bool> Registers(const QString& action) {
    if (action == "-i" || action == "-install" || action == "DllRegisterServer")
        return true;
    if (action == "-u" || action == "-uninstall" || action == "DllUnregisterServer")
        return false;
    return std::nullopt;
}

// Only what is registered is kept: a helper unregistered again is as one never registered.
void AddRegistrations(const SetupSandbox& sandbox, State* state) {
    for (const QStringList& line : sandbox.ProductLog()) {
        const std::optional<bool> registers = Registers(line.value(1));
        if (registers && *registers)
            state->insert("registered " + line.value(0), "yes");
        else if (registers)
            state->remove("registered " + line.value(0));
    }
}

State StateOf(const SetupSandbox& sandbox) {
    const Normalizer normal(sandbox);
    State state;
    AddTree(sandbox, normal, &state);
    AddRecord(sandbox, normal, &state);
    AddRegistrations(sandbox, &state);
    return state;
}

// The keys whose entries differ, as "key: was -> is".
QStringList Differences(const State& was, const State& is) {
    QStringList keys = was.keys() + is.keys();
    keys.removeDuplicates();
    keys.sort();
    QStringList lines;
    for (const QString& key : keys) {
        const QString from = was.value(key, "(none)");
        const QString to = is.value(key, "(none)");
        if (from != to)
            lines.append("    " + key + ": " + from + " -> " + to);
    }
    return lines;
}

QString Shown(const QStringList& lines, qsizetype most) {
    QString text = lines.mid(0, most).join('\n');
    if (lines.size() > most)
        text += QStringLiteral("\n    ... %1 more").arg(lines.size() - most);
    return text;
}

// How the state found differs from the state before the run and from the one after it,
// the nearer one first and in full.
std::string HalfStateReport(const State& before, const State& after, const State& now) {
    QStringList fromBefore = Differences(before, now);
    QStringList fromAfter = Differences(after, now);
    QString nearName = QStringLiteral("before the run");
    QString farName = QStringLiteral("after a whole run");
    if (fromAfter.size() < fromBefore.size()) {
        std::swap(fromBefore, fromAfter);
        std::swap(nearName, farName);
    }
    return QStringLiteral("  against the state %1 (%2 differ):\n%3\n  against the state %4 "
                          "(%5 differ):\n%6")
        .arg(nearName)
        .arg(fromBefore.size())
        .arg(Shown(fromBefore, 40))
        .arg(farName)
        .arg(fromAfter.size())
        .arg(Shown(fromAfter, 8))
        .toStdString();
}

// Paths below the folder whose name starts with ".earlier_".
QStringList EarlierEntries(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {".earlier_*"},
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    return found;
}

// killat's run of the prepared program: with "--count" or "--at N".
ProgramRun RunKillat(const SetupSandbox& sandbox, const Prepared& prepared,
                     const QStringList& mode) {
    QStringList arguments;
    for (const QString& name : prepared.counted)
        arguments << "--program" << name;
    arguments << mode << "--" << prepared.killedRun;
    return RunProgram(kKillat, arguments, RunEnvironment(sandbox));
}

// The next run: the setup program, asked for a folder it refuses (in a folder every user can
// write), so that it ends at once, with status 4, after what it does first.
ProgramRun RunNext(const SetupSandbox& sandbox, const Prepared& prepared) {
    const QString open = sandbox.MakeFolder("public");
    ::chmod(QFile::encodeName(open).constData(), 01777);
    return RunProgram(prepared.setup, {"/VERYSILENT", "/DIR=" + open + "/Veilkeep"},
                      RunEnvironment(sandbox));
}

// What a whole run of the scenario does: the number of its counted calls, and the state
// after it (and after the next run).
struct Reference {
    long calls = 0;
    State after;
};

Reference MeasureScenario(Scenario scenario) {
    SetupSandbox sandbox;
    const Prepared prepared = Prepare(scenario, sandbox);
    const ProgramRun counted = RunKillat(sandbox, prepared, {"--count"});
    EXPECT_EQ(counted.Status(), 0) << counted.standardError.toStdString();
    const ProgramRun next = RunNext(sandbox, prepared);
    EXPECT_EQ(next.Status(), 4) << next.standardError.toStdString();
    const QStringList lines = counted.standardOutput.split('\n', Qt::SkipEmptyParts);
    return {lines.value(lines.size() - 1).toLong(), StateOf(sandbox)};
}

const Reference& ReferenceOf(Scenario scenario) {
    static std::map<Scenario, Reference> references;
    auto found = references.find(scenario);
    if (found == references.end())
        found = references.emplace(scenario, MeasureScenario(scenario)).first;
    return found->second;
}

// Whether the killed run left an undo log with a step in it, which the next run finishes.
bool LeftSteps(const SetupSandbox& sandbox) {
    const QString undo = sandbox.Root() + "/var/lib/qm/undo/";
    for (const QString& log : EntriesOf(undo)) {
        if (QFileInfo(undo + log + "/steps").size() > 0)
            return true;
    }
    return false;
}

QString KillLine(const QString& standardError) {
    for (const QString& line : standardError.split('\n')) {
        if (line.startsWith("killed at "))
            return line;
    }
    return {};
}

class CrashTableTest : public ::testing::TestWithParam<std::tuple<Scenario, int>> {};

TEST_P(CrashTableTest, TheNextRunLeavesTheSystemAsBeforeOrAsAfterTheKilledRun) {
    const auto [scenario, k] = GetParam();
    const Reference& reference = ReferenceOf(scenario);
    ASSERT_GT(reference.calls, kPoints) << "the whole run was not counted";
    const long point = k * reference.calls / (kPoints + 1);

    SetupSandbox sandbox;
    ASSERT_TRUE(sandbox.IsValid());
    const Prepared prepared = Prepare(scenario, sandbox);
    ASSERT_FALSE(prepared.setup.isEmpty());
    const State before = StateOf(sandbox);

    const ProgramRun killed = RunKillat(sandbox, prepared, {"--at", QString::number(point)});
    ASSERT_EQ(killed.Status(), 0) << "not killed at " << point << " of " << reference.calls << ": "
                                  << killed.standardError.toStdString();
    const std::string kill = KillLine(killed.standardError).toStdString();
    const bool leftSteps = LeftSteps(sandbox);
    const ProgramRun next = RunNext(sandbox, prepared);
    EXPECT_EQ(next.Status(), 4) << kill
                                << "; the next run told: " << next.standardError.toStdString();

    const State now = StateOf(sandbox);
    EXPECT_TRUE(now == before || now == reference.after)
        << kill << " of " << reference.calls << ", then the next run left a half state\n"
        << HalfStateReport(before, reference.after, now)
        << "\n  the next run told: " << next.standardError.trimmed().toStdString();
    // The next run says what it did with the killed run.
    if (leftSteps && (now == before || now == reference.after)) {
        const TRecovery told = scenario == Scenario::Uninstall ? TRecovery::UninstallCompleted
                               : now == before                 ? TRecovery::RolledBack
                                                               : TRecovery::InstallCompleted;
        EXPECT_TRUE(next.standardError.contains(RecoveryText(told)))
            << kill << "; the next run told: " << next.standardError.toStdString();
    }
    const QStringList earlier = EarlierEntries(sandbox.Path());
    EXPECT_TRUE(earlier.isEmpty()) << kill << "; left: " << earlier.join(' ').toStdString();
    EXPECT_TRUE(sandbox.TempEntries().isEmpty())
        << kill
        << "; left in the temporary folder: " << sandbox.TempEntries().join(' ').toStdString();
    const QStringList undo = EntriesOf(sandbox.Root() + "/var/lib/qm/undo");
    EXPECT_TRUE(undo.isEmpty()) << kill << "; undo log left: " << undo.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Points, CrashTableTest,
                         ::testing::Combine(::testing::Values(Scenario::FreshInstall,
                                                              Scenario::Reinstall,
                                                              Scenario::Uninstall),
                                            ::testing::Range(1, kPoints + 1)),
                         [](const auto& info) {
                             return QStringLiteral("%1_At%2of%3")
                                 .arg(NameOf(std::get<0>(info.param)))
                                 .arg(std::get<1>(info.param), 2, 10, QChar('0'))
                                 .arg(kPoints + 1)
                                 .toStdString();
                         });

} // namespace

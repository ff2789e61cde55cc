// The working copy of the real Uninstaller on hand-made installs: what its walk leaves,
// and which records it refuses to act on.

#include "Descendants.h"
#include "SetupSandbox.h"

#include "FileSystem.h"
#include "Registry.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the built Uninstaller as a separate process, started as its own working copy, and compares
// the sandbox before and after. Each test makes an install folder and a registry record, calls
// Uninstall, which presses the buttons through an environment variable, and then checks the exit
// status, the error text and the remaining paths. The first tests cover what an accepted uninstall
// leaves behind, such as entries named xxx, undeletable files and link targets. The parameterized
// ones give it locations it must refuse, where no path may appear or disappear.
const QString kAppId = QStringLiteral("{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1");
const QString kRecordKey =
    QStringLiteral(
        "HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
    kAppId;

// Paths below the folder, folders with a trailing "/", sorted, one a line.
std::string Tree(const QString& folder) {
    // Returned as std::string, so that a failed comparison prints readable text.
    QStringList paths;
    // Hidden entries must be listed or a leftover could go unnoticed, and QDir::System is what
    // makes Qt list dangling links. Links to folders are not followed, so the listing stays inside
    // the folder.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(folder).relativeFilePath(it.next());
        // A link to a folder is written without the slash, which keeps it apart from a real folder
        // of the same name.
        paths.append(it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? path + '/' : path);
    }
    // The iterator gives no fixed order. Sorting makes two listings comparable, with upper case
    // before lower case, so "XXX/" comes before "data/".
    paths.sort();
    return paths.join('\n').toStdString();
}

// Joins in the same way as Tree but does not sort, so expected paths must be given in Tree's
// order.
std::string Lines(const QStringList& paths) {
    return paths.join('\n').toStdString();
}

QStringList ManifestWithAppId(const QString& appId) {
    QStringList lines = ShippedManifestLines();
    // Matches the whole line, including the spaces around "=". If the manifest wrote the key
    // differently, the list would come back unchanged.
    lines.replaceInStrings(QRegularExpression("^AppID = .*$"), "AppID = " + appId);
    return lines;
}

// Makes a file that this user cannot delete: immutable where the user may set that flag
// (root), else in a folder without write permission. Undone when the object goes.
class TUndeletable {
  public:
    // Tries the immutable flag first, because it stops even root from deleting the file. Taking
    // the write permission from the folder is the second choice and works only for a user who is
    // bound by permissions. The file must already exist.
    explicit TUndeletable(const QString& file)
        : file_(QFile::encodeName(file)),
          folder_(QFile::encodeName(QFileInfo(file).absolutePath())) {
        immutable_ = SetImmutable(true);
        if (!immutable_)
            readOnlyFolder_ = chmod(folder_.constData(), 0555) == 0;
    }
    // Undoes only what the constructor managed to do, so that the sandbox can be deleted
    // afterwards. The folder gets 0755 and not its earlier mode.
    ~TUndeletable() {
        if (immutable_)
            SetImmutable(false);
        if (readOnlyFolder_)
            chmod(folder_.constData(), 0755);
    }
    // A delete of the file fails now (a root without the flag could delete it anyway).
    bool Works() const {
        // Tries to create a file in the folder. If that succeeds, the missing write permission
        // does not bind this user, as with root, and only the immutable flag can count. The probe
        // is removed again at once.
        const QByteArray probe = folder_ + "/probe";
        const int fd = open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            unlink(probe.constData());
        }
        return immutable_ || (readOnlyFolder_ && fd < 0);
    }

  private:
    // Reads the flags, changes one bit and writes them back, so other flags of the file are kept.
    // It returns false when the file cannot be opened, the file system has no such flags or the
    // user lacks the right to set this one.
    bool SetImmutable(bool on) {
        const int fd = open(file_.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return done;
    }

    QByteArray file_;
    QByteArray folder_;
    // These two record which method took effect. Both stay false if neither did, and then Works()
    // returns false.
    bool immutable_ = false;
    bool readOnlyFolder_ = false;
};

class WorkingCopyTest : public ::testing::Test {
  protected:
    // Prepares the launcher's folder and the program, but no install: each test makes its own
    // folder and record, because that is where they differ.
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        QDir().mkpath(sandbox_.Root() + "/usr/local/share/applications");
        MakeManifestFolder(ArgumentFolder(), kAppId);
        // QFile::copy does not create folders, so the private folder must exist first. The copy
        // keeps the permissions of its source and so can be run.
        QDir().mkpath(QFileInfo(WorkingCopy()).absolutePath());
        ASSERT_TRUE(QFile::copy(QStringLiteral(QM_BIN_DIR "/Uninstaller"), WorkingCopy()));
    }

    void TearDown() override {
        EXPECT_EQ(descendants_.EndAll(), 0) << "a process of the uninstall was still running";
    }

    // The folder the working copy is started with: only its Setup.dat counts.
    QString ArgumentFolder() const { return sandbox_.Path("argument/"); }
    QString InstallFolder() const { return sandbox_.InstallFolder(); }
    // A private copy of the program, as its launcher makes one.
    QString WorkingCopy() const { return sandbox_.Temp() + "/qm_1.tmp/Uninstaller.exe"; }

    // The folder must end in a slash, since the file name is appended directly. The identifier is
    // a parameter so that a folder can also be given the manifest of another product.
    static void MakeManifestFolder(const QString& folder, const QString& appId) {
        QDir().mkpath(folder);
        WriteManifest(folder + "Setup.dat", ManifestWithAppId(appId));
    }

    // Writes the record that tells the uninstaller where the product lies. The text is stored as
    // given, so tests can name folders that are missing, foreign or empty.
    void WriteRecord(const QString& installLocation) {
        RegistryStore store(sandbox_.Root() + "/var/lib/qm/registry.db");
        ASSERT_TRUE(store.ReplaceKey(kRecordKey,
                                     {RegistryValue::String("InstallLocation", installLocation)}));
    }

    bool RecordExists() const {
        // Opens the store anew on each call, because the record is changed by another process.
        return RegistryStore(sandbox_.Root() + "/var/lib/qm/registry.db").KeyExists(kRecordKey);
    }

    // Runs the working copy, confirming and finishing, until it and its self-removal
    // have ended; its exit status. What it said on standard error is kept in errorText_.
    int Uninstall(const QString& launcherFolder = {}) {
        qputenv("QM_PRESS_BUTTONS", "btnOK btnFinish");
        // Without an argument the prepared launcher folder is used, and one test passes its own to
        // have it rejected.
        const SetupSandbox::Result result = sandbox_.Run(
            WorkingCopy(),
            {"/WORKINGCOPY=" + (launcherFolder.isEmpty() ? ArgumentFolder() : launcherFolder)});
        // The program's end is not yet the end of the work: its self-removal script goes on as
        // another process. Looking at the folders before that ends could find files that are about
        // to go.
        EXPECT_TRUE(descendants_.WaitForAll(30000));
        errorText_ = result.errorText;
        // The tests rely on three values: 0 when everything was removed, 1 when no install was
        // accepted, and 3 when the uninstall finished but something stayed.
        return result.status;
    }

    QString errorText_;

    SetupSandbox sandbox_;
    TDescendants descendants_;
    // HOME is listed because one of the refused locations overwrites it in this process.
    TScopedEnvironment home_{"HOME"};
    TScopedEnvironment pressButtons_{"QM_PRESS_BUTTONS"};
};

TEST_F(WorkingCopyTest, XxxEntriesStayWithTheFoldersAboveThem) {
    MakeManifestFolder(InstallFolder(), kAppId);
    // xxx appears as a file, as a folder directly below the install and deeper down, in different
    // cases. Next to these lie ordinary files and a branch, gone/, without such a name.
    for (const char* file : {"velmora.exe", "data/one.txt", "data/xxx", "XXX/inner.txt",
                             "deep/er/Xxx/f", "gone/a.txt", "gone/b/c.txt"})
        WriteFile(InstallFolder() + file, "x");
    WriteRecord(InstallFolder());

    EXPECT_EQ(Uninstall(), 3) << "the uninstall finishes, and says that something stays";
    // data/one.txt goes while data/ stays for the sake of data/xxx. Whatever lies in a folder
    // named XXX stays with it, and gone/ disappears completely.
    EXPECT_EQ(Tree(InstallFolder()), Lines({"XXX/", "XXX/inner.txt", "data/", "data/xxx", "deep/",
                                            "deep/er/", "deep/er/Xxx/", "deep/er/Xxx/f"}));
    for (const char* stays : {"XXX/inner.txt", "data/xxx", "deep/er/Xxx/f"})
        EXPECT_TRUE(errorText_.contains(InstallFolder() + stays)) << errorText_.toStdString();
    EXPECT_FALSE(RecordExists());
}

TEST_F(WorkingCopyTest, AFileThatCannotBeDeletedStaysAndTheUninstallStillFinishes) {
    MakeManifestFolder(InstallFolder(), kAppId);
    for (const char* file : {"velmora.exe", "locked/in/place.dat", "locked/other.dat"})
        WriteFile(InstallFolder() + file, "x");
    WriteRecord(InstallFolder());
    // Made after the files, since it acts on an existing one. It lives to the end of the test
    // body, so the file is deletable again before the sandbox is cleaned up.
    const TUndeletable undeletable(InstallFolder() + "locked/in/place.dat");
    if (!undeletable.Works())
        GTEST_SKIP() << "this user can make no file undeletable here";

    EXPECT_EQ(Uninstall(), 3) << "the finish page shows and closes";
    EXPECT_TRUE(errorText_.contains(InstallFolder() + "locked/in/place.dat"))
        << errorText_.toStdString();
    // One stubborn file must not stop the walk: its neighbour locked/other.dat is gone, and only
    // the folders leading to the file remain.
    EXPECT_EQ(Tree(InstallFolder()), Lines({"locked/", "locked/in/", "locked/in/place.dat"}));
    // Of the temporary folder only the directory made in SetUp is left, with no program or script
    // in it.
    EXPECT_TRUE(sandbox_.TempEntries() == QStringList{"qm_1.tmp"} &&
                QDir(sandbox_.Temp() + "/qm_1.tmp").isEmpty())
        << "the copy removed itself";
}

TEST_F(WorkingCopyTest, ARecordThatCannotBeDeletedIsNamedAndTheStatusSaysSo) {
    MakeManifestFolder(InstallFolder(), kAppId);
    WriteFile(InstallFolder() + "velmora.exe", "x");
    WriteRecord(InstallFolder());
    // Protects the registry store, so the uninstall can delete the product's files but not its
    // record.
    const TUndeletable undeletable(sandbox_.Root() + "/var/lib/qm/registry.db");
    if (!undeletable.Works())
        GTEST_SKIP() << "this user can make no file unwritable here";

    EXPECT_EQ(Uninstall(), 3) << "the finish page shows and closes";
    EXPECT_TRUE(errorText_.contains(kRecordKey)) << errorText_.toStdString();
    EXPECT_TRUE(RecordExists());
    // The files are removed all the same, so a failure at the record does not hold back the rest.
    EXPECT_FALSE(QFileInfo::exists(InstallFolder() + "velmora.exe"));
}

TEST_F(WorkingCopyTest, LinksInsideTheFolderGoAndTheirTargetsStay) {
    const QString outside = sandbox_.Path("outside/");
    // The targets include nested folders, so a walk that followed to-folder or to-outside would
    // delete files that the comparison below notices.
    for (const char* file : {"target.txt", "folder/kept.txt", "folder/deeper/kept.txt"})
        WriteFile(outside + file, "keep");
    MakeManifestFolder(InstallFolder(), kAppId);
    const std::string before = Tree(outside);
    for (const auto& [link, target] :
         {std::pair{"to-file", outside + "target.txt"}, std::pair{"to-folder", outside + "folder"},
          std::pair{"sub/to-outside", outside}, std::pair{"sub/dangling", outside + "missing"}}) {
        QDir().mkpath(QFileInfo(InstallFolder() + link).absolutePath());
        // Creating a link does not need its target, which is how sub/dangling comes about. Such a
        // link must be removed too, although an existence check that follows it reports nothing
        // there.
        ASSERT_TRUE(QFile::link(target, InstallFolder() + link));
    }
    WriteRecord(InstallFolder());

    // Status 0 and not 3, so the links count as removed and nothing is reported as left over.
    EXPECT_EQ(Uninstall(), 0);
    EXPECT_FALSE(QFileInfo::exists(InstallFolder()));
    EXPECT_EQ(Tree(outside), before);
    // Tree compares names only, so the content is checked separately for a target that was emptied
    // or overwritten.
    EXPECT_EQ(ReadFile(outside + "target.txt"), "keep");
}

TEST_F(WorkingCopyTest, ALauncherFolderWithoutItsTrailingSlashIsNone) {
    MakeManifestFolder(InstallFolder(), kAppId);
    WriteFile(InstallFolder() + "velmora.exe", "x");
    WriteRecord(InstallFolder());
    const std::string before = Tree(sandbox_.Path(""));

    // The install and its record are both valid here, so the missing slash is the only reason for
    // the refusal.
    EXPECT_EQ(Uninstall(ExcludeTrailingPathDelimiter(ArgumentFolder())), 1) << "no install found";
    EXPECT_EQ(Tree(sandbox_.Path("")), before);
    EXPECT_TRUE(RecordExists());
}

// name labels the test, and make arranges the location inside the sandbox and returns the text for
// the record. It may alter the install that the test has already made.
struct RefusedRecord {
    const char* name;
    // The install location the record names, made in the sandbox.
    std::function<QString(const SetupSandbox&)> make;
};

// gtest finds this by its name and prints the row's label instead of the raw bytes of the object.
void PrintTo(const RefusedRecord& record, std::ostream* os) {
    *os << record.name;
}

class RefusedRecordTest : public WorkingCopyTest,
                          public ::testing::WithParamInterface<RefusedRecord> {};

TEST_P(RefusedRecordTest, DeletesNothingAndShowsNoWindow) {
    // Every candidate holds a Setup.dat of the product and a file to lose.
    MakeManifestFolder(InstallFolder(), kAppId);
    WriteFile(InstallFolder() + "velmora.exe", "x");
    // Must run after the install is made, because several rows copy, move or change its files, and
    // before the listing is taken, so that their own additions are not mistaken for changes.
    const QString location = GetParam().make(sandbox_);
    WriteRecord(location);
    const std::string before = Tree(sandbox_.Path(""));

    EXPECT_EQ(Uninstall(), 1) << "no install found";
    // An unchanged listing also shows that no helper ran, where a helper would have left a new
    // file behind.
    EXPECT_EQ(Tree(sandbox_.Path("")), before);
    EXPECT_TRUE(RecordExists());
}

INSTANTIATE_TEST_SUITE_P(
    Locations, RefusedRecordTest,
    ::testing::Values(
        RefusedRecord{"MachineRoot", [](const SetupSandbox&) { return QStringLiteral("/"); }},
        RefusedRecord{"HomeFolder",
                      [](const SetupSandbox& sandbox) {
                          // A complete candidate with the right manifest, so only its being the
                          // user's home, as HOME says, can lead to the refusal.
                          const QString home = sandbox.Path("home/user/");
                          WriteFile(home + "Documents/letter.txt", "mine");
                          WriteFile(home + "Setup.dat",
                                    ReadFile(sandbox.InstallFolder() + "Setup.dat"));
                          qputenv("HOME", QFile::encodeName(home));
                          return home;
                      }},
        RefusedRecord{"ProgramFilesFolder",
                      [](const SetupSandbox& sandbox) {
                          // The folder that holds installed products, not a product's own folder.
                          // Deleting it would take other installs with it, even though a matching
                          // Setup.dat lies there.
                          const QString folder = sandbox.Root() + "/opt/";
                          QFile::copy(sandbox.InstallFolder() + "Setup.dat", folder + "Setup.dat");
                          return folder;
                      }},
        RefusedRecord{"SystemRoot",
                      [](const SetupSandbox& sandbox) {
                          // The sandbox's system root gets a matching manifest too, so the refusal
                          // must come from the place and not from a missing file.
                          QFile::copy(sandbox.InstallFolder() + "Setup.dat",
                                      sandbox.Root() + "/Setup.dat");
                          return sandbox.Root() + '/';
                      }},
        RefusedRecord{"FolderOfAnotherProduct",
                      [](const SetupSandbox& sandbox) {
                          const QString other = sandbox.Root() + "/opt/Other/";
                          // The manifest is well formed but names another AppID than the record,
                          // so the folder is not this product's to delete.
                          WriteManifest(other + "Setup.dat", ManifestWithAppId("{OTHER}_is1"));
                          WriteFile(other + "other.exe", "theirs");
                          return other;
                      }},
        RefusedRecord{"FolderReachedThroughALinkOthersCouldChange",
                      [](const SetupSandbox& sandbox) {
                          const QString shared = sandbox.MakeFolder("shared");
                          // chmod sets the exact mode regardless of the umask. The link leads to
                          // the genuine install, but it lies in a folder where every user could
                          // point it elsewhere, so the way to the folder is judged as well as its
                          // end.
                          chmod(QFile::encodeName(shared).constData(), 0777);
                          QFile::link(sandbox.InstallFolder(), shared + "/link");
                          return shared + "/link/";
                      }},
        RefusedRecord{"FolderOthersCanWrite",
                      [](const SetupSandbox& sandbox) {
                          // Contents and location are right here, and only the write permission
                          // for others makes the folder unacceptable.
                          chmod(QFile::encodeName(sandbox.InstallFolder()).constData(), 0777);
                          return sandbox.InstallFolder();
                      }},
        RefusedRecord{"HelperOthersCanWrite",
                      [](const SetupSandbox& sandbox) {
                          const QString helper = sandbox.InstallFolder() + "updprobe.exe";
                          // If the helper were started, it would create a file named after itself
                          // with ".ran" added, and the comparison of the listings would show it.
                          WriteFile(helper, "#!/bin/sh\ntouch \"$0.ran\"\n");
                          chmod(QFile::encodeName(helper).constData(), 0777);
                          return sandbox.InstallFolder();
                      }},
        RefusedRecord{"LibraryOthersCanWrite",
                      [](const SetupSandbox& sandbox) {
                          const QString library = sandbox.InstallFolder() + "CtxVerb64.dll";
                          WriteFile(library, "x");
                          // Covers the shell extension library in the same way as the helper: its
                          // folder is in order, but the file itself could be rewritten by others.
                          chmod(QFile::encodeName(library).constData(), 0666);
                          return sandbox.InstallFolder();
                      }},
        RefusedRecord{"SetupDatALink",
                      [](const SetupSandbox& sandbox) {
                          const QString manifest = sandbox.InstallFolder() + "Setup.dat";
                          // Moves the manifest out and links back to it, so its content is still
                          // right and only its being a link differs from an accepted install.
                          QFile::rename(manifest, sandbox.Path("Setup.dat"));
                          QFile::link(sandbox.Path("Setup.dat"), manifest);
                          return sandbox.InstallFolder();
                      }},
        RefusedRecord{"MissingFolder",
                      [](const SetupSandbox& sandbox) { return sandbox.Root() + "/opt/Gone/"; }},
        RefusedRecord{"EmptyLocation", [](const SetupSandbox&) { return QString(); }}),
    [](const ::testing::TestParamInfo<RefusedRecord>& info) { return info.param.name; });

} // namespace

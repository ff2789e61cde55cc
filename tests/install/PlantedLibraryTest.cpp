// Root's setup program against an ordinary user who can change a folder entry on the way to
// the temporary folder it is given: the user swaps in a folder of their own while the setup
// program runs and puts a library of theirs where the 7-Zip library is loaded from.

#include "SetupSandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kUser = 65534;

struct THostileTemp {
    const char* name;
    // Builds the way to the temporary folder below `base`; returns the entry the user can
    // replace, which is also TMPDIR.
    std::function<QString(const QString& base)> make;
};

bool MakeFolder(const QString& path, mode_t mode, uid_t owner = 0) {
    const QByteArray native = QFile::encodeName(path);
    return ::mkdir(native.constData(), mode) == 0 && ::chmod(native.constData(), mode) == 0 &&
           ::chown(native.constData(), owner, owner) == 0;
}

const THostileTemp kHostileTemps[] = {
    {"AFolderAboveItBelongsToTheUser",
     [](const QString& base) {
         const QString home = base + QStringLiteral("/home");
         const bool made = MakeFolder(home, 0755, kUser) && MakeFolder(home + "/tmp", 0755);
         return made ? home + "/tmp" : QString();
     }},
    {"ALinkOnTheWayBelongsToTheUser",
     [](const QString& base) {
         const QString shared = base + QStringLiteral("/shared");
         const QString link = shared + QStringLiteral("/tmp");
         const bool made = MakeFolder(shared, 01777) && MakeFolder(base + "/real", 0755) &&
                           ::symlink(QFile::encodeName(base + "/real").constData(),
                                     QFile::encodeName(link).constData()) == 0 &&
                           ::lchown(QFile::encodeName(link).constData(), kUser, kUser) == 0;
         return made ? link : QString();
     }},
};

class PlantedLibrary : public ::testing::TestWithParam<THostileTemp> {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "playing another user needs root";
        ASSERT_TRUE(sandbox_.IsValid());
        // The user must reach the folders the test makes for them.
        ASSERT_EQ(::chmod(QFile::encodeName(sandbox_.Path(QString())).constData(), 0755), 0);
        ASSERT_TRUE(MakeFolder(sandbox_.Root() + "/tmp", 01777));
        ASSERT_TRUE(MakeFolder(sandbox_.Path("runtime"), 0700));
        setup_ = sandbox_.PackSetup();
        ASSERT_FALSE(setup_.isEmpty()) << "qmpack failed";
    }

    void TearDown() override {
        if (user_.state() != QProcess::NotRunning) {
            user_.kill();
            user_.waitForFinished(-1);
        }
    }

    void StartPlantingUser(const QString& swappable) {
        const qint64 librarySize = QFileInfo(QStringLiteral(QM_SEVENZIP_LIBRARY)).size();
        user_.start(QStringLiteral(QM_PLANTING_USER),
                    {QString::number(kUser), swappable, QStringLiteral(QM_PLANTED_LIBRARY),
                     QString::number(librarySize)});
        ASSERT_TRUE(user_.waitForStarted());
    }

    SetupSandbox::Result RunSetup(const QString& tmpdir) {
        QProcessEnvironment environment = sandbox_.Environment();
        environment.insert(QStringLiteral("TMPDIR"), tmpdir);
        environment.insert(QStringLiteral("QM_PLANTED_MARKER"), Marker());
        // Qt's runtime folder lies elsewhere: the first folder the setup program makes in
        // the temporary folder is then its work folder.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), sandbox_.Path("runtime"));
        QProcess setup;
        setup.setProcessEnvironment(environment);
        setup.start(setup_, {QStringLiteral("/VERYSILENT")});
        if (!setup.waitForFinished(120000)) {
            setup.kill();
            setup.waitForFinished(-1);
        }
        return {setup.exitStatus() == QProcess::NormalExit ? setup.exitCode() : -1,
                QString::fromLocal8Bit(setup.readAllStandardError())};
    }

    QString Marker() const { return sandbox_.Path(QStringLiteral("planted-library-ran")); }

    SetupSandbox sandbox_;
    QString setup_;
    QProcess user_;
};

TEST_P(PlantedLibrary, IsNeverLoadedAndTheInstallGoesOnInASafeTemporaryFolder) {
    const QString base = sandbox_.Path(QStringLiteral("hostile"));
    ASSERT_TRUE(MakeFolder(base, 0755));
    const QString tmpdir = GetParam().make(base);
    ASSERT_FALSE(tmpdir.isEmpty()) << "cannot build the hostile temporary folder";
    StartPlantingUser(tmpdir);

    const SetupSandbox::Result result = RunSetup(tmpdir);

    EXPECT_FALSE(QFileInfo::exists(Marker())) << "root loaded the library that the user planted";
    EXPECT_EQ(result.status, 0) << result.errorText.toStdString();
    EXPECT_TRUE(QFileInfo::exists(sandbox_.InstallFolder() + "velmora.exe"));
    EXPECT_EQ(QDir(sandbox_.Root() + "/tmp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList())
        << "the work folder is removed at the end";
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedLibrary, ::testing::ValuesIn(kHostileTemps),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

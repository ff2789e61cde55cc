// The setup wizard and its exit question through the real program on a private X server,
// clicked and typed at as a user would. The detailed cases live in the in-process window
// tests; these show that the main roads work with a real window system.

#include "ArtScene.h"
#include "Polling.h"
#include "Printing.h"
#include "Programs.h"
#include "SetupSandbox.h"
#include "X11Session.h"

#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <grp.h>
#include <unistd.h>

namespace {

// The main window, the exit question and the wizard's message boxes carry this same title, so the
// tests tell them apart by size or by leaving out main_.
const QString kTitle = QStringLiteral("Veilkeep - 安装程序");
// Sizes and points are in layout pixels. Start and Click multiply by Scale(), so at twice the
// scale the main window is looked for at 1236 x 798.
const QSize kMainSize(618, 399);
const QSize kQuestionSize(415, 168);

// Client positions: the pages lie at 30, 40 once the window shows.
const QPoint kInstall(30 + 198 + 81, 40 + 221 + 40);
// A point is the page's origin, plus the control's corner on the page, plus a way into the
// control: 30 + 376 + 30 and 40 + 260 + 8 give (436, 308).
const QPoint kCustomLink(30 + 376 + 30, 40 + 260 + 8);
const QPoint kFolderField(30 + 86 + 200, 40 + 20 + 10);
const QPoint kInstall2(30 + 198 + 81, 40 + 275 + 40);
const QPoint kReturnLink(30 + 371 + 35, 40 + 314 + 8);
// The close button belongs to the window and not to a page, so the 30, 40 of the pages is not
// added.
const QPoint kClose(552 + 20, 1 + 17);
const QPoint kFinish(30 + 198 + 81, 40 + 264 + 40);
const QPoint kBackground(300, 20);
// The exit question's buttons.
const QPoint kOK(167 + 47, 118 + 17);
// Counted from the exit question's own corner, so it must be clicked with the question's window
// and not through Click(), which aims at main_.
const QPoint kCancel(287 + 47, 118 + 17);
const QPoint kQuestionClose(363 + 20, 1 + 17);

// The longest wait for a step of the install, in milliseconds.
constexpr int kPatienceMs = 30000;
// Maps the name of each file lying directly in the folder to its bytes, so that two moments can be
// compared with ==. Subfolders are not entered, and the folder must end with a slash because the
// name is simply appended.
QMap<QString, QByteArray> FolderContents(const QString& folder) {
    QMap<QString, QByteArray> contents;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        contents.insert(name, ReadFile(folder + name));
    return contents;
}

// Runs one setup program per test against a sandbox and an X session of its own. Start fills
// main_, which Click and AskExitQuestion then aim at; tests that start the program by hand must
// set main_ themselves before they click.
class SetupWindowTest : public testing::Test {
  protected:
    // The virtual settings are read here and not in a constructor, where the overrides of the
    // derived fixtures would not be in force yet. A failed assertion skips the test's body, but
    // TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        session_ = std::make_unique<TX11Session>(NeedsWindowManager(), ScreenSize());
        ASSERT_TRUE(session_->IsValid()) << session_->Error().toStdString();
    }

    void TearDown() override {
        // Comes first, so that a checker script still waiting for the gate ends by itself; killing
        // the setup program alone would not end that script.
        OpenGate();
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished(5000);
        }
        // The display goes last, after the program that draws on it has ended. After a failed
        // SetUp the pointer may be empty, which reset() accepts.
        session_.reset();
    }

    // Derived fixtures override these to change the session that SetUp creates; the plain one has
    // no window manager and a small screen.
    virtual bool NeedsWindowManager() const { return false; }
    virtual QSize ScreenSize() const { return QSize(1024, 768); }
    // The desktop's scale: device pixels to a pixel of the window's layout.
    virtual int Scale() const { return 1; }

    // Starts the setup program (with the blocks given) and finds its window.
    void Start(const SetupSandbox::Blocks& blocks = {}, const QStringList& arguments = {}) {
        // Returns nothing because the ASSERT macros need a void function. A failed one leaves
        // Start itself, not the test that called it.
        const QString setup = sandbox_.PackSetup(blocks);
        ASSERT_FALSE(setup.isEmpty()) << "qmpack failed";
        // The sandbox's variables are passed through the session, so the program gets both the
        // sandbox's settings and the session's.
        QProcessEnvironment environment = session_->Environment(sandbox_.Environment());
        if (Scale() != 1)
            environment.insert("QT_SCALE_FACTOR", QString::number(Scale()));
        program_.setProcessEnvironment(environment);
        program_.start(setup, arguments);
        ASSERT_TRUE(program_.waitForStarted());
        // The size is part of the search because the title alone would also fit a message box. An
        // empty name means that no such window came.
        main_ = session_->FindWindow(kTitle, kMainSize * Scale());
        ASSERT_FALSE(main_.isEmpty()) << "no setup window of " << kMainSize.width() * Scale()
                                      << " x " << kMainSize.height() * Scale() << " pixels";
    }

    // The exit status; -1 when the program did not end in time.
    int ExitStatus() {
        if (!program_.waitForFinished(30000))
            return -1;
        // A crash counts as -1 as well, which differs from every status the tests expect, so it
        // cannot pass for a refusal or a cancel.
        return program_.exitStatus() == QProcess::NormalExit ? program_.exitCode() : -1;
    }

    // Takes layout pixels: kInstall is (309, 301), and at twice the scale the click goes to (618,
    // 602).
    void Click(QPoint at) const { ASSERT_TRUE(session_->Click(main_, at * Scale())); }

    // Saves a picture of the window beside the other window pictures, for a look, and
    // gives it.
    QImage Shot(const QString& window, const QString& name) const {
        // A picture that cannot be saved fails the test without stopping it, since the steps after
        // it do not need the picture.
        const QString folder = QStringLiteral(QM_BIN_DIR "/../tests/window-shots/");
        QDir().mkpath(folder);
        EXPECT_TRUE(session_->Screenshot(window, folder + name + ".png")) << name.toStdString();
        return QImage(folder + name + ".png");
    }

    // An earlier update checker in the install folder that the install runs with
    // "-uninstall" and waits for: it holds the install on the progress page until the test
    // opens the gate.
    void PlantHoldingUpdateChecker() {
        // The folder has to exist before the script can be put into it, so in these tests the
        // install meets a folder that is already there.
        ASSERT_TRUE(ForceDirectories(sandbox_.InstallFolder()));
        const QString checker = sandbox_.InstallFolder() + "updprobe.exe";
        // It gives up after half a minute, so that it ends even when the test does not.
        WriteFile(checker, QStringLiteral("#!/bin/sh\ntouch '%1'\ni=0\n"
                                          "while [ ! -e '%2' ] && [ $i -lt 600 ]; do\n"
                                          "  sleep 0.05; i=$((i + 1))\ndone\n")
                               .arg(HeldMark(), Gate())
                               .toUtf8());
        // The install runs this file as a program, so it needs the right to execute; the rights it
        // already has are kept.
        QFile::setPermissions(checker, QFile::permissions(checker) | QFile::ExeOwner);
    }
    // The two mark files are a handshake: the script creates "held" once it runs, and the test
    // creates "gate" to let it go on.
    QString HeldMark() const { return sandbox_.Path("held"); }
    QString Gate() const { return sandbox_.Path("gate"); }
    // Call it after the click on install and before anything that must happen during the install;
    // until the mark exists, the install may not have reached the checker.
    bool WaitUntilHeld() const {
        return WaitUntil([this] { return FileExists(HeldMark()); }, kPatienceMs);
    }
    // The script asks only whether the file exists, so the text in it does not matter. TearDown
    // calls this too, also for tests that planted no checker.
    void OpenGate() const { WriteFile(Gate(), "open"); }

    // The install stands, and the finish page shows: the uninstaller is there and the run's
    // undo log, which goes only as the install is made final, is gone.
    bool WaitUntilInstalled() const {
        // Looks at files only and not at the window, so the finish page may still be about to
        // paint when this returns true. It looks in the default folder, so tests that choose
        // another folder wait for that folder's uninstaller instead.
        return WaitUntil(
            [this] {
                // The conditions are needed together: an uninstaller can be in place while the
                // undo log still exists, and an empty undo folder alone does not show that
                // anything was installed.
                return FileExists(sandbox_.InstallFolder() + "Uninstaller.exe") &&
                       !sandbox_.ProductLog().isEmpty() &&
                       EntriesOf(sandbox_.Root("/var/lib/qm/undo")).isEmpty();
            },
            kPatienceMs);
    }

    // Clicks through the session and not through Click(), whose ASSERT cannot stand in a function
    // that returns a value. An empty result means that the click failed or no question came, so
    // callers check it. Point and size are not scaled, which suits fixtures at scale 1.
    QString AskExitQuestion(QPoint closeAt = kClose) {
        if (!session_->Click(main_, closeAt))
            return {};
        return session_->FindWindow(kTitle, kQuestionSize);
    }

    // Members are destroyed from the last to the first, so the sandbox with its files outlives the
    // process and the session that use it.
    SetupSandbox sandbox_;
    std::unique_ptr<TX11Session> session_;
    QProcess program_;
    QString main_;
};

TEST_F(SetupWindowTest, OneClickInstallReachesTheFinishPageAndStartsTheProduct) {
    Start();
    Shot(main_, "x11-welcome");
    Click(kInstall);
    ASSERT_TRUE(WaitUntilInstalled());
    // WaitUntilInstalled has seen only the files; this gives the window time to show the finish
    // page before the picture and the click.
    QThread::msleep(500);
    Shot(main_, "x11-finish");
    Click(kFinish);
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_TRUE(FileExists(sandbox_.InstallFolder() + "velmora.exe"));
    // The product is started as a program of its own, so its log line may come after the setup has
    // ended and has to be waited for.
    EXPECT_TRUE(sandbox_.WaitForLogLine({"velmora.exe"})) << "the product starts";
}

// A desktop at twice the scale (QT_SCALE_FACTOR=2, as an X resource Xft.dpi of 192 also
// gives): the window is laid out as at 1x on twice the device pixels.
class SetupWindowAtTwiceTheScaleTest : public SetupWindowTest {
  protected:
    // The window takes 1236 x 798 device pixels here, which would not fit on the plain fixture's
    // 1024 x 768 screen.
    QSize ScreenSize() const override { return QSize(2560, 1600); }
    int Scale() const override { return 2; }

    // The main window, once painted, beside the other window pictures.
    QImage SettledShot(const QString& name) const {
        const QString folder = QStringLiteral(QM_BIN_DIR "/../tests/window-shots/");
        QDir().mkpath(folder);
        // The session wants device pixels, so the background point (300, 20) is handed over as
        // (600, 40).
        return session_->SettledScreenshot(main_, folder + name + ".png", kBackground * 2);
    }
};

// The page pictures come from the setup program's 2x blocks, the rest from its resources.
TEST_F(SetupWindowAtTwiceTheScaleTest, ShowsThe2xPicturesAndTakesClicksWhereItsButtonsLie) {
    Start();
    const QImage welcome = SettledShot("x11-welcome-2x");
    // Stops here when the picture has the wrong size, because the comparisons below would then
    // look at the wrong places.
    ASSERT_EQ(welcome.size(), kMainSize * 2) << "the window did not settle";
    // Positions and areas are given in layout pixels, with the scale as the last argument. This
    // area near the top holds only the background; the next one starts at the corner of the
    // welcome picture and needs the layers beneath it too.
    ExpectWindowShowsArt(welcome, {{"bk.png", {0, 0}}}, QRect(40, 0, 300, 40), 2);
    ExpectWindowShowsArt(welcome,
                         {{"bk.png", {0, 0}}, {"cloud.png", {79, 48}}, {"welcome.png", {139, 116}}},
                         QRect(139, 116, 340, 90), 2);
    Click(kInstall);
    ASSERT_TRUE(WaitUntilInstalled());
    // The finish page is checked in the same way, with its own picture at its own corner, (134,
    // 116).
    const QImage finish = SettledShot("x11-finish-2x");
    ExpectWindowShowsArt(
        finish, {{"bk.png", {0, 0}}, {"cloud.png", {79, 48}}, {"installok.png", {134, 116}}},
        QRect(134, 116, 350, 90), 2);
    Click(kFinish);
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_TRUE(FileExists(sandbox_.InstallFolder() + "velmora.exe"));
}

// The share of the picture's opaque pixels that the window shows unchanged at `at`.
double ShownShare(const QImage& window, const QImage& picture, QPoint at) {
    // Counts pixel by pixel: with 200 opaque pixels of which 190 are found unchanged, the share is
    // 0.95.
    int opaque = 0;
    int shown = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // A pixel that is partly see-through is mixed with what lies beneath it, so its colour
            // in the window says nothing about which picture was drawn.
            if (qAlpha(picture.pixel(x, y)) != 255)
                continue;
            ++opaque;
            if (window.pixel(at + QPoint(x, y)) == picture.pixel(x, y))
                ++shown;
        }
    }
    // Without opaque pixels there is nothing to divide by. The answer 0.0 makes a picture that
    // could not be loaded fail a check that asks for a high share.
    return opaque == 0 ? 0.0 : static_cast<double>(shown) / opaque;
}

// An X server reports leaving a button whose mouse button is held only after the release.
TEST_F(SetupWindowTest, ButtonPressedDraggedOutAndReleasedShowsItsMouseOnLook) {
    Start();
    // Presses in the middle of the install button and lets go at (100, 380), left of and below the
    // button, whose corner is (228, 261).
    ASSERT_TRUE(session_->Drag(main_, kInstall, QPoint(100, 380)));
    // The window repaints on its own time after the release, so the picture is taken a little
    // later.
    QThread::msleep(300);
    const QString shot = sandbox_.Path("dragged-out.png");
    ASSERT_TRUE(session_->Screenshot(main_, shot));
    const QImage window(shot);
    // The button's corner, which is kInstall without its way of (81, 40) into the button.
    const QPoint button(30 + 198, 40 + 221);
    const QImage hover(QStringLiteral(QM_BIN_DIR "/../art/install_hover.png"));
    const QImage normal(QStringLiteral(QM_BIN_DIR "/../art/install_normal.png"));
    EXPECT_GT(ShownShare(window, hover, button), 0.95) << "the mouse-on look stays";
    // The limit is not zero because the two looks of one button may have pixels in common.
    EXPECT_LT(ShownShare(window, normal, button), 0.5);
    EXPECT_EQ(program_.state(), QProcess::Running) << "the release outside is no click";
    // Had the release counted as a click, the install would have begun and created this folder.
    EXPECT_FALSE(DirectoryExists(sandbox_.InstallFolder()));
}

TEST_F(SetupWindowTest, FolderTypedOnTheCustomPageWithBlanksIsKeptForTheDefaultInstall) {
    Start();
    Click(kCustomLink);
    QThread::msleep(300);
    Shot(main_, "x11-custom");
    // Blanks stand in both the new parent folder and the last folder. Neither exists yet, so the
    // install has to create them.
    const QString folder = sandbox_.Path("my apps/Veil keep");
    Click(kFolderField);
    // Selects the folder that is already in the field, so that typing replaces it instead of
    // adding to it.
    ASSERT_TRUE(session_->Key(main_, "ctrl+a"));
    ASSERT_TRUE(session_->Type(main_, folder));
    // Back on the first page the one-click button is used, so the typed folder has to outlive the
    // change of pages.
    Click(kReturnLink);
    Click(kInstall);
    ASSERT_TRUE(WaitUntil([&] { return FileExists(folder + "/Uninstaller.exe"); }, kPatienceMs));
    Click(kFinish);
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_TRUE(FileExists(folder + "/velmora.exe"));
    EXPECT_FALSE(DirectoryExists(sandbox_.InstallFolder())) << "the default folder is unused";
}

TEST_F(SetupWindowTest, ChosenFolderIsTheCustomPagesFolder) {
    const QString folder = sandbox_.Root("srv/Veilkeep");
    // The folder comes from the command line and the field is left alone, so the install can reach
    // it only if the custom page took over the switch.
    Start({}, {"/DIR=" + folder});
    Click(kCustomLink);
    Shot(main_, "x11-custom-page-chosen-folder");
    Click(kInstall2);
    ASSERT_TRUE(WaitUntil([&] { return FileExists(folder + "/Uninstaller.exe"); }, kPatienceMs));
    Click(kFinish);
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_TRUE(FileExists(folder + "/velmora.exe"));
    EXPECT_FALSE(DirectoryExists(sandbox_.InstallFolder())) << "the default folder is unused";
}

TEST_F(SetupWindowTest, HelpShowsTheSwitchesInAMessageBox) {
    // Start is not used, as it waits for the wizard's window, which must not be expected here. The
    // unpacked program is run directly.
    program_.setProcessEnvironment(session_->Environment(sandbox_.Environment()));
    program_.start(QStringLiteral(QM_BIN_DIR "/velmora"), {"/?"});
    ASSERT_TRUE(program_.waitForStarted());
    const QString box = session_->FindOtherWindow("velmora", {});
    ASSERT_FALSE(box.isEmpty()) << "no message box";
    Shot(box, "x11-help");
    EXPECT_EQ(program_.state(), QProcess::Running) << "it waits for the box";
    ASSERT_TRUE(session_->Key(box, "Return"));
    EXPECT_EQ(ExitStatus(), 0);
    // The switches go to standard output as well as into the box.
    EXPECT_TRUE(program_.readAllStandardOutput().contains("/DIR="));
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty()) << "nothing was unpacked";
}

TEST_F(SetupWindowTest, AnInstallKilledHalfWayIsTakenBackAndToldBeforeTheWizard) {
    // One packed program serves both runs in the same sandbox, so the second run finds what the
    // first left behind.
    const QString setup = sandbox_.PackSetup();
    ASSERT_FALSE(setup.isEmpty()) << "qmpack failed";
    // Killed at its 150th change to the file system: the product is half copied.
    QProcessEnvironment environment = sandbox_.Environment();
    environment.remove("XDG_RUNTIME_DIR");
    const ProgramRun killed = RunProgram(QStringLiteral(QM_BIN_DIR "/killat"),
                                         {"--at", "150", "--", setup, "/VERYSILENT"}, environment);
    ASSERT_EQ(killed.Status(), 0) << killed.standardError.toStdString();
    // Makes sure that the kill came late enough to leave something; otherwise the recovery below
    // would have nothing to prove.
    ASSERT_TRUE(DirectoryExists(sandbox_.InstallFolder())) << "the kill left a half install";

    program_.setProcessEnvironment(session_->Environment(sandbox_.Environment()));
    program_.start(setup, {});
    ASSERT_TRUE(program_.waitForStarted());
    // The message box: the window of the title that is not the wizard's size.
    QString box;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const QString& window : session_->Windows(kTitle, 1, 500)) {
                // Title and size together decide: a window of the wizard's size is passed over,
                // whatever the order in which the windows appear.
                if (session_->Geometry(window).size() != kMainSize)
                    box = window;
            }
            return !box.isEmpty();
        },
        20000, 100))
        << "the recovery was not told";
    Shot(box, "x11-recovered");
    EXPECT_FALSE(DirectoryExists(sandbox_.InstallFolder())) << "taken back before the box";
    ASSERT_TRUE(session_->Key(box, "Return"));
    // Looked for only after the box is answered. It fills main_, which Click needs and which Start
    // would otherwise have set.
    main_ = session_->FindWindow(kTitle, kMainSize);
    ASSERT_FALSE(main_.isEmpty()) << "the wizard follows";
    Click(kInstall);
    ASSERT_TRUE(WaitUntilInstalled());
    Click(kFinish);
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_TRUE(program_.readAllStandardError().contains("上次安装未完成，已恢复原状。"));
}

TEST_F(SetupWindowTest, OverwriteQuestionAnsweredNoStaysThenYesInstalls) {
    // Files that are not the product's make the folder one that the install must ask about.
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        WriteFile(sandbox_.InstallFolder() + name, name);
    Start();
    Click(kCustomLink);
    Click(kInstall2);
    // The question has the wizard's title, so main_ is left out of the search by its name.
    const QString refused = session_->FindOtherWindow(kTitle, {main_});
    ASSERT_FALSE(refused.isEmpty()) << "no overwrite question";
    Shot(refused, "x11-overwrite-question");
    ASSERT_TRUE(session_->Key(refused, "Escape"));
    ASSERT_TRUE(session_->WaitUntilGone(refused));
    // An install that began in spite of the No would need a moment to show; checking at once could
    // miss it.
    QThread::msleep(500);
    EXPECT_FALSE(FileExists(sandbox_.InstallFolder() + "velmora.exe")) << "No installs nothing";

    Click(kInstall2);
    const QString accepted = session_->FindOtherWindow(kTitle, {main_});
    ASSERT_FALSE(accepted.isEmpty());
    // Return takes the box's default button, which has to be Yes for the install to go on.
    ASSERT_TRUE(session_->Key(accepted, "Return"));
    ASSERT_TRUE(WaitUntilInstalled());
    Click(kFinish);
    EXPECT_EQ(ExitStatus(), 0);
    // Yes allows installing into the folder, not emptying it: the file that was there keeps its
    // content.
    EXPECT_EQ(ReadFile(sandbox_.InstallFolder() + "d.txt"), "d.txt");
    EXPECT_TRUE(FileExists(sandbox_.InstallFolder() + "velmora.exe"));
}

TEST_F(SetupWindowTest, TooLittleSpaceTellsSoThenOffersTheFolderDialog) {
    QStringList manifest = ShippedManifestLines();
    // Only the size that the manifest declares is raised. The packed files stay as they are, so
    // the message must come from the declared number.
    manifest.replaceInStrings(QRegularExpression("^Size = .*"), "Size = 900000000");
    const QString manifestPath = sandbox_.Path("huge.ini");
    WriteManifest(manifestPath, manifest);
    Start({{"manifest", manifestPath}});
    Click(kInstall);
    const QString message = session_->FindOtherWindow(kTitle, {main_});
    ASSERT_FALSE(message.isEmpty()) << "no message about the space";
    Shot(message, "x11-too-little-space");
    ASSERT_TRUE(session_->Key(message, "Return"));
    const QStringList dialog = session_->Windows(QStringLiteral("选择安装目录"));
    ASSERT_EQ(dialog.size(), 1) << "the folder dialog follows the message";
    Shot(dialog[0], "x11-browse-dialog");
    // Escape leaves the dialog without a choice. The wizard has to stay open for the click on its
    // close button that follows.
    ASSERT_TRUE(session_->Key(dialog[0], "Escape"));
    ASSERT_TRUE(session_->WaitUntilGone(dialog[0]));
    Click(kClose);
    EXPECT_EQ(ExitStatus(), 2) << "closed before the install";
    EXPECT_FALSE(DirectoryExists(sandbox_.InstallFolder()));
}

TEST_F(SetupWindowTest, AManifestNameThatLeavesItsFolderIsToldAndNothingIsInstalled) {
    QStringList manifest = ShippedManifestLines();
    manifest.replaceInStrings(QRegularExpression("^DefaultGroupName=.*"),
                              "DefaultGroupName=../../../../../outside");
    const QString manifestPath = sandbox_.Path("broken.ini");
    WriteManifest(manifestPath, manifest);
    // Stands outside the install folder under the name that the group name points to; its bytes
    // are compared after the run.
    WriteFile(sandbox_.Path("outside/canary.txt"), "outside");
    const QString setup = sandbox_.PackSetup({{"manifest", manifestPath}});
    ASSERT_FALSE(setup.isEmpty()) << "qmpack failed";
    // Started by hand because the program is expected to end with a message box, while Start would
    // wait for the wizard.
    program_.setProcessEnvironment(session_->Environment(sandbox_.Environment()));
    program_.start(setup, {});
    ASSERT_TRUE(program_.waitForStarted());
    QString message;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const QString& window : session_->Windows(kTitle, 1, 0)) {
                if (session_->Geometry(window).size() != kMainSize)
                    message = window;
            }
            return !message.isEmpty();
        },
        kPatienceMs))
        << "no message box";
    Shot(message, "x11-broken-manifest");
    ASSERT_TRUE(session_->Key(message, "Return"));
    // A status of its own for a broken manifest, unlike the 2 of a wizard closed before the
    // install and the 5 of a cancelled install.
    EXPECT_EQ(ExitStatus(), 4);
    EXPECT_EQ(ReadFile(sandbox_.Path("outside/canary.txt")), "outside");
    EXPECT_FALSE(DirectoryExists(sandbox_.InstallFolder()));
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty()) << "the work folder is removed";
}

TEST_F(SetupWindowTest, AProtectedFolderTypedOnTheCustomPageIsRefusedAndTheWizardStays) {
    const QString programFiles = sandbox_.Root() + "/opt";
    Start();
    Click(kCustomLink);
    Click(kFolderField);
    ASSERT_TRUE(session_->Key(main_, "ctrl+a"));
    ASSERT_TRUE(session_->Type(main_, programFiles));
    // Installs straight from the custom page, so the folder is judged exactly as it was typed.
    Click(kInstall2);
    const QString refused = session_->FindOtherWindow(kTitle, {main_});
    ASSERT_FALSE(refused.isEmpty()) << "no message about the folder";
    Shot(refused, "x11-protected-folder");
    ASSERT_TRUE(session_->Key(refused, "Return"));
    ASSERT_TRUE(session_->WaitUntilGone(refused));
    // The refusal must leave the wizard usable: it still takes this click and ends as if nothing
    // had been started.
    Click(kClose);
    EXPECT_EQ(ExitStatus(), 2) << "closed before the install";
    EXPECT_TRUE(QDir(programFiles).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << "nothing written into the program-files folder";
}

TEST_F(SetupWindowTest, ExitQuestionCancelAndItsCloseButtonGoOnAndOKRollsBack) {
    PlantHoldingUpdateChecker();
    // Taken after the checker is planted, so that the script belongs to the state the rollback has
    // to restore.
    const QMap<QString, QByteArray> before = FolderContents(sandbox_.InstallFolder());
    Start();
    Click(kInstall);
    ASSERT_TRUE(WaitUntilHeld());
    Shot(main_, "x11-progress");

    QString question = AskExitQuestion();
    ASSERT_FALSE(question.isEmpty()) << "no exit question";
    Shot(question, "x11-exit-question");
    ASSERT_TRUE(session_->Click(question, kCancel));
    ASSERT_TRUE(session_->WaitUntilGone(question));

    question = AskExitQuestion();
    ASSERT_FALSE(question.isEmpty());
    // The question's own close button has to mean the same as Cancel: the question goes and the
    // install runs on.
    ASSERT_TRUE(session_->Click(question, kQuestionClose));
    ASSERT_TRUE(session_->WaitUntilGone(question));
    EXPECT_EQ(program_.state(), QProcess::Running);

    question = AskExitQuestion();
    ASSERT_FALSE(question.isEmpty());
    // OK is clicked while the install is still held, and the gate opens only afterwards. The other
    // way round, the install could finish before the cancel reached it.
    ASSERT_TRUE(session_->Click(question, kOK));
    OpenGate();
    EXPECT_EQ(ExitStatus(), 5) << "cancelled during the install";
    EXPECT_EQ(FolderContents(sandbox_.InstallFolder()), before) << "the folder as it was";
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty()) << "the work folder is removed";
}

TEST_F(SetupWindowTest, InstallEndingWhileTheQuestionIsOpenKeepsTheWindowAndStartsTheProduct) {
    PlantHoldingUpdateChecker();
    Start();
    Click(kInstall);
    ASSERT_TRUE(WaitUntilHeld());
    // The question must be open before the gate is, as the install is meant to end behind it.
    const QString question = AskExitQuestion();
    ASSERT_FALSE(question.isEmpty());
    OpenGate();
    ASSERT_TRUE(WaitUntilInstalled());
    QThread::msleep(500);
    Shot(main_, "x11-finish-behind-question");
    // Cancel now answers a question whose install is already over, so it has nothing left to stop
    // and must not close the window.
    ASSERT_TRUE(session_->Click(question, kCancel));
    EXPECT_TRUE(sandbox_.WaitForLogLine({"velmora.exe"}))
        << "the close came from the close button: the product starts";
    EXPECT_TRUE(session_->Windows(kTitle).contains(main_)) << "the window stays";
    Click(kFinish);
    EXPECT_EQ(ExitStatus(), 0);
}

// The same fixture with a window manager in the session, for tests that move windows by dragging
// or close them with Alt+F4.
class SetupWindowWithManagerTest : public SetupWindowTest {
  protected:
    bool NeedsWindowManager() const override { return true; }

    // How far the window has come from `start` once it has caught up with the pointer's
    // way (the moves reach it one by one), or as far as it came in ten seconds.
    QPoint WayMoved(const QString& window, const QRect& start, QPoint pointerWay) const {
        // Waits for the exact way and not for the first movement, which may be only a part of it.
        // The last way seen is returned, so a failing comparison shows how far the window came.
        QPoint way;
        WaitUntil(
            [&] {
                way = session_->Geometry(window).topLeft() - start.topLeft();
                return way == pointerWay;
            },
            10000);
        return way;
    }
};

TEST_F(SetupWindowTest, RefusedElevationIsToldInAMessageBoxAndEndsWithStatusOne) {
    // Only root may change to another user as the child does below, so the test is skipped for
    // anyone else.
    if (geteuid() != 0)
        GTEST_SKIP() << "running the program as an ordinary user needs root";
    // An ordinary user's pkexec that refuses, and a setup program that user may run.
    const QString bin = sandbox_.Path("bin");
    ASSERT_TRUE(ForceDirectories(bin));
    WriteFile(bin + "/pkexec", "#!/bin/sh\nexit 126\n");
    // Qt's permission flags are hexadecimal digits, so 0x7755 gives what octal 755 gives. The
    // other user must be able to pass through the sandbox's folder to reach the program and
    // pkexec.
    for (const QString& path : {sandbox_.Path(""), bin, bin + "/pkexec"})
        ASSERT_TRUE(QFile::setPermissions(path, QFile::Permissions(0x7755)));
    const QString setup = sandbox_.PackSetup();
    ASSERT_FALSE(setup.isEmpty()) << "qmpack failed";
    ASSERT_TRUE(QFile::setPermissions(setup, QFile::Permissions(0x7755)));

    QProcessEnvironment environment =
        session_->Environment(QProcessEnvironment::systemEnvironment());
    // This run starts from the system's environment and not from the sandbox's, so these settings
    // of the test's own surroundings have to be taken out.
    for (const char* name : {"QM_SYSROOT", "TMPDIR", "XAUTHORITY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    // The test's folder comes first, so its pkexec is found before one that the system has.
    environment.insert("PATH", bin + ":/usr/bin:/bin");
    program_.setProcessEnvironment(environment);
    program_.setChildProcessModifier([] {
        // Runs in the child before the program is loaded. The groups and the group id go first,
        // because after setuid the process no longer has the right to change them. Status 99
        // cannot be mistaken for the expected 1.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(99);
    });
    program_.start(setup, {});
    // This box bears the file name of the setup program and not the wizard's title.
    const QStringList boxes = session_->Windows(QFileInfo(setup).fileName());
    ASSERT_FALSE(boxes.isEmpty()) << "no message box showed";
    Shot(boxes.first(), "x11-elevation-refused");
    ASSERT_TRUE(session_->Key(boxes.first(), "Return"));
    EXPECT_EQ(ExitStatus(), 1);
}

TEST_F(SetupWindowWithManagerTest, TheWindowKeepsUpWithAPointerThatMovedBeforeThePressWasTaken) {
    Start();
    const QRect start = session_->Geometry(main_);
    // A busy machine on demand: the program is stopped from before the press until the
    // pointer has made its first step.
    const pid_t program = static_cast<pid_t>(program_.processId());
    // Step 0 stops the program before the press and step 1 lets it go on; later steps send
    // nothing. The press and the first move therefore wait together when the program wakes.
    ASSERT_TRUE(session_->Drag(main_, kBackground, kBackground + QPoint(80, 60), [&](int step) {
        if (step < 2)
            ::kill(program, step == 0 ? SIGSTOP : SIGCONT);
    }));
    EXPECT_EQ(WayMoved(main_, start, QPoint(80, 60)), QPoint(80, 60))
        << "the point pressed stays under the pointer";
}

TEST_F(SetupWindowWithManagerTest, DragMovesTheWindowsAndAltF4GoesTheWayOfEveryClose) {
    PlantHoldingUpdateChecker();
    Start();
    const QRect start = session_->Geometry(main_);
    // Points are counted from the window's corner, so the later click on kInstall still hits after
    // the window has moved.
    ASSERT_TRUE(session_->Drag(main_, kBackground, kBackground + QPoint(80, 60)));
    // Tells a window that does not move at all from one that moves by the wrong way, which the
    // next check finds.
    ASSERT_TRUE(
        WaitUntil([&] { return session_->Geometry(main_).topLeft() != start.topLeft(); }, 5000))
        << "dragging the background moves the window";
    EXPECT_EQ(WayMoved(main_, start, QPoint(80, 60)), QPoint(80, 60));

    Click(kInstall);
    ASSERT_TRUE(WaitUntilHeld());
    ASSERT_TRUE(session_->Key(main_, "alt+F4"));
    const QString question = session_->FindWindow(kTitle, kQuestionSize);
    ASSERT_FALSE(question.isEmpty()) << "Alt+F4 during the install asks";
    const QRect mainPlace = session_->Geometry(main_);
    const QRect questionPlace = session_->Geometry(question);
    // Both points lie in the question's 415 x 168 pixels, away from its buttons; the way is (40,
    // 20).
    ASSERT_TRUE(session_->Drag(question, QPoint(100, 150), QPoint(140, 170)));
    EXPECT_TRUE(WaitUntil(
        [&] { return session_->Geometry(question).topLeft() != questionPlace.topLeft(); }, 5000))
        << "dragging the question's background moves it";
    EXPECT_EQ(session_->Geometry(main_), mainPlace) << "the main window stays where it is";
    ASSERT_TRUE(session_->Click(question, kCancel));
    ASSERT_TRUE(session_->WaitUntilGone(question));

    OpenGate();
    ASSERT_TRUE(WaitUntilInstalled());
    ASSERT_TRUE(session_->Key(main_, "alt+F4"));
    EXPECT_EQ(ExitStatus(), 0) << "on the finish page Alt+F4 closes without a question";
    // Gives a product started by mistake time to write its log line, since its absence is checked
    // next.
    QThread::msleep(300);
    EXPECT_FALSE(sandbox_.ProductLog().contains(QStringList{"velmora.exe"}))
        << "only the close and finish buttons start the product";
}

} // namespace

// The uninstaller's window in this process, on the offscreen platform, over a hand-made
// install in a sandbox. The test never closes a window on its finish page: that would
// start the self-removal of the running executable, which is this test program.

#include "MainFrm.h"

#include "CarriedFace.h"
#include "Polling.h"
#include "QmVclImageButton.h"
#include "Registry.h"
#include "SetupSandbox.h"
#include "TransPanel.h"
#include "WindowOutline.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Drives the uninstaller's main form directly and checks its layout, texts, progress display and
// the effects of a full uninstall. The fixture writes a manifest and a registry record into a
// sandbox, then ShowWindow creates the form from them, so a test that needs a changed manifest
// must call MakeInstall again before ShowWindow. An uninstall starts by calling the OK button's
// handler, and a worker then reports through window messages that are handled only while the test
// pumps events. The end is seen when RemoveSelf() turns true. The form is shared through the
// global frmMain and is deleted, not closed, after each test.
const QString kAppId = QStringLiteral("{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1");
const QString kPayload = QStringLiteral(QM_BIN_DIR "/../product/payload/");

// The folder the program is started with; main() writes its Setup.dat.
QString ArgumentFolder() {
    // Depends on TMPDIR being set, since an unset variable would give "/argument/" at the
    // machine's root. The trailing slash matters, because callers append file names directly to
    // the result.
    return qEnvironmentVariable("TMPDIR") + QStringLiteral("/argument/");
}

// Returns the shipped manifest with some keys changed. An entry with "=" replaces its key, and a
// bare key such as "FileCount" only removes it, which is how the tests get a manifest that lacks a
// key.
QStringList ManifestWith(const QStringList& replaced) {
    QStringList lines = ShippedManifestLines();
    for (const QString& line : replaced) {
        const QString key = line.section(u'=', 0, 0).trimmed();
        // Compares trimmed keys, so "FileCount = 12" also displaces a line written as
        // "FileCount=7". Each line with that key goes, which leaves no earlier value beside the
        // new one.
        lines.removeIf([&](const QString& l) { return l.section(u'=', 0, 0).trimmed() == key; });
        if (line.contains(u'='))
            lines.append(line);
    }
    return lines;
}

// What the window showed after handling each of the worker's messages.
class ProgressRecorder : public QObject {
  public:
    // wParam tells the kinds of report apart: 0 is progress and 1 is the finish. The percent text
    // and the fill width are read from the form after it has handled the message.
    struct Entry {
        WPARAM wParam;
        QString percent;
        int fill;
    };
    QList<Entry> entries;

    // A filter runs before its target, so it would see the form as it was before the message. It
    // therefore delivers the event itself, reads the labels afterwards, and returns true to keep
    // Qt from delivering the same event a second time.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // While a message is being handled, a nested one passes through here to normal delivery
        // and is not recorded. Without the flag the filter would re-enter itself.
        if (event->type() != TMessageEvent::EventType() || handling_)
            return false;
        handling_ = true;
        watched->event(event);
        handling_ = false;
        const TMessage message = static_cast<TMessageEvent*>(event)->Message();
        if (message.Msg == WM_UNINSTALL_PROGRESS)
            entries.append(
                {message.WParam, frmMain->lblPercent->Caption(), frmMain->imgPBTop->Width()});
        return true;
    }

  private:
    // True only during the direct call of the target's event().
    bool handling_ = false;
};

class UninstallFormTest : public ::testing::Test {
  protected:
    // Gives each test a default install made from the unchanged shipped manifest. The environment
    // must point into the sandbox before the form exists, because the form looks up its install
    // through the registry store below that root.
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        // TMPDIR stays: main() wrote the folder the window was started with below it.
        sandbox_.SetEnvironment("QM_SYSROOT", QFile::encodeName(sandbox_.Root()));
        sandbox_.SetEnvironment("QM_PRODUCT_LOG", QFile::encodeName(sandbox_.ProductLogPath()));
        MakeInstall({});
    }

    // Runs before the members are destroyed, so the form goes while its event filter and the
    // sandbox still exist. If no window was made, form_ is null and the delete does nothing. The
    // global is cleared so that it does not point to a deleted form in the next test.
    void TearDown() override {
        delete form_;
        frmMain = nullptr;
    }

    QString InstallFolder() const { return sandbox_.InstallFolder(); }
    QString Programs() const { return sandbox_.Root() + "/usr/local/share/applications/"; }

    // Writes both halves of an install: the folder with its Setup.dat and the uninstall record
    // that names this folder. Calling it again replaces the manifest and the record of SetUp. It
    // returns void because the ASSERT macros need that.
    void MakeInstall(const QStringList& manifestChanges) {
        QDir().mkpath(InstallFolder());
        WriteManifest(InstallFolder() + "Setup.dat", ManifestWith(manifestChanges));
        RegistryStore store(sandbox_.Root() + "/var/lib/qm/registry.db");
        ASSERT_TRUE(store.ReplaceKey(
            "HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                kAppId,
            {RegistryValue::String("InstallLocation", InstallFolder())}));
    }

    // Creates the form through the global frmMain and keeps a second pointer for TearDown. The
    // filter goes in before the form is shown, so no report of a later uninstall can be missed.
    void ShowWindow() {
        Application->CreateForm(frmMain);
        form_ = frmMain;
        form_->installEventFilter(&recorder_);
        form_->Show();
        // The program is started with the argument folder, but the folder to uninstall must come
        // from the registry record. This catches a form that took the wrong one.
        ASSERT_EQ(form_->InstallFolder(), InstallFolder());
    }

    // Confirms on the first page and waits for the finish page.
    void UninstallAndWait() {
        // Leaves the form open on its finish page, where the tests can still read its controls.
        ShowWindow();
        form_->btnOKClick(form_->btnOK);
        ASSERT_TRUE(WaitHandlingEvents([this] { return form_->RemoveSelf(); }, 30000))
            << "the worker never reported its end";
    }

    // Imitates one progress report of the worker. The message carries no number: the count travels
    // in the global DeletedFileCount, so it must be set before the event is sent. sendEvent
    // returns after the handling, and the caller can check the labels at once.
    void Report(int count) {
        DeletedFileCount = count;
        TMessageEvent event({WM_UNINSTALL_PROGRESS, 0, 0});
        QCoreApplication::sendEvent(form_, &event);
    }

    SetupSandbox sandbox_;
    TfrmMain* form_ = nullptr;
    ProgressRecorder recorder_;
};

TEST_F(UninstallFormTest, ShowsTheDisplayNameAndTheConfirmationPage) {
    // Rewrites the manifest before the window is made, so that the caption, the title label and
    // the application title can all be traced to this one line.
    MakeInstall({"DisplayName = Veil 卸载"});
    ShowWindow();
    EXPECT_EQ(form_->Caption(), QString::fromUtf8("Veil 卸载"));
    EXPECT_EQ(form_->lblTitle->Caption(), form_->Caption());
    EXPECT_EQ(Application->Title(), form_->Caption());
    EXPECT_EQ(form_->size(), QSize(618, 399));
    // The three page pictures lie on top of one another, so changing the page needs only a change
    // of visibility.
    for (TImage* step : {form_->imgStep1, form_->imgStep2, form_->imgStep3})
        EXPECT_EQ(step->geometry(), QRect(79, 50, 460, 240));
    // The fill picture starts exactly on its background, and progress then changes only the fill's
    // width.
    EXPECT_EQ(form_->imgPBTop->pos(), form_->imgPBBK->pos());
    EXPECT_EQ(form_->lblPercent->Caption(), "0%");
    EXPECT_EQ(*form_->btnCancel->PicNormal()->Graphic(), *form_->btnOK->PicNormal()->Graphic())
        << "Cancel wears OK's pictures";
}

TEST_F(UninstallFormTest, OutlineFollowsThePicturesRoundedCorners) {
    ShowWindow();
    ExpectPictureFillsTheOutline(*form_, *form_->imgBK->Picture()->Graphic());
}

// The window's texts are drawn with the face the program carries, which has every glyph
// they need: they show on a machine without a CJK font, and no stand-in is searched for.
TEST_F(UninstallFormTest, EveryTextIsDrawnWithTheCarriedFace) {
    ShowWindow();
    const QString face = CarriedFaceFamily();
    // Stops here if no face was loaded, since the comparisons below would mean nothing with an
    // empty family name.
    ASSERT_FALSE(face.isEmpty());
    QStringList texts;
    // findChildren also returns the hidden controls, so the texts of pages two and three are
    // checked while page one is showing. A family list with exactly one entry proves that no
    // fallback font is named.
    for (TLabel* label : form_->findChildren<TLabel*>()) {
        texts << label->Caption();
        EXPECT_EQ(label->Font()->ToQFont().families(), QStringList{face})
            << label->Caption().toStdString();
    }
    for (TQmVclImageButton* button : form_->findChildren<TQmVclImageButton*>()) {
        texts << button->Caption();
        EXPECT_EQ(button->Font()->ToQFont().families(), QStringList{face});
    }
    // The font's name alone does not prove that it can draw the text, so the collected captions
    // are also checked against the glyphs of the face.
    ExpectCarriedFaceHasGlyphsFor(texts);
}

TEST_F(UninstallFormTest, EachPageShowsItsOwnControls) {
    ShowWindow();
    // Joins the names of the visible controls in the order of this list, which is why the expected
    // strings below follow the same order. Controls that no page should show, such as pnAD and
    // btnClose, are listed too, so that showing one by mistake fails the comparison.
    const auto shown = [this] {
        QStringList names;
        const QList<QPair<const char*, TControl*>> controls{
            {"imgStep1", form_->imgStep1},
            {"imgStep2", form_->imgStep2},
            {"imgStep3", form_->imgStep3},
            {"btnOK", form_->btnOK},
            {"btnCancel", form_->btnCancel},
            {"btnFinish", form_->btnFinish},
            {"imgPBBK", form_->imgPBBK},
            {"imgPBTop", form_->imgPBTop},
            {"lblPercent", form_->lblPercent},
            {"lblProgreasTip", form_->lblProgreasTip},
            {"lblTip", form_->lblTip},
            {"btnClose", form_->btnClose},
            {"ProgressBar1", form_->ProgressBar1},
            {"pnAD", form_->pnAD}};
        for (const auto& [name, control] : controls) {
            if (control->Visible())
                names.append(name);
        }
        return names.join(' ').toStdString();
    };
    EXPECT_EQ(shown(), "imgStep1 btnOK btnCancel");
    form_->ShowPage(2);
    EXPECT_EQ(shown(), "imgStep2 imgPBBK imgPBTop lblPercent lblProgreasTip");
    form_->ShowPage(3);
    EXPECT_EQ(shown(), "imgStep3 btnFinish");
    // Page 7 does not exist. The controls of page three must stay as they are and not all be
    // hidden.
    form_->ShowPage(7);
    EXPECT_EQ(shown(), "imgStep3 btnFinish") << "any other page changes nothing";
}

TEST_F(UninstallFormTest, ProgressFillFollowsThePercentAndStopsAtAHundred) {
    ShowWindow();
    // The full bar is 550 pixels wide and the width is rounded down: 33 percent is 181.5, which
    // gives 181. A value of 150 is held at 100 percent, so the fill cannot run past its
    // background.
    const struct {
        int percent;
        const char* caption;
        int fill;
    } rows[] = {
        {0, "0%", 0}, {33, "33%", 181}, {50, "50%", 275}, {100, "100%", 550}, {150, "100%", 550}};
    for (const auto& row : rows) {
        form_->ShowProgress(row.percent);
        EXPECT_EQ(form_->lblPercent->Caption(), row.caption) << row.percent;
        EXPECT_EQ(form_->imgPBTop->Width(), row.fill) << row.percent;
    }
}

TEST_F(UninstallFormTest, ReportsShowTheShareOfFileCountReachedWhenHandled) {
    ShowWindow();
    // With a maximum of 7, three files are 42.8 percent and show as 42%, and six are 85.7 and show
    // as 85%. Eight files are more than the manifest promised, and the display stays at 100%.
    form_->ProgressBar1->SetMax(7);
    SetCurrentFileName("/opt/Veilkeep/velmora.exe");
    const struct {
        int reached;
        const char* caption;
    } rows[] = {{3, "42%"}, {6, "85%"}, {7, "100%"}, {8, "100%"}};
    for (const auto& row : rows) {
        Report(row.reached);
        EXPECT_EQ(form_->lblPercent->Caption(), row.caption) << row.reached;
    }
    // The label takes the current file name with each report although it stays hidden.
    EXPECT_EQ(form_->lblTip->Caption(), "/opt/Veilkeep/velmora.exe");
    EXPECT_FALSE(form_->lblTip->Visible());
}

TEST_F(UninstallFormTest, ReportsEveryFileThenFinishesOnPageThree) {
    // These four files and the Setup.dat from SetUp make the five that the install folder reports.
    // The two links below make the group's two.
    for (const char* file : {"velmora.exe", "a/b/c.txt", "a/d.txt", "e/f.txt"})
        WriteFile(InstallFolder() + file, "x");
    for (const char* link : {"Veilkeep/Veilkeep.desktop", "Veilkeep/卸载 Veilkeep.desktop"})
        WriteFile(Programs() + QString::fromUtf8(link), "[Desktop Entry]");
    UninstallAndWait();

    // back() on an empty list is undefined, so the test must stop here if nothing was recorded.
    ASSERT_FALSE(recorder_.entries.isEmpty());
    EXPECT_EQ(recorder_.entries.back().wParam, 1u) << "the finish report comes last";
    EXPECT_EQ(recorder_.entries.size(), 2 + 5 + 1) << "the group's files, the folder's, the end";
    EXPECT_EQ(DeletedFileCount, 5) << "the count starts again for the install folder";
    // The count restarts between the program group and the install folder, so a bar that simply
    // followed it could shrink. Equal widths are allowed, because two reports may round to the
    // same pixel.
    int lastFill = 0;
    for (const ProgressRecorder::Entry& entry : recorder_.entries) {
        EXPECT_GE(entry.fill, lastFill) << "the fill never goes back";
        lastFill = entry.fill;
    }
    EXPECT_EQ(recorder_.entries.back().percent, "100%");
    EXPECT_EQ(lastFill, 550);
    EXPECT_TRUE(form_->imgStep3->Visible() && form_->btnFinish->Visible());
    EXPECT_FALSE(QFileInfo::exists(InstallFolder()));
    EXPECT_FALSE(QFileInfo::exists(Programs() + "Veilkeep"));
    EXPECT_TRUE(QFileInfo::exists(Programs())) << "the program menu itself stays";
}

TEST_F(UninstallFormTest, AConfirmedUninstallCannotBeClosedBeforeItsEnd) {
    WriteFile(InstallFolder() + "velmora.exe", "x");
    ShowWindow();
    form_->btnOKClick(form_->btnOK);
    // Comes right after the click, with no events pumped by the test in between, so the worker's
    // finish report has not been waited for.
    form_->Close();
    EXPECT_TRUE(form_->isVisible());
    EXPECT_FALSE(Application->Terminated());
    // Also needed as cleanup: the worker must have ended before TearDown deletes the form and the
    // sandbox disappears.
    EXPECT_TRUE(WaitHandlingEvents([this] { return form_->RemoveSelf(); }, 30000));
}

// One manifest line and the progress maximum it must lead to. The line goes through ManifestWith,
// so a bare "FileCount" stands for a manifest without that key.
struct FileCountRow {
    const char* name;
    const char* line;
    int maximum;
};

class FileCountTest : public UninstallFormTest,
                      public ::testing::WithParamInterface<FileCountRow> {};

TEST_P(FileCountTest, BecomesTheProgressMaximum) {
    MakeInstall({GetParam().line});
    UninstallAndWait();
    // Read after the uninstall has ended, so the maximum must also have survived the whole run.
    EXPECT_EQ(form_->ProgressBar1->Max(), GetParam().maximum);
}

// Both 0x10 and $20 are read as hexadecimal, giving 16 and 32. Zero, a negative number, a word and
// a missing key all fall back to 7, which keeps the percent calculation away from a zero or
// negative divisor.
INSTANTIATE_TEST_SUITE_P(Values, FileCountTest,
                         ::testing::Values(FileCountRow{"Decimal", "FileCount = 12", 12},
                                           FileCountRow{"Hexadecimal", "FileCount = 0x10", 16},
                                           FileCountRow{"Dollar", "FileCount = $20", 32},
                                           FileCountRow{"Zero", "FileCount = 0", 7},
                                           FileCountRow{"Negative", "FileCount = -5", 7},
                                           FileCountRow{"NotANumber", "FileCount = many", 7},
                                           FileCountRow{"Missing", "FileCount", 7}),
                         [](const ::testing::TestParamInfo<FileCountRow>& info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the list and made of letters and digits.
                             return info.param.name;
                         });

// removed concerns the Veilkeep folder in the program menu. In these rows exactly one of the two
// flags is true: either the group goes or the loose entries do.
struct GroupRow {
    const char* name;
    const char* line;
    bool removed;
    bool entriesInTheMenuRemoved; // the product's entry and the uninstaller's, without a group
};

class ProgramGroupTest : public UninstallFormTest,
                         public ::testing::WithParamInterface<GroupRow> {};

TEST_P(ProgramGroupTest, RemovesOnlyTheNamedGroupOrTheProductsEntriesInTheMenu) {
    MakeInstall({GetParam().line});
    // Every row starts with the product's entries both in a group folder and loose in the menu, so
    // it shows what is removed and also what is left alone. other.desktop belongs to someone else
    // and must survive each row.
    WriteFile(Programs() + "Veilkeep/Veilkeep.desktop", "[Desktop Entry]");
    WriteFile(Programs() + "Veilkeep.desktop", "[Desktop Entry]");
    WriteFile(Programs() + QStringLiteral("卸载 Veilkeep.desktop"), "[Desktop Entry]");
    WriteFile(Programs() + "other.desktop", "[Desktop Entry]");
    UninstallAndWait();
    EXPECT_EQ(!QFileInfo::exists(Programs() + "Veilkeep"), GetParam().removed);
    EXPECT_EQ(!QFileInfo::exists(Programs() + "Veilkeep.desktop"),
              GetParam().entriesInTheMenuRemoved);
    EXPECT_EQ(!QFileInfo::exists(Programs() + QStringLiteral("卸载 Veilkeep.desktop")),
              GetParam().entriesInTheMenuRemoved);
    EXPECT_TRUE(QFileInfo::exists(Programs() + "other.desktop"));
}

// Only a plain folder name counts as a group. Names such as ".", ".." and "/" would point at the
// menu or above it, and "../applications" leads back to the menu itself, so deleting any of them
// as a group would take other.desktop too. They are handled like an empty name.
INSTANTIATE_TEST_SUITE_P(
    Names, ProgramGroupTest,
    ::testing::Values(GroupRow{"Named", "DefaultGroupName=Veilkeep", true, false},
                      GroupRow{"Empty", "DefaultGroupName=", false, true},
                      GroupRow{"Missing", "DefaultGroupName", false, true},
                      GroupRow{"Parent", "DefaultGroupName=..", false, true},
                      GroupRow{"TheMenuItself", "DefaultGroupName=.", false, true},
                      GroupRow{"TheRoot", "DefaultGroupName=/", false, true},
                      GroupRow{"Climbing", "DefaultGroupName=../applications", false, true}),
    [](const ::testing::TestParamInfo<GroupRow>& info) { return info.param.name; });

// present lists the files put into the install folder beforehand, and aside is the file name
// expected in the list of pending renames.
struct ExtensionRow {
    const char* name;
    bool windows64;
    QStringList present;
    QString unregistered; // the library whose DllUnregisterServer ran, or empty
    QString aside;
};

class ShellExtensionTest : public UninstallFormTest,
                           public ::testing::WithParamInterface<ExtensionRow> {};

TEST_P(ShellExtensionTest, UnregistersTheMachinesLibraryAndSetsItAside) {
    for (const QString& name : GetParam().present) {
        // Picks the real library by prefix, so "CtxVerb64_Del.dll" is a copy of CtxVerb64.dll and
        // "CtxVerb_0.dll" a copy of CtxVerb.dll.
        const QString source = name.startsWith("CtxVerb64") ? "CtxVerb64.dll" : "CtxVerb.dll";
        ASSERT_TRUE(QFile::copy(kPayload + source, InstallFolder() + name));
    }
    ShowWindow();
    // Replaces the system check so that both kinds of machine can be tested on one. It must happen
    // after the form exists and before the click that starts the worker.
    form_->IsWindows64 = [] { return GetParam().windows64; };
    form_->btnOKClick(form_->btnOK);
    WaitHandlingEvents([this] { return form_->RemoveSelf(); }, 30000);

    const QStringList expected =
        GetParam().unregistered.isEmpty()
            ? QStringList()
            : QStringList{GetParam().unregistered + "\tDllUnregisterServer"};
    // Compares the whole log, so a second library being unregistered, or the wrong one, fails as
    // well.
    EXPECT_EQ(sandbox_.ProductLogText().split('\n', Qt::SkipEmptyParts), expected);
    RegistryStore store(sandbox_.Root() + "/var/lib/qm/registry.db");
    const std::optional<RegistryValue> pending =
        store.Value("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                    "PendingFileRenameOperations");
    ASSERT_TRUE(pending.has_value());
    // Windows keeps this value as pairs of source and target, where an empty target means that the
    // file is deleted at the next start.
    EXPECT_EQ(pending->strings, QStringList({InstallFolder() + GetParam().aside, ""}));
}

// With CtxVerb64_Del.dll and CtxVerb_0.dll already present, the next free name is CtxVerb_1.dll.
// Without any library nothing is unregistered, yet the pending entry is still written under the
// default name.
INSTANTIATE_TEST_SUITE_P(
    Libraries, ShellExtensionTest,
    ::testing::Values(
        ExtensionRow{"Machine64",
                     true,
                     {"CtxVerb.dll", "CtxVerb64.dll"},
                     "CtxVerb64.dll",
                     "CtxVerb64_Del.dll"},
        ExtensionRow{
            "Machine32", false, {"CtxVerb.dll", "CtxVerb64.dll"}, "CtxVerb.dll", "CtxVerb_Del.dll"},
        ExtensionRow{"AsideNamesTaken",
                     true,
                     {"CtxVerb64.dll", "CtxVerb64_Del.dll", "CtxVerb_0.dll"},
                     "CtxVerb64.dll",
                     "CtxVerb_1.dll"},
        ExtensionRow{"NoLibrary", true, {}, {}, "CtxVerb64_Del.dll"}),
    [](const ::testing::TestParamInfo<ExtensionRow>& info) { return info.param.name; });

TEST(SelfRemovalScriptTest, FourLinesThatNoCharacterOfThePathCanChange) {
    const QString path =
        QString::fromUtf8("/tmp/qm_1F.tmp $X %PATH% it's \"q\" 卸载/Uninstaller.exe");
    // The path is expected byte for byte in UTF-8 between quotes, with its dollar, percent and
    // quote characters unescaped.
    const QByteArray quoted = '"' + path.toUtf8() + '"';
    // The script deletes the program, jumps back to :try while the file still exists, and finally
    // deletes itself through %0.
    EXPECT_EQ(SelfRemovalScript(path),
              ":try\r\ndel " + quoted + "\r\nif exist " + quoted + " goto try\r\ndel %0\r\n");
    // A path with a line break gives an empty script instead of one with extra commands.
    EXPECT_EQ(SelfRemovalScript("/tmp/a\r\nrd /s \"/\"\r\n/Uninstaller.exe"), QByteArray())
        << "a line break would make a line of its own";
}

} // namespace

int main(int argc, char** argv) {
    // Must be written before the application objects are made, since the folder passed on the
    // command line is expected to hold its manifest by then.
    WriteManifest(ArgumentFolder() + "Setup.dat", ShippedManifestLines());
    // The window takes its launcher's folder, whose Setup.dat names the AppID.
    QByteArray argument = QFile::encodeName("/WORKINGCOPY=" + ArgumentFolder());
    // The switch is put directly after the program name, ahead of the test runner's own flags,
    // which keep their order.
    std::vector<char*> arguments{argv[0], argument.data()};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    // QApplication keeps a reference to this count and uses the argument array for its whole life,
    // so both must outlive it. They do, being declared earlier in the same function.
    int count = static_cast<int>(arguments.size());
    QApplication application(count, arguments.data());
    TApplication vclApplication;
    Application->Initialize();
    // Runs on what QApplication left of the arguments, with the count it may have lowered, so each
    // library takes out only its own flags.
    testing::InitGoogleTest(&count, arguments.data());
    return RUN_ALL_TESTS();
}

// The wizard's pages, its checks before the install, the folder dialog and the space
// texts, driven through the window's handlers.

#include "SetupFormFixture.h"

#include "CarriedFace.h"
#include "Drives.h"
#include "ProfileFile.h"
#include "QmVclImageButton.h"
#include "QmVclUrllabel.h"
#include "TransPanel.h"
#include "WindowOutline.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

namespace {

// Config.ini gives the required size in megabytes while the free space is given in bytes; this
// factor joins the two.
constexpr qint64 kMiB = 1024 * 1024;

// What a page of the wizard shows: the front panel and the two pictures behind the pages.
struct PageView {
    // Holds "none" when no page is visible, which matches none of the expected views below.
    std::string front;
    bool cloud;
    bool welcomePicture;
    bool operator==(const PageView&) const = default;
};

// Lets a failed comparison print a readable view, such as "custom -cloud -welcome picture",
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const PageView& view) {
    return out << view.front << (view.cloud ? " +cloud" : " -cloud")
               << (view.welcomePicture ? " +welcome picture" : " -welcome picture");
}

const PageView kWelcome{"welcome", true, true};
const PageView kCustom{"custom", false, false};
const PageView kProgress{"progress", true, true};
const PageView kFinish{"finish", true, false};

class WizardTest : public SetupFormTest {
  protected:
    // The visible page highest in the z-order, and whether it is the only one visible.
    PageView Seen() const {
        // Pairs each panel with the name used in the expected views. A page missing from this list
        // could never be reported as the front one.
        const std::vector<std::pair<QWidget*, std::string>> pages = {
            {form_->pnWelcome, "welcome"},
            {form_->pnUserDefined, "custom"},
            {form_->pnInstall, "progress"},
            {form_->pnFinish, "finish"}};
        std::string front = "none";
        // Qt keeps child widgets in stacking order, and BringToFront moves a widget to the end.
        // Each later match replaces the earlier one, so the name left at the end is that of the
        // topmost visible page.
        for (QObject* child : form_->children()) {
            for (const auto& [page, name] : pages) {
                if (child == page && page->isVisible())
                    front = name;
            }
        }
        return {front, form_->imgCloud->isVisible(), form_->imgWelcome->isVisible()};
    }

    // Seen names only the front page, so a page left visible beneath it would go unnoticed; this
    // count reveals it. The finish page is not counted.
    int VisiblePages() const {
        int count = 0;
        for (QWidget* page :
             {static_cast<QWidget*>(form_->pnWelcome), static_cast<QWidget*>(form_->pnUserDefined),
              static_cast<QWidget*>(form_->pnInstall)})
            count += page->isVisible() ? 1 : 0;
        return count;
    }

    // Reads the file from the work folder, so the window must have been shown first. A missing
    // entry gives an empty text, which the space test turns into 0 and rejects.
    QString RequiredSize() const {
        return TIniFile(WorkFolder + "Config.ini")
            .ReadString(QStringLiteral("Setup"), QStringLiteral("Size"), QString());
    }

    // Every path gets the same answer, whichever drive it is on. The amount is captured by value
    // because the window calls the function long after this method has returned.
    void GiveFreeBytes(qint64 bytes) {
        form_->Facilities().DiskFreeBytes = [bytes](const QString&) { return bytes; };
    }

    // Starts nothing itself, unlike InstallAndWait: the test must have clicked an install button.
    // Tests also call it as their last step, so that the worker has ended before TearDown deletes
    // the window. A failed ASSERT here leaves only this method, not the calling test.
    void WaitForTheWorker() {
        ASSERT_TRUE(WaitFor([this] { return WorkerEnded(); })) << "the worker never ended";
    }
};

TEST_F(WizardTest, EveryPageChangeShowsItsPageAndKeepsTheChosenFolder) {
    form_->Show();
    EXPECT_EQ(Seen(), kWelcome);

    // Going through OnClick also checks that the label is wired to its handler; a direct call to
    // lblUseDefinedClick would pass even if it were not.
    form_->lblUseDefined->OnClick(form_->lblUseDefined);
    EXPECT_EQ(Seen(), kCustom);
    EXPECT_FALSE(form_->pnWelcome->isVisible());
    // The spaces in both folder names take the path through the whole install, up to the check for
    // velmora.exe at the end.
    const QString typed = sandbox_.Path("typed folder/Veil keep");
    form_->edFolder->SetText(typed);

    form_->lblReturn->OnClick(form_->lblReturn);
    EXPECT_EQ(Seen(), kWelcome);
    EXPECT_EQ(form_->edFolder->Text(), typed) << "the folder text is kept";

    form_->btnInstall->OnClick(form_->btnInstall);
    EXPECT_EQ(Seen(), kProgress);
    EXPECT_EQ(VisiblePages(), 1) << "only the progress page shows";
    EXPECT_EQ(form_->InstallFolder(), typed + "/") << "the default install takes the typed folder";
    WaitForTheWorker();
    EXPECT_EQ(Seen(), kFinish);
    EXPECT_TRUE(FileExists(typed + "/velmora.exe"));
    EXPECT_TRUE(boxes_.isEmpty());
}

struct OverwriteCase {
    const char* name;
    int entries;
    bool custom;
    // Also set in the rows that expect no question. There it is IDNO, so a question asked by
    // mistake would stop the install as well as add a box.
    int answer;
    bool asks;
    bool installs;
};

class OverwriteQuestion : public WizardTest, public testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteQuestion, IsAskedOnlyByTheCustomInstallIntoAFolderWithFourEntries) {
    const OverwriteCase& row = GetParam();
    // Every row has at least one entry, so "earlier 0.txt" exists for the last check, which shows
    // that overwriting leaves files alone that are not part of the product.
    for (int i = 0; i < row.entries; ++i)
        WriteFile(InstallFolder() + QStringLiteral("earlier %1.txt").arg(i), "earlier");
    yesNoAnswer_ = row.answer;
    form_->Show();
    if (row.custom) {
        form_->lblUseDefinedClick(form_->lblUseDefined);
        form_->btnInstall2->OnClick(form_->btnInstall2);
    } else {
        form_->btnInstall->OnClick(form_->btnInstall);
    }
    ASSERT_EQ(boxes_.size(), row.asks ? 1 : 0);
    if (row.asks) {
        EXPECT_EQ(boxes_[0].first, "Veilkeep - 安装程序");
        EXPECT_EQ(boxes_[0].second, "安装目录中已经存在，覆盖所有的文件吗？");
    }
    if (!row.installs) {
        EXPECT_EQ(Seen(), kCustom) << "the custom page stays";
        // Gives a worker started by mistake time to post its first message, then lets the recorder
        // receive it. Without both steps the empty list would prove little.
        QThread::msleep(100);
        QCoreApplication::processEvents();
        EXPECT_TRUE(recorder_.entries.isEmpty()) << "no install started";
        return;
    }
    EXPECT_EQ(Seen(), kProgress);
    WaitForTheWorker();
    EXPECT_EQ(ReadFile(InstallFolder() + "earlier 0.txt"), "earlier");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OverwriteQuestion,
    testing::Values(OverwriteCase{"CustomIntoThreeEntries", 3, true, IDNO, false, true},
                    OverwriteCase{"CustomIntoFourEntriesAnsweredNo", 4, true, IDNO, true, false},
                    OverwriteCase{"CustomIntoFourEntriesAnsweredYes", 4, true, IDYES, true, true},
                    OverwriteCase{"DefaultIntoFourEntries", 4, false, IDNO, false, true}),
    [](const testing::TestParamInfo<OverwriteCase>& info) { return info.param.name; });

TEST_F(WizardTest, TooLittleSpaceTellsTheDriveThenOffersTheFolderDialog) {
    form_->Show();
    const qint64 required = RequiredSize().toLongLong();
    ASSERT_GT(required, 0);
    // Nine tenths of a megabyte above the required size is still refused. If 100 MB were required,
    // 100.9 MB free would be too little and 101 MB enough, as the second click below shows.
    GiveFreeBytes(required * kMiB + 9 * kMiB / 10);
    form_->btnInstall->OnClick(form_->btnInstall);

    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0].first, "Veilkeep - 安装程序");
    EXPECT_EQ(boxes_[0].second, QStringLiteral("磁盘 %1 的剩余空间不足，请重新设置安装目录！")
                                    .arg(ExtractFileDrive(form_->edFolder->Text())));
    // `browseAnswer_` is unset, so the dialog counts as cancelled and the folder text stays. The
    // second click therefore tries the same folder and differs only in the free space.
    ASSERT_EQ(browsed_.size(), 1) << "the folder dialog follows the message";
    EXPECT_EQ(browsed_[0].first, "选择安装目录");
    EXPECT_EQ(Seen(), kWelcome) << "the page does not change";
    EXPECT_TRUE(form_->InstallFolder().isEmpty());

    GiveFreeBytes((required + 1) * kMiB);
    form_->btnInstall->OnClick(form_->btnInstall);
    EXPECT_EQ(Seen(), kProgress) << "one whole megabyte more is enough";
    WaitForTheWorker();
}

TEST_F(WizardTest, AFolderTheUninstallerCouldNotEmptyAQuotedOrAnUntrustedOneIsRefused) {
    const QString programFiles = sandbox_.Root() + "/opt";
    const QStringList before = EntriesOf(programFiles);
    const QString shared = sandbox_.Root() + "/shared";
    ASSERT_TRUE(QDir().mkpath(shared));
    // The permissions are set explicitly because those of a new folder depend on the umask of the
    // process. Write access for others is what the last row of the table needs.
    ASSERT_TRUE(QFile::setPermissions(shared, QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                  QFileDevice::ExeOther | QFileDevice::ReadOwner |
                                                  QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    form_->Show();
    form_->lblUseDefinedClick(form_->lblUseDefined);
    // `told` is the part of the message that names the reason: the folder can't be uninstalled,
    // has a double quote, is no full path, or is open to other users. Comparing it shows that each
    // folder is refused for its own reason and not by some earlier check.
    const struct {
        const char* name;
        QString folder;
        const char* told;
    } cases[] = {
        {"the program-files folder", programFiles, "无法卸载"},
        {"the machine's root", QStringLiteral("/"), "无法卸载"},
        {"a path that climbs back", programFiles + "/Veilkeep/..", "无法卸载"},
        {"the program menu", sandbox_.Root() + "/usr/local/share/applications", "无法卸载"},
        {"a double quote", programFiles + "/Veil\"keep", "双引号"},
        {"a relative path", QStringLiteral("Veilkeep"), "完整路径"},
        {"below a folder others can write", shared + "/Veilkeep", "其他用户"},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that the count of one below belongs to this folder alone.
        boxes_.clear();
        form_->edFolder->SetText(c.folder);
        form_->btnInstall2->OnClick(form_->btnInstall2);
        ASSERT_EQ(boxes_.size(), 1) << c.name;
        EXPECT_EQ(boxes_[0].first, "Veilkeep - 安装程序");
        EXPECT_TRUE(boxes_[0].second.contains(QString::fromUtf8(c.told)))
            << c.name << ": " << boxes_[0].second.toStdString();
        EXPECT_EQ(Seen(), kCustom) << c.name << ": the custom page stays";
    }
    // Delivers anything a worker has posted to the window, so that the recorder would have it
    // before the list is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder_.entries.isEmpty()) << "no install started";
    EXPECT_EQ(EntriesOf(programFiles), before) << "nothing written";
    EXPECT_TRUE(EntriesOf(shared).isEmpty()) << "nothing written";
    EXPECT_TRUE(form_->InstallFolder().isEmpty());

    // The doubled slash and the "." part are dropped and one closing slash is added. The install
    // starts from the same page, so the refusals before it have left nothing behind that blocks a
    // good folder.
    form_->edFolder->SetText(programFiles + "//Veil keep/./");
    form_->btnInstall2->OnClick(form_->btnInstall2);
    EXPECT_EQ(form_->InstallFolder(), programFiles + "/Veil keep/") << "taken as a plain path";
    WaitForTheWorker();
}

struct BrowseCase {
    const char* name;
    // Two kinds of "nothing chosen" are kept apart: no value means the dialog was cancelled, a
    // null text means the chosen item has no path. Both must leave the folder text as it was.
    std::optional<QString> chosen;
    const char* expected; // nullptr: the folder text stays
};

class FolderDialog : public WizardTest, public testing::WithParamInterface<BrowseCase> {};

// The product's folder name is added to the choice with exactly one slash between them: "/" gives
// "/Veilkeep", and "/srv/apps" and "/srv/apps/" both give "/srv/apps/Veilkeep".
TEST_P(FolderDialog, ChosenFolderGetsTheLastPartOfTheDefaultFolderName) {
    form_->Show();
    const QString before = form_->edFolder->Text();
    browseAnswer_ = GetParam().chosen;
    form_->btnBrowser->OnClick(form_->btnBrowser);
    ASSERT_EQ(browsed_.size(), 1);
    EXPECT_EQ(form_->edFolder->Text(), GetParam().expected ? GetParam().expected : before);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FolderDialog,
    testing::Values(BrowseCase{"RootKeepsItsSlash", QStringLiteral("/"), "/Veilkeep"},
                    BrowseCase{"Folder", QStringLiteral("/srv/apps"), "/srv/apps/Veilkeep"},
                    BrowseCase{"FolderWithSlash", QStringLiteral("/srv/apps/"),
                               "/srv/apps/Veilkeep"},
                    BrowseCase{"Cancelled", std::nullopt, nullptr},
                    BrowseCase{"NoPath", QString(), nullptr}),
    [](const testing::TestParamInfo<BrowseCase>& info) { return info.param.name; });

TEST_F(WizardTest, FolderDialogOpensOnTheProposedFolderOnlyWhenItExists) {
    form_->Show();
    ASSERT_TRUE(ForceDirectories(sandbox_.Path("exists")));
    // The hook answers as if cancelled, so the dialog never changes the text, and each click
    // proposes just what was set on the line before it.
    form_->edFolder->SetText(sandbox_.Path("exists"));
    form_->btnBrowserClick(nullptr);
    form_->edFolder->SetText(sandbox_.Path("missing"));
    form_->btnBrowserClick(nullptr);
    ASSERT_EQ(browsed_.size(), 2);
    EXPECT_EQ(browsed_[0].second, sandbox_.Path("exists"));
    EXPECT_EQ(browsed_[1].second, QString()) << "a missing folder is not proposed";
}

TEST_F(WizardTest, SpaceTextFollowsEveryChangeOfTheFolder) {
    // Set before the first show, because that show fills the folder and with it the space text.
    // The two amounts land in different units: 1536 / 1024 is 1.5 KB, and 21474836480 is 20 *
    // 1024^3, so 20 GB.
    form_->Facilities().DiskFreeBytes = [](const QString& path) -> qint64 {
        return path.endsWith("small") ? 1536 : 21474836480;
    };
    form_->Show();
    const QString required = RequiredSize();
    EXPECT_EQ(form_->lblFreeSpace->Caption(),
              QStringLiteral("所需空间: %1 MB (磁盘剩余空间: 20 GB)").arg(required))
        << "filled when the first show fills the folder";
    form_->edFolder->SetText("/somewhere/small");
    EXPECT_EQ(form_->lblFreeSpace->Caption(),
              QStringLiteral("所需空间: %1 MB (磁盘剩余空间: 1.5 KB)").arg(required));
    EXPECT_GE(form_->lblFreeSpace->Width(), QFontMetrics(form_->lblFreeSpace->Font()->ToQFont())
                                                .horizontalAdvance(form_->lblFreeSpace->Caption()))
        << "sized to its text";

    // Puts the real disk query back, to see how a path without a drive or root is handled.
    form_->Facilities().DiskFreeBytes = DiskFreeBytes;
    form_->edFolder->SetText("relative/folder");
    EXPECT_EQ(form_->lblFreeSpace->Caption(),
              QStringLiteral("所需空间: %1 MB (磁盘剩余空间: 0 byte(s))").arg(required))
        << "a drive that cannot be read has nothing free";
}

struct ByteSizeCase {
    const char* name;
    qint64 bytes;
    const char* text;
};

// Needs no window or sandbox, so it does not build on the setup fixture.
class ByteSize : public testing::TestWithParam<ByteSizeCase> {};

TEST_P(ByteSize, IsWrittenInTheFirstUnitThatDoesNotRoundToZero) {
    EXPECT_EQ(FormatByteSize(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, ByteSize,
                         testing::Values(ByteSizeCase{"Nothing", 0, "0 byte(s)"},
                                         ByteSizeCase{"JustBelowAKilobyte", 1018, "1018 byte(s)"},
                                         ByteSizeCase{"RoundsUpToAKilobyte", 1019, "1 KB"},
                                         ByteSizeCase{"HalfKilobyte", 1536, "1.5 KB"},
                                         ByteSizeCase{"JustBelowAMegabyte", 1043333, "1018.88 KB"},
                                         ByteSizeCase{"RoundsUpToAMegabyte", 1043334, "1 MB"},
                                         ByteSizeCase{"Megabytes", 123456789, "117.74 MB"},
                                         ByteSizeCase{"Gigabytes", 21474836480, "20 GB"}),
                         [](const testing::TestParamInfo<ByteSizeCase>& info) {
                             return info.param.name;
                         });

TEST_F(WizardTest, LicenceBoxesSwapAndTurnTheInstallControlsOffAndOn) {
    form_->Show();
    // isVisible also depends on the parents being shown, while Visible() is the control's own
    // setting. That is why the boxes can be off the screen here and still swap their settings
    // below.
    EXPECT_FALSE(form_->btnCheck->isVisible()) << "nothing shows the licence row";
    EXPECT_FALSE(form_->btnUnCheck->isVisible());
    form_->btnCheck->OnClick(form_->btnCheck);
    EXPECT_FALSE(form_->btnCheck->Visible());
    EXPECT_TRUE(form_->btnUnCheck->Visible());
    EXPECT_FALSE(form_->btnInstall->Enabled());
    EXPECT_FALSE(form_->lblUseDefined->Enabled());
    form_->btnUnCheck->OnClick(form_->btnUnCheck);
    EXPECT_TRUE(form_->btnCheck->Visible());
    EXPECT_FALSE(form_->btnUnCheck->Visible());
    EXPECT_TRUE(form_->btnInstall->Enabled());
    EXPECT_TRUE(form_->lblUseDefined->Enabled());
}

TEST_F(WizardTest, PercentageIsRightAlignedAtItsPlaceAndNeverCutOff) {
    form_->Show();
    const QFontMetrics metrics(form_->lblPercent->Font()->ToQFont());
    // Covers captions of one, two and three digits, and 150 to show that values above 100 are held
    // at 100 in both the text and the bar.
    for (int percent : {0, 7, 42, 100, 150}) {
        form_->ShowProgress(percent);
        const QRect bounds = form_->lblPercent->geometry();
        const QString caption = form_->lblPercent->Caption();
        EXPECT_EQ(caption, QString::number(std::min(percent, 100)) + "%");
        // The right edge stays at 555 whatever the width, so a longer caption grows to the left.
        EXPECT_EQ(bounds.left() + bounds.width(), 531 + 24) << "right edge, at " << percent;
        EXPECT_EQ(bounds.top(), 285);
        EXPECT_GE(bounds.width(), metrics.horizontalAdvance(caption)) << "at " << percent;
        EXPECT_LE(bounds.left() + bounds.width(), form_->pnInstall->width());
        // The full bar is 550 pixels wide and the division rounds down: 7 percent gives 38, 42
        // percent gives 231.
        EXPECT_EQ(form_->imgPBTop->Width(), std::min(percent, 100) * 550 / 100);
    }
}

TEST_F(WizardTest, OutlinesFollowThePicturesRoundedCorners) {
    form_->Show();
    ExpectPictureFillsTheOutline(*form_, *form_->imgBK->Picture()->Graphic());
    // The question is a child of the window but lives on the stack. It goes at the end of the
    // test, before TearDown deletes the window, so it is not deleted twice.
    TfrmMessage question(form_);
    ExpectPictureFillsTheOutline(question, *question.Image1->Picture()->Graphic());
}

// The windows' texts are drawn with the face the program carries, which has every glyph
// they need: they show on a machine without a CJK font, and no stand-in is searched for.
TEST_F(WizardTest, EveryTextIsDrawnWithTheCarriedFace) {
    form_->Show();
    TfrmMessage question(form_);
    const QString face = CarriedFaceFamily();
    ASSERT_FALSE(face.isEmpty());
    QStringList texts;
    for (QWidget* window : {static_cast<QWidget*>(form_), static_cast<QWidget*>(&question)}) {
        // The search goes through all levels and includes hidden controls, so the texts of every
        // page are collected without visiting the pages.
        for (TLabel* label : window->findChildren<TLabel*>()) {
            texts << label->Caption();
            // The list must hold the carried face alone; a second family in it would let another
            // font stand in for a missing glyph.
            EXPECT_EQ(label->Font()->ToQFont().families(), QStringList{face})
                << label->Caption().toStdString();
        }
        for (TQmVclImageButton* button : window->findChildren<TQmVclImageButton*>())
            texts << button->Caption();
    }
    ExpectCarriedFaceHasGlyphsFor(texts);
}

// A folder name in a script the face does not carry is drawn by the host's fonts: no
// character of it is left without a glyph.
TEST_F(WizardTest, HostFontsDrawWhatTheCarriedFaceLacks) {
    // Mixes Latin, katakana and Hangul. The host must have fonts for the last two, or the glyph
    // check below fails.
    const QString typed = QStringLiteral("/opt/テスト안녕");
    QTextLayout layout(typed, form_->edFolder->Font()->ToQFont());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    // Qt splits the line into runs by the font that draws them, so the runs tell which font took
    // which part. Glyph index 0 is a font's sign for a missing character.
    for (const QGlyphRun& run : layout.glyphRuns()) {
        families << run.rawFont().familyName();
        for (const quint32 glyph : run.glyphIndexes())
            EXPECT_NE(glyph, 0u) << "a box in " << run.rawFont().familyName().toStdString();
    }
    EXPECT_TRUE(families.contains(CarriedFaceFamily())) << "the face draws \"/opt/\"";
    EXPECT_GT(families.size(), 1) << "a host font draws the rest";
}

} // namespace

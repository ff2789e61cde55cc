// The window and its controls, placed as the setup window is designed: four pages
// stacked on one background, each a transparent panel.

#include "MainFrm.h"

#include "FormLayout.h"
#include "QmVclCheckBoxPicList.h"
#include "QmVclImageButton.h"
#include "QmVclUrllabel.h"
#include "TransPanel.h"

namespace {

// The blue part is in the high byte and red in the low one: 211 * 65536 + 145 * 256 + 0 =
// 13865216.
constexpr TColor kBlue = 13865216; // RGB 0, 145, 211
constexpr TColor kGrey = 4934475;  // RGB 75, 75, 75

// Builds a Qt resource path: "bk" becomes ":/art/bk.png".
QString ArtPath(const char* name) {
    return QStringLiteral(":/art/%1.png").arg(name);
}

// A null art name leaves the picture empty, as for imgWelcome and imgInstallOK.
TImage* NewPicture(QWidget* parent, int left, int top, const char* art) {
    auto* image = new TImage(parent);
    image->SetTransparent(true);
    image->SetAutoSize(true);
    image->SetLeft(left);
    image->SetTop(top);
    if (art)
        image->Picture()->LoadFromFile(ArtPath(art));
    return image;
}

// The rectangle is left, top, width, height. Hover and link colours equal the font's blue, so the
// text keeps its colour under the mouse and the hand cursor marks it as a link.
TQmVclUrllabel* NewLink(QWidget* parent, QRect bounds, const QString& caption, const QString& font,
                        int height) {
    auto* link = new TQmVclUrllabel(parent);
    link->SetTransparent(true);
    link->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    link->SetCaption(caption);
    SetFont(link->Font(), font, height, kBlue);
    link->SetFontHoverColor(kBlue);
    link->SetFontLinkColor(kBlue);
    link->SetCursor(crHandPoint);
    return link;
}

// The window's image buttons carry no caption and share one set of kit settings.
TQmVclImageButton* NewButton(QWidget* parent, int left, int top, const char* art,
                             std::initializer_list<const char*> looks) {
    auto* button = new TQmVclImageButton(parent);
    SetFont(button->Font(), QStringLiteral("Tahoma"), -11, clBlack, fsBold);
    SetFont(button->FontDisable(), QStringLiteral("Tahoma"), -11, clGray, fsBold);
    button->SetCaptionLeft(40);
    button->SetCaptionTop(8);
    button->SetPicSmallPosLeft(10);
    button->SetPicSmallPosTop(7);
    button->SetAnimationStart(0);
    button->SetAnimationEnd(64);
    button->SetAnimationParam(4);
    button->SetEnableAnimation(false);
    button->SetCaptionAlign(TTextAlign::taCustom);
    button->SetCursor(crHandPoint);
    TPicture picture;
    // The order here gives the looks their meaning: normal, mouse over, pressed, disabled. Callers
    // must list their names in the same order.
    TPicture* (TQmVclImageButton::*targets[])()
        const = {&TQmVclImageButton::PicNormal, &TQmVclImageButton::PicMouseOn,
                 &TQmVclImageButton::PicMouseDown, &TQmVclImageButton::PicDisabled};
    int index = 0;
    // A shorter list leaves the remaining pictures unset: "close" passes three looks and gets no
    // disabled one. More than four would run past the end of targets.
    for (const char* look : looks) {
        // "close" and "hover" give "close_hover", hence ":/art/close_hover.png". The joined
        // QByteArray lives until the statement ends, so its constData stays valid for the call.
        picture.LoadFromFile(ArtPath((QByteArray(art) + '_' + look).constData()));
        (button->*targets[index++])()->Assign(&picture);
    }
    button->SetLeft(left);
    button->SetTop(top);
    return button;
}

// All pages have one size and fit the 618 by 399 window: at 30, 48 a page reaches to 590, 396.
// Controls on a page are placed relative to the page, not to the window.
TImagePanel* NewPage(QWidget* parent, int left, int top) {
    auto* page = new TImagePanel(parent);
    page->SetTransparent(true);
    page->SetBounds(left, top, 560, 348);
    return page;
}

} // namespace

// Only builds the controls and hooks the events up; the start-up work waits for OnCreate and
// OnShow. The facilities are set here first, so that a test can replace them through Facilities()
// before the install uses them.
TfrmMain::TfrmMain(QWidget* owner) : TForm(owner), FFacilities(SystemInstallFacilities()) {
    // Without a border there is no title bar, so the window brings its own close button and a
    // mouse handler on its background.
    SetBorderStyle(bsNone);
    SetPosition(poDesktopCenter);
    SetClientWidth(618);
    SetClientHeight(399);
    SetCaption(QStringLiteral("安装包测试"));
    CreateControls();
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    OnCanResize = [this](TObject* sender, int& width, int& height, bool& resize) {
        FormCanResize(sender, width, height, resize);
    };
}

TfrmMain::~TfrmMain() {
    // FormClose turns a close request away while this handle is set, so a window closed that way
    // arrives here with the handle already cleared.
    CloseHandle(FWorkerThread);
}

// The worker posts its progress as messages instead of touching the controls, so the labels and
// the bar change on the window's thread. Messages other than these two must go on to TForm, or the
// form's own handling would stop.
void TfrmMain::WndProc(TMessage& Message) {
    if (Message.Msg == WM_INSTALLPROGRESS)
        WMInstallProgress(Message);
    else if (Message.Msg == WM_EXTRACTPROGRESS)
        ShowProgress(static_cast<int>(Message.WParam));
    else
        TForm::WndProc(Message);
}

void TfrmMain::CreateControls() {
    Label1 = NewLabel(this, {0, 0, 60, 17}, QStringLiteral("安装到:"), QStringLiteral("宋体"), -17,
                      kBlue);
    // Created ahead of the cloud and the pages, which lie over it.
    imgBK = NewPicture(this, 0, 0, "bk");
    imgCloud = NewPicture(this, 79, 48, "cloud");
    btnClose = NewButton(this, 552, 1, "close", {"normal", "hover", "down"});
    imgWelcome = NewPicture(this, 139, 116, nullptr);
    QmVclCheckBoxPicList_Small = new TQmVclCheckBoxPicList(this);
    // Has to come before the handlers below, which already use pnWelcome.
    CreatePages();

    // One handler serves three surfaces, because the cloud and the welcome page cover parts of the
    // background and would take the mouse press themselves.
    const TMouseEvent drag = [this](TObject* sender, TMouseButton button, TShiftState shift, int x,
                                    int y) { imgBKMouseDown(sender, button, shift, x, y); };
    imgBK->OnMouseDown = drag;
    imgCloud->OnMouseDown = drag;
    pnWelcome->OnMouseDown = drag;
    btnClose->OnClick = [this](TObject* sender) { btnCloseClick(sender); };
}

// The panels come first, since the calls at the end use them as parents. They overlap almost
// entirely, so which page the user sees depends on visibility and stacking, not on position.
void TfrmMain::CreatePages() {
    pnFinish = NewPage(this, 30, 40);
    pnUserDefined = NewPage(this, 30, 48);
    pnUserDefined->SetVisible(false);
    pnInstall = NewPage(this, 30, 40);
    pnWelcome = NewPage(this, 30, 48);
    CreateWelcomePage();
    CreateCustomPage();
    CreateProgressPage();
    CreateFinishPage();
}

void TfrmMain::CreateWelcomePage() {
    btnInstall = NewButton(pnWelcome, 198, 221, "install", {"normal", "hover", "down", "disabled"});
    btnInstall->OnClick = [this](TObject* sender) { btnInstallClick(sender); };
    lblUseDefined = NewLink(pnWelcome, {376, 260, 70, 17}, QStringLiteral("自定义安装"),
                            QStringLiteral("Tahoma"), -14);
    lblUseDefined->OnClick = [this](TObject* sender) { lblUseDefinedClick(sender); };
    // btnCheck and btnUnCheck share the place 1, 310 and act as the two states of one check box,
    // so only one may show at a time. Both start hidden, as does the licence text beside them.
    btnCheck = NewButton(pnWelcome, 1, 310, "check", {"normal", "hover", "down"});
    btnCheck->SetVisible(false);
    btnCheck->OnClick = [this](TObject* sender) { btnCheckClick(sender); };
    btnUnCheck = NewButton(pnWelcome, 1, 310, "uncheck", {"normal", "hover", "down"});
    btnUnCheck->SetVisible(false);
    btnUnCheck->OnClick = [this](TObject* sender) { btnUnCheckClick(sender); };
    lblLicense = NewLabel(pnWelcome, {33, 318, 132, 12}, QStringLiteral("已经阅读并同意安装协议"),
                          QStringLiteral("宋体"), -12, kGrey);
    lblLicense->SetVisible(false);
    // The label before it ends at 33 + 132 = 165, so the link at 171 follows after a gap of 6
    // pixels. A longer label text would need both moved.
    lblLicenseFile = NewLink(pnWelcome, {171, 318, 48, 12}, QStringLiteral("了解详情"),
                             QStringLiteral("宋体"), -12);
    lblLicenseFile->SetVisible(false);
}

void TfrmMain::CreateCustomPage() {
    // The empty list skips the loading loop in NewButton, so this button starts without pictures,
    // although it names the same art as btnInstall.
    btnInstall2 = NewButton(pnUserDefined, 198, 275, "install", {});
    btnInstall2->OnClick = [this](TObject* sender) { btnInstall2Click(sender); };
    Image1 = NewPicture(pnUserDefined, 78, 14, "folder_frame");
    Label2 = NewLabel(pnUserDefined, {16, 20, 60, 17}, QStringLiteral("安装到:"),
                      QStringLiteral("宋体"), -17, kBlue);
    btnBrowser =
        NewButton(pnUserDefined, 496, 20, "browse", {"normal", "hover", "down", "disabled"});
    btnBrowser->OnClick = [this](TObject* sender) { btnBrowserClick(sender); };
    lblFreeSpace = NewLabel(pnUserDefined, {78, 52, 68, 15}, QStringLiteral("所需空间:"),
                            QStringLiteral("宋体"), -15, kBlue);
    lblReturn = NewLink(pnUserDefined, {371, 314, 84, 17}, QStringLiteral("返回默认安装"),
                        QStringLiteral("Tahoma"), -14);
    lblReturn->OnClick = [this](TObject* sender) { lblReturnClick(sender); };
    edFolder = new TEdit(pnUserDefined);
    // The field has no border of its own and sits inside the frame picture, 8 pixels right of and
    // 6 below its corner at 78, 14. It ends at 86 + 403 = 489, just short of the browse button at
    // 496. Move the three together.
    edFolder->SetBounds(86, 20, 403, 21);
    edFolder->SetBorderStyle(bsNone);
    SetFont(edFolder->Font(), QStringLiteral("Tahoma"), -15, kGrey);
    edFolder->OnChange = [this](TObject* sender) { edFolderChange(sender); };
}

void TfrmMain::CreateProgressPage() {
    lblProgreasTip = NewLabel(pnInstall, {5, 285, 120, 12}, QStringLiteral("正在安装Discarro"),
                              QStringLiteral("宋体"), -12, kGrey);
    imgPBBK = NewPicture(pnInstall, 5, 306, "pb_track");
    imgPBTop = NewPicture(pnInstall, 10, 314, "pb_fill");
    // NewPicture turns auto-sizing on, which would tie the fill to its picture's size; with it off
    // the width can be set to match the progress.
    imgPBTop->SetAutoSize(false);
    // Right-justified so that the right edge stays at 531 + 24 = 555 while the number of digits
    // changes.
    lblPercent = NewLabel(pnInstall, {531, 285, 24, 12}, QStringLiteral("%100"),
                          QStringLiteral("宋体"), -12, kGrey, taRightJustify);
    lblTip = NewLabel(pnInstall, {5, 266, 3, 13}, QString(), QStringLiteral("Tahoma"), -11,
                      clWindowText);
    // Starts empty and hidden, so it takes no visible room above the progress text.
    lblTip->SetVisible(false);
}

// The picture starts empty here; the button is the page's only control with a handler.
void TfrmMain::CreateFinishPage() {
    imgInstallOK = NewPicture(pnFinish, 104, 76, nullptr);
    btnFinish = NewButton(pnFinish, 198, 264, "finish", {"normal", "hover", "down", "disabled"});
    btnFinish->OnClick = [this](TObject* sender) { btnFinishClick(sender); };
}

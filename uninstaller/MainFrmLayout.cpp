// The window and its three pages: confirmation, progress and finish, all drawn on one
// background; the progress display, the window drag and the page buttons.

#include "MainFrm.h"

#include "FormLayout.h"
#include "Library.h"
#include "QmVclCheckBoxPicList.h"
#include "QmVclImageButton.h"
#include "TransPanel.h"
#include "WindowRoutines.h"

namespace {

constexpr TColor kGrey = 4934475; // RGB 75, 75, 75

// The position and size are design values. Autosizing stays on, so a picture whose size the code
// must control has to turn it off afterwards, as CreateProgressControls does for the fill.
TImage* NewPicture(TfrmMain* form, QRect bounds, const char* art, bool visible = true) {
    auto* image = new TImage(form);
    image->SetTransparent(true);
    image->SetAutoSize(true);
    image->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    image->Picture()->LoadFromFile(QStringLiteral(":/art/%1.png").arg(art));
    image->SetVisible(visible);
    return image;
}

// Every image button of the window shares these kit settings; the looks are the
// pictures "<art>_normal", "<art>_hover", "<art>_down" and "<art>_disabled", as many
// as given.
TQmVclImageButton* NewButton(TfrmMain* form, QPoint place, const char* art,
                             std::initializer_list<const char*> looks) {
    auto* button = new TQmVclImageButton(form);
    SetFont(button->FontDisable(), QStringLiteral("Tahoma"), -11, clGray, fsBold);
    button->SetEnableAnimation(false);
    button->SetCursor(crHandPoint);
    button->SetCaptionAlign(TTextAlign::taCustom);
    button->SetCaptionLeft(40);
    button->SetCaptionTop(8);
    // Looks are matched to these slots by position, not by name, so they must come in this order,
    // without gaps and with at most four. {"normal", "hover", "down"} fills the first three and
    // leaves PicDisabled without a picture; an empty list loads nothing.
    TPicture* (TQmVclImageButton::*targets[])()
        const = {&TQmVclImageButton::PicNormal, &TQmVclImageButton::PicMouseOn,
                 &TQmVclImageButton::PicMouseDown, &TQmVclImageButton::PicDisabled};
    int index = 0;
    for (const char* look : looks)
        (button->*targets[index++])()->LoadFromFile(
            QStringLiteral(":/art/%1_%2.png").arg(QLatin1String(art), QLatin1String(look)));
    button->SetLeft(place.x());
    button->SetTop(place.y());
    return button;
}

// Call it after NewButton: it replaces the custom caption place (40, 8) set there with a centred
// one.
void MakeCaptionButton(TQmVclImageButton* button, const QString& caption) {
    SetFont(button->Font(), QStringLiteral("Tahoma"), -12, clWhite);
    button->SetCaptionAlign(TTextAlign::taCenter);
    button->SetCaptionLeft(0);
    button->SetCaptionTop(0);
    button->SetCaption(caption);
}

} // namespace

// The "::" picks the global function; without it the member would be initialised from itself. The
// handlers are set after CreateControls because FormCreate and FormShow work on the finished
// controls.
TfrmMain::TfrmMain(QWidget* owner) : TForm(owner), IsWindows64(::IsWindows64) {
    SetBorderStyle(bsNone);
    SetPosition(poDesktopCenter);
    SetClientWidth(618);
    SetClientHeight(399);
    SetCaption(QStringLiteral("frmMain"));
    CreateControls();
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
}

TfrmMain::~TfrmMain() {
    CloseHandle(FWorkerThread);
}

// The worker only posts its message; handling it here keeps changes to the controls on the
// window's thread. Everything else must still reach TForm.
void TfrmMain::WndProc(TMessage& Message) {
    if (Message.Msg == WM_UNINSTALL_PROGRESS)
        WMUninstallProgress(Message);
    else
        TForm::WndProc(Message);
}

// Creation order is the z-order: the background comes first, and a control created later lies
// above the earlier ones. Moving a line here can hide a control.
void TfrmMain::CreateControls() {
    const QString song = QStringLiteral("宋体");
    imgBK = NewPicture(this, {0, 0, 618, 399}, "un_bk");
    lblTip =
        NewLabel(this, {48, 120, 3, 13}, QString(), QStringLiteral("Tahoma"), -11, clWindowText);
    lblTip->SetTransparent(false);
    // Never shown: measuring every path it receives would only slow the progress.
    lblTip->SetAutoSize(false);
    lblTip->SetBounds(48, 120, 3, 13);
    lblTip->SetVisible(false);
    // The places of the three step pictures are provisional: FormShow moves them all to 79, 50.
    imgStep1 = NewPicture(this, {79, 20, 460, 240}, "un_step1");
    btnClose = NewButton(this, {432, 0}, "close", {"normal", "hover", "down"});
    btnClose->SetVisible(false);
    lblProgreasTip = NewLabel(this, {35, 314, 138, 12}, QStringLiteral("正在卸载程序，请稍等..."),
                              song, -12, kGrey);
    lblPercent = NewLabel(this, {561, 314, 24, 12}, QStringLiteral("%100"), song, -12, kGrey);
    lblPercent->SetAlignment(taRightJustify);
    // Designed right-aligned: the text grows to the left of the right edge at 585.
    lblPercent->SetBounds(561, 314, 24, 12);
    // Created without pictures, hence the explicit size; FormShow gives it those of btnOK.
    btnCancel = NewButton(this, {360, 300}, "ok", {});
    btnCancel->SetBounds(360, 300, 94, 34);
    MakeCaptionButton(btnCancel, QStringLiteral("取消"));
    imgStep2 = NewPicture(this, {487, 49, 460, 240}, "un_step2", false);
    imgStep3 = NewPicture(this, {300, 49, 460, 240}, "un_step3", false);
    CreateProgressControls();
    btnOK = NewButton(this, {164, 300}, "ok", {"normal", "hover", "down"});
    MakeCaptionButton(btnOK, QStringLiteral("确定"));
    btnFinish = NewButton(this, {228, 280}, "un_finish", {"normal", "hover", "down", "disabled"});
    btnFinish->SetVisible(false);
    // The fixed width keeps the title centred when FormShow puts the product's name in it: 96 +
    // 425 / 2 is about 309, half of the window's 618.
    lblTitle = NewLabel(this, {96, 6, 425, 25}, QStringLiteral("卸载程序"),
                        QStringLiteral("微软雅黑"), -17, clWhite);
    lblTitle->SetAutoSize(false);
    lblTitle->SetBounds(96, 6, 425, 25);
    lblTitle->SetAlignment(taCenter);
    ProgressBar1 = new TProgressBar(this);
    ProgressBar1->SetBounds(96, 168, 241, 17);
    ProgressBar1->SetVisible(false);
    pnAD = new TImagePanel(this);
    pnAD->SetTransparent(true);
    pnAD->SetDrawStyle(sNormal);
    pnAD->SetBounds(69, 172, 480, 160);
    pnAD->SetVisible(false);
    QmVclCheckBoxPicList_Small = new TQmVclCheckBoxPicList(this);

    // The window has no border or title bar to drag it by, so the pictures and the title serve as
    // the handle. Buttons are left out, as a press on them is a click.
    const TMouseEvent drag = [this](TObject* sender, TMouseButton button, TShiftState shift, int x,
                                    int y) { imgBKMouseDown(sender, button, shift, x, y); };
    for (TControl* area :
         std::initializer_list<TControl*>{imgBK, imgStep1, imgStep2, imgStep3, lblTitle})
        area->OnMouseDown = drag;
    btnOK->OnClick = [this](TObject* sender) { btnOKClick(sender); };
    btnCancel->OnClick = [this](TObject* sender) { btnCancelClick(sender); };
    btnFinish->OnClick = [this](TObject* sender) { btnFinishClick(sender); };
}

void TfrmMain::CreateProgressControls() {
    imgPBBK = NewPicture(this, {35, 333, 550, 10}, "pb_track");
    // Created after the track so that it lies above it; FormShow moves it up onto the track's own
    // position.
    imgPBTop = NewPicture(this, {35, 341, 550, 10}, "pb_fill");
    imgPBTop->SetAutoSize(false);
}

void TfrmMain::imgBKMouseDown(TObject* /*Sender*/, TMouseButton /*Button*/, TShiftState /*Shift*/,
                              int /*X*/, int /*Y*/) {
    StartWindowDrag(this);
}

// FRemoveSelf is still false here, so FormClose lets the window go without self-removal and the
// exit code stays uecClosedBeforeUninstall, set by FormShow.
void TfrmMain::btnCancelClick(TObject* /*Sender*/) {
    Close();
}

void TfrmMain::btnFinishClick(TObject* /*Sender*/) {
    // Must be set before Close: FormClose reads it to set the final exit status and start the
    // self-removal. If the script cannot be written, the window stays open.
    FRemoveSelf = true;
    Close();
}

void TfrmMain::ShowProgress(int percent) {
    percent = qMin(percent, 100);
    // Multiplying first keeps the precision of the whole-number division: 33 percent of a 550 wide
    // track is 18150 / 100, so 181.
    imgPBTop->SetWidth(percent * imgPBBK->Width() / 100);
    lblPercent->SetCaption(QStringLiteral("%1%").arg(percent));
}

// Page 1 is the confirmation, 2 the progress, 3 the finish; any other number leaves the controls
// as they are. FormClose takes a visible imgStep2 as the sign of a running uninstall, so page 2
// blocks closing until page 3 replaces it. Waiting events are handled before this returns, so
// other handlers can run inside the call.
void TfrmMain::ShowPage(int page) {
    if (page >= 1 && page <= 3) {
        for (TControl* control :
             std::initializer_list<TControl*>{imgPBTop, imgPBBK, lblPercent, lblProgreasTip})
            control->SetVisible(page == 2);
        btnOK->SetVisible(page == 1);
        btnCancel->SetVisible(page == 1);
        imgStep1->SetVisible(page == 1);
        imgStep2->SetVisible(page == 2);
        imgStep3->SetVisible(page == 3);
        btnFinish->SetVisible(page == 3);
        if (page != 1)
            pnAD->SetVisible(false);
    }
    // The change shows at once: the steps that follow run on this thread.
    Application->ProcessMessages();
    // Comes last, since a button can be pressed for a sandbox run only once its page shows.
    PressRequestedButton();
}

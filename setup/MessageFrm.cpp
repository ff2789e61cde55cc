// The exit question: its window, its controls and its answer.

#include "MessageFrm.h"

#include "FormLayout.h"
#include "MainFrm.h"
#include "QmVclImageButton.h"
#include "WindowRoutines.h"

namespace {

// TColor keeps blue in the high byte and red in the low one: 211 * 65536 + 145 * 256 + 0 =
// 13865216.
constexpr TColor kBlue = 13865216; // RGB 0, 145, 211

const QString kTahoma = QStringLiteral("Tahoma");

// The base of all three buttons. It sets no pictures and no click handler, so each caller must add
// its own.
TQmVclImageButton* NewButton(QWidget* parent, int left, int top) {
    auto* button = new TQmVclImageButton(parent);
    SetFont(button->Font(), kTahoma, -11, clBlack, fsBold);
    SetFont(button->FontDisable(), kTahoma, -11, clGray, fsBold);
    button->SetPicSmallPosLeft(10);
    button->SetPicSmallPosTop(7);
    button->SetEnableAnimation(false);
    button->SetCursor(crHandPoint);
    button->SetLeft(left);
    button->SetTop(top);
    return button;
}

// OK and Cancel: a white caption centred on the button.
TQmVclImageButton* NewAnswerButton(QWidget* parent, int left, const QString& caption) {
    TQmVclImageButton* button = NewButton(parent, left, 118);
    // Replaces the black font from NewButton, which the close button keeps.
    SetFont(button->Font(), kTahoma, -12, clWhite);
    button->SetCaptionAlign(TTextAlign::taCenter);
    button->SetCaptionLeft(0);
    button->SetCaptionTop(0);
    button->SetCaption(caption);
    return button;
}

void LoadArt(TPicture* picture, const char* name) {
    picture->LoadFromFile(QStringLiteral(":/art/%1.png").arg(QLatin1String(name)));
}

} // namespace

// CreateControls must come before FormCreate, which copies pictures between the controls and would
// otherwise use pointers not yet set.
TfrmMessage::TfrmMessage(QWidget* owner) : TForm(owner) {
    SetBorderStyle(bsNone);
    SetPosition(poMainFormCenter);
    SetClientWidth(415);
    SetClientHeight(168);
    SetCaption(Application != nullptr ? Application->Title() : QString());
    CreateControls();
    FormCreate(this);
}

void TfrmMessage::CreateControls() {
    // Created first so that the controls made after it lie on top of the picture.
    Image1 = new TImage(this);
    Image1->SetAutoSize(true);
    LoadArt(Image1->Picture(), "msg_bk");
    Image1->OnMouseDown = [this](TObject* sender, TMouseButton button, TShiftState shift, int x,
                                 int y) { Image1MouseDown(sender, button, shift, x, y); };

    lblDes = new TLabel(this);
    lblDes->SetTransparent(true);
    lblDes->SetBounds(155, 64, 242, 25);
    SetFont(lblDes->Font(), kTahoma, -21, kBlue, fsBold);
    lblDes->SetCaption(QStringLiteral("确定要退出安装程序吗？"));

    // Its pictures come later, in FormCreate; a click on it counts as Cancel.
    btnClose = NewButton(this, 363, 1);
    btnClose->OnClick = [this](TObject* sender) { btnCancelClick(sender); };

    btnOK = NewAnswerButton(this, 167, QStringLiteral("确定"));
    LoadArt(btnOK->PicNormal(), "ok_normal");
    LoadArt(btnOK->PicMouseOn(), "ok_hover");
    LoadArt(btnOK->PicMouseDown(), "ok_down");
    btnOK->OnClick = [this](TObject* sender) { btnOKClick(sender); };

    btnCancel = NewAnswerButton(this, 287, QStringLiteral("取消"));
    btnCancel->OnClick = [this](TObject* sender) { btnCancelClick(sender); };
}

// Cancel takes its three pictures from OK, so the art is loaded once, and the close button takes
// its own from the main window. Without a main window the close button is left without pictures,
// but still works.
void TfrmMessage::FormCreate(TObject* /*Sender*/) {
    RoundWindowCorners(this, 9);
    btnCancel->PicNormal()->Assign(btnOK->PicNormal());
    btnCancel->PicMouseOn()->Assign(btnOK->PicMouseOn());
    btnCancel->PicMouseDown()->Assign(btnOK->PicMouseDown());
    if (frmMain != nullptr) {
        btnClose->PicNormal()->Assign(frmMain->btnClose->PicNormal());
        btnClose->PicMouseOn()->Assign(frmMain->btnClose->PicMouseOn());
        btnClose->PicMouseDown()->Assign(frmMain->btnClose->PicMouseDown());
    }
    // Closing by any way other than OK leaves this 0, which reads as "do not exit".
    ConfirmResult = 0;
}

// The answer is stored before Close, so it is already there when the modal call returns to its
// caller.
void TfrmMessage::btnOKClick(TObject* /*Sender*/) {
    ConfirmResult = -1;
    Close();
}

void TfrmMessage::btnCancelClick(TObject* /*Sender*/) {
    Close();
}

// The window has no border and so no title bar; the background picture serves as the handle to
// drag it by.
void TfrmMessage::Image1MouseDown(TObject* /*Sender*/, TMouseButton /*Button*/,
                                  TShiftState /*Shift*/, int /*X*/, int /*Y*/) {
    StartWindowDrag(this);
}

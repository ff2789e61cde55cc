#pragma once

#include "Forms.h"

class TQmVclImageButton;

// The exit question of the setup window: "确定要退出安装程序吗？" with OK and Cancel. It
// lives for one question: made by the main window's close handling, shown modally, read
// and freed. The answer is ConfirmResult, not the modal result.
class TfrmMessage : public TForm {
  public:
    explicit TfrmMessage(QWidget* owner);

    // Bottom of the z-order first.
    TImage* Image1;
    TLabel* lblDes;
    TQmVclImageButton* btnClose;
    TQmVclImageButton* btnOK;
    TQmVclImageButton* btnCancel;

    // 0 from creation, -1 once OK was clicked.
    int ConfirmResult = 0;

    void FormCreate(TObject* Sender);
    void btnOKClick(TObject* Sender);
    void btnCancelClick(TObject* Sender);
    void Image1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

  private:
    void CreateControls();
};

#pragma once

// The push button of the skinned windows: one of four pictures (normal, mouse-on,
// mouse-down, disabled) with an optional small overlay and a caption drawn into the
// picture, an optional cross-fade from the normal picture into the new look, and an
// optional horizontal stretch of its pictures to its own width. When the normal picture
// has a 2x graphic, every look is also made at 2x (from the look's own 2x graphic, or its
// 1x one enlarged), the caption drawn anew at those pixels, so that a denser screen shows
// the button sharp.

#include "Controls.h"
#include "Graphics.h"
#include "SkinPixels.h"

#include <QImage>

#include <functional>

// The looks a button draws; the disabled look follows from Enabled.
enum class TButtonLook { Normal = 0, MouseOn = 1, MouseDown = 2 };

class TQmVclImageButton : public TImage {
    Q_OBJECT
  public:
    explicit TQmVclImageButton(QWidget* AOwner = nullptr);

    // Pictures are owned by the button; a write copies the given picture. A copy straight
    // into PicNormal()'s object has the same effect as SetPicNormal's own change handling.
    TPicture* PicNormal() const { return FPicNormal; }
    void SetPicNormal(const TPicture* Value);
    TPicture* PicMouseOn() const { return FPicMouseOn; }
    void SetPicMouseOn(const TPicture* Value);
    TPicture* PicMouseDown() const { return FPicMouseDown; }
    void SetPicMouseDown(const TPicture* Value);
    TPicture* PicDisabled() const { return FPicDisabled; }
    void SetPicDisabled(const TPicture* Value);
    TPicture* PicSmallNormal() const { return FPicSmallNormal; }
    void SetPicSmallNormal(const TPicture* Value);
    TPicture* PicSmallMouseOn() const { return FPicSmallMouseOn; }
    void SetPicSmallMouseOn(const TPicture* Value);
    TPicture* PicSmallMouseDown() const { return FPicSmallMouseDown; }
    void SetPicSmallMouseDown(const TPicture* Value);
    TPicture* PicSmallDisabled() const { return FPicSmallDisabled; }
    void SetPicSmallDisabled(const TPicture* Value);

    // The button's own enabled flag: the control itself stays enabled so that mouse
    // notifications keep arriving, and the button ignores them while this is false.
    bool Enabled() const override { return FEnabled; }
    void SetEnabled(bool Value) override;
    bool NeedStretch() const { return FNeedStretch; }
    void SetNeedStretch(bool Value) { FNeedStretch = Value; }
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& Value);
    TFont* Font() const { return FFont; }
    void SetFont(const TFont* Value);
    TFont* FontDisable() const { return FFontDisable; }
    void SetFontDisable(const TFont* Value);
    int CaptionLeft() const { return FCaptionLeft; }
    void SetCaptionLeft(int Value);
    int CaptionTop() const { return FCaptionTop; }
    void SetCaptionTop(int Value);
    int PicSmallPosLeft() const { return FPicSmallPosLeft; }
    void SetPicSmallPosLeft(int Value);
    int PicSmallPosTop() const { return FPicSmallPosTop; }
    void SetPicSmallPosTop(int Value);
    int AnimationStart() const { return FAnimationStart; }
    void SetAnimationStart(int Value) { FAnimationStart = Value; }
    int AnimationEnd() const { return FAnimationEnd; }
    void SetAnimationEnd(int Value) { FAnimationEnd = Value; }
    int AnimationParam() const { return FAnimationParam; }
    void SetAnimationParam(int Value) { FAnimationParam = Value; }
    bool EnableAnimation() const { return FEnableAnimation; }
    void SetEnableAnimation(bool Value);
    TTextAlign CaptionAlign() const { return FCaptionAlign; }
    void SetCaptionAlign(TTextAlign Value);

    // Runs after every blended frame has been painted, with its opacity: once for a look
    // change without a fade, once per frame of a fade.
    std::function<void(TObject* Sender, int Opacity)> OnFrameShown;

  protected:
    void MouseEnter() override;
    void MouseLeave() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void Click() override;
    void BoundsChanged() override;

  private:
    struct TLookParts {
        QImage Frame;
        QImage Frame2x; // null when the normal picture has no 2x graphic
        const TPicture* Small = nullptr;
        const TFont* Font = nullptr;
    };

    void DrawState(TButtonLook Look, const TPicture* Small = nullptr, bool Pressed = false,
                   bool Fast = false);
    bool ChooseLook(TButtonLook Look, const TPicture* Small, TLookParts& Parts) const;
    void DrawOverlay(TLookParts& Parts, bool Pressed) const;
    void DrawCaption(TLookParts& Parts, bool Pressed);
    void ShowFrame(const TLookParts& Parts, bool Fast);
    void BlendFrame(const TLookParts& Parts, int Opacity);
    void PicNormalChanged();
    void StretchPicture();
    void Redraw() { DrawState(TButtonLook::Normal); }

    TPicture* FPicNormal;
    TPicture* FPicMouseOn;
    TPicture* FPicMouseDown;
    TPicture* FPicDisabled;
    TPicture* FPicSmallNormal;
    TPicture* FPicSmallMouseOn;
    TPicture* FPicSmallMouseDown;
    TPicture* FPicSmallDisabled;
    TFont* FFont;
    TFont* FFontDisable;
    TFont* FPaintFont;
    bool FEnabled = true;
    bool FNeedStretch = false;
    QString FCaption;
    int FCaptionLeft = 40;
    int FCaptionTop = 8;
    int FPicSmallPosLeft = 10;
    int FPicSmallPosTop = 7;
    int FAnimationStart = 0;
    int FAnimationEnd = 64;
    int FAnimationParam = 4;
    bool FEnableAnimation = true;
    TTextAlign FCaptionAlign = TTextAlign::taCustom;
    QImage FBaseFrame;
    QImage FBaseFrame2x;
    bool FAnimationArmed = false;
    bool FClicked = false;
};

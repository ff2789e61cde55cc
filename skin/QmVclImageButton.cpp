/*
 * Composes a complete image for the wanted look and blends it into the control's own picture.
 * Mouse events, and the setters that affect the resting look, end in DrawState: it puts the normal
 * picture on show, has ChooseLook copy the images of the look, draws overlay and caption into
 * those copies and passes them to ShowFrame. The stored pictures are therefore not drawn into.
 * FEnabled is tested in each mouse handler and again in ChooseLook, while FAnimationArmed decides
 * between a fade and a single step.
 */
#include "QmVclImageButton.h"

namespace {

// Accepts null because DrawState's Small argument defaults to it.
bool HoldsPicture(const TPicture* picture) {
    return picture != nullptr && !picture->Empty();
}

// A copy of the picture's 2x graphic, or of its 1x graphic smoothly enlarged to twice the
// size when it has none.
QImage Copy2x(const TPicture& picture) {
    if (const QImage* graphic = picture.Graphic2x())
        return graphic->copy();
    // The picture must not be empty here, since its 1x graphic is used without a test. Smooth
    // scaling may change the pixel format, so the result is converted back.
    const QImage* graphic = picture.Graphic();
    return graphic->scaled(graphic->size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(graphic->format());
}

void StartFont(TFont& font, TColor color) {
    font.SetName(QStringLiteral("Tahoma"));
    font.SetHeight(-11);
    font.SetStyle(fsBold);
    font.SetColor(color);
    font.SetCharset(DEFAULT_CHARSET);
}

} // namespace

TQmVclImageButton::TQmVclImageButton(QWidget* AOwner)
    : TImage(AOwner), FPicNormal(new TPicture(this)), FPicMouseOn(new TPicture(this)),
      FPicMouseDown(new TPicture(this)), FPicDisabled(new TPicture(this)),
      FPicSmallNormal(new TPicture(this)), FPicSmallMouseOn(new TPicture(this)),
      FPicSmallMouseDown(new TPicture(this)), FPicSmallDisabled(new TPicture(this)),
      FFont(new TFont(this)), FFontDisable(new TFont(this)), FPaintFont(new TFont(this)) {
    StartFont(*FFont, clBlack);
    StartFont(*FFontDisable, clGray);
    StartFont(*FPaintFont, clBlack);
    // Attached after the start values so that construction draws nothing.
    FPicNormal->OnChange = [this](TObject*) { PicNormalChanged(); };
    // FPaintFont gets no handler: DrawCaption assigns to it during a draw, and a redraw from there
    // would start a draw inside a draw.
    FFont->OnChange = [this](TObject*) { Redraw(); };
    FFontDisable->OnChange = [this](TObject*) { Redraw(); };
    SetCursor(crHandPoint);
    SetAutoSize(true);
}

// The button takes its size from the new picture in PicNormalChanged, which runs through OnChange
// while FPicNormal is being assigned.
void TQmVclImageButton::SetPicNormal(const TPicture* Value) {
    FPicNormal->Assign(Value);
    Picture()->Assign(Value);
    Redraw();
}

// Needs no redraw, because Redraw draws the normal look; the new picture is picked up the next
// time the pointer enters.
void TQmVclImageButton::SetPicMouseOn(const TPicture* Value) {
    FPicMouseOn->Assign(Value);
}

void TQmVclImageButton::SetPicMouseDown(const TPicture* Value) {
    FPicMouseDown->Assign(Value);
}

void TQmVclImageButton::SetPicDisabled(const TPicture* Value) {
    FPicDisabled->Assign(Value);
    Redraw();
}

void TQmVclImageButton::SetPicSmallNormal(const TPicture* Value) {
    FPicSmallNormal->Assign(Value);
    Redraw();
}

void TQmVclImageButton::SetPicSmallMouseOn(const TPicture* Value) {
    FPicSmallMouseOn->Assign(Value);
}

void TQmVclImageButton::SetPicSmallMouseDown(const TPicture* Value) {
    FPicSmallMouseDown->Assign(Value);
}

void TQmVclImageButton::SetPicSmallDisabled(const TPicture* Value) {
    FPicSmallDisabled->Assign(Value);
    Redraw();
}

// Redraw asks for the normal look, and ChooseLook turns that into the disabled one while FEnabled
// is false.
void TQmVclImageButton::SetEnabled(bool Value) {
    FEnabled = Value;
    Redraw();
}

void TQmVclImageButton::SetCaption(const QString& Value) {
    FCaption = Value;
    Redraw();
}

void TQmVclImageButton::SetFont(const TFont* Value) {
    FFont->Assign(Value);
    Redraw();
}

void TQmVclImageButton::SetFontDisable(const TFont* Value) {
    FFontDisable->Assign(Value);
    Redraw();
}

void TQmVclImageButton::SetCaptionLeft(int Value) {
    FCaptionLeft = Value;
    Redraw();
}

void TQmVclImageButton::SetCaptionTop(int Value) {
    FCaptionTop = Value;
    Redraw();
}

void TQmVclImageButton::SetPicSmallPosLeft(int Value) {
    FPicSmallPosLeft = Value;
    Redraw();
}

void TQmVclImageButton::SetPicSmallPosTop(int Value) {
    FPicSmallPosTop = Value;
    Redraw();
}

// Switching off disarms the fade at once; switching on takes effect only when the pointer next
// enters.
void TQmVclImageButton::SetEnableAnimation(bool Value) {
    FEnableAnimation = Value;
    if (!Value)
        FAnimationArmed = false;
}

void TQmVclImageButton::SetCaptionAlign(TTextAlign Value) {
    FCaptionAlign = Value;
    Redraw();
}

void TQmVclImageButton::MouseEnter() {
    if (!FEnabled) {
        SetCursor(crDefault);
        return;
    }
    // Until the pointer has entered once, looks appear in a single step, so setting up properties
    // does not run a fade for each of them.
    if (FEnableAnimation)
        FAnimationArmed = true;
    // Drops a click that no MouseUp has consumed, so that it cannot decide the look after the next
    // release.
    FClicked = false;
    DrawState(TButtonLook::MouseOn);
    TImage::MouseEnter();
}

void TQmVclImageButton::MouseLeave() {
    if (!FEnabled)
        return;
    DrawState(TButtonLook::Normal);
    TImage::MouseLeave();
}

void TQmVclImageButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!FEnabled)
        return;
    DrawState(TButtonLook::MouseDown, nullptr, true);
    TImage::MouseDown(Button, Shift, X, Y);
}

// Has to run before MouseUp for FClicked to matter: after a click MouseUp draws the normal look
// again, after a release without one it draws the mouse-on look.
void TQmVclImageButton::Click() {
    if (!FEnabled)
        return;
    FClicked = true;
    DrawState(TButtonLook::Normal, FPicSmallNormal, false, true);
    TImage::Click();
}

void TQmVclImageButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!FEnabled)
        return;
    if (FClicked) {
        DrawState(TButtonLook::Normal, FPicSmallNormal);
        FClicked = false;
    } else {
        DrawState(TButtonLook::MouseOn);
    }
    TImage::MouseUp(Button, Shift, X, Y);
}

void TQmVclImageButton::BoundsChanged() {
    TImage::BoundsChanged();
    if (FNeedStretch)
        StretchPicture();
}

// The normal picture is assigned first because ShowFrame takes what is on show as the start of the
// blend. Without a normal picture nothing is shown, even if other looks have one.
void TQmVclImageButton::DrawState(TButtonLook Look, const TPicture* Small, bool Pressed,
                                  bool Fast) {
    if (FPicNormal->Empty()) {
        Picture()->Clear();
        return;
    }
    Picture()->Assign(FPicNormal);
    TLookParts parts;
    // False means disabled with no disabled picture: the normal picture just assigned then stays,
    // without overlay or caption.
    if (!ChooseLook(Look, Small, parts))
        return;
    DrawOverlay(parts, Pressed);
    DrawCaption(parts, Pressed);
    // The disabled look is set directly, so it has no fade and OnFrameShown does not run for it.
    if (FEnabled)
        ShowFrame(parts, Fast);
    else
        Picture()->SetGraphics(parts.Frame, parts.Frame2x);
}

bool TQmVclImageButton::ChooseLook(TButtonLook Look, const TPicture* Small,
                                   TLookParts& Parts) const {
    if (!FEnabled) {
        if (FPicDisabled->Empty())
            return false;
        Parts.Frame = FPicDisabled->Graphic()->copy();
        // The normal picture decides whether a 2x frame is made, because the blend needs a 2x
        // start image as well. Copy2x enlarges the look's 1x graphic if it has no 2x one.
        if (FPicNormal->Has2x())
            Parts.Frame2x = Copy2x(*FPicDisabled);
        Parts.Small = HoldsPicture(Small) ? Small : FPicSmallDisabled;
        Parts.Font = FFontDisable;
        return true;
    }
    // A look whose own picture is empty falls back to the normal picture and still gets its
    // overlay and caption.
    const TPicture* picture = FPicNormal;
    if (Look == TButtonLook::MouseOn && !FPicMouseOn->Empty())
        picture = FPicMouseOn;
    else if (Look == TButtonLook::MouseDown && !FPicMouseDown->Empty())
        picture = FPicMouseDown;
    Parts.Frame = picture->Graphic()->copy();
    if (FPicNormal->Has2x())
        Parts.Frame2x = Copy2x(*picture);
    Parts.Small = HoldsPicture(Small) ? Small : FPicSmallNormal;
    Parts.Font = FFont;
    return true;
}

void TQmVclImageButton::DrawOverlay(TLookParts& Parts, bool Pressed) const {
    if (!HoldsPicture(Parts.Small))
        return;
    const int shift = Pressed ? 1 : 0;
    // The 2x position is twice the shifted one: at the default 10, 7 a pressed overlay lands on
    // 11, 8 and on 22, 16 in the 2x frame.
    const QPoint at(FPicSmallPosLeft + shift, FPicSmallPosTop + shift);
    DrawOverColours(Parts.Frame, *Parts.Small->Graphic(), at);
    if (!Parts.Frame2x.isNull())
        DrawOverColours(Parts.Frame2x, Copy2x(*Parts.Small), at * 2);
}

void TQmVclImageButton::DrawCaption(TLookParts& Parts, bool Pressed) {
    FPaintFont->Assign(Parts.Font);
    if (FCaption.isEmpty())
        return;
    const QFont font = FPaintFont->ToQFont();
    // Measured and placed once in 1x units; the 2x frame gets the same position with a scale of 2,
    // so both captions line up.
    const QPoint at = CaptionPosition(FCaptionAlign, size(), MeasureCaption(FCaption, font),
                                      QPoint(FCaptionLeft, FCaptionTop), Pressed);
    const QColor colour = ToQColor(FPaintFont->Color());
    DrawTextIntoColours(Parts.Frame, FCaption, font, colour, at);
    if (!Parts.Frame2x.isNull())
        DrawTextIntoColours(Parts.Frame2x, FCaption, font, colour, at, 2);
}

void TQmVclImageButton::ShowFrame(const TLookParts& Parts, bool Fast) {
    // Copies are needed because BlendFrame writes into the graphic on show; blending from that
    // graphic would build each frame on the one before.
    FBaseFrame = Picture()->Graphic()->copy();
    const QImage* shown2x = Picture()->Graphic2x();
    FBaseFrame2x = shown2x != nullptr ? shown2x->copy() : QImage();
    // Opacity 255 shows the new look whole. With the default settings an armed fade takes 65
    // frames, or 33 when Fast is set.
    if (!FAnimationArmed) {
        BlendFrame(Parts, 255);
        return;
    }
    // The fade runs to its end here, painting each frame before the next is blended.
    for (int opacity : FadeOpacities(FAnimationStart, FAnimationEnd, FAnimationParam, Fast))
        BlendFrame(Parts, opacity);
}

void TQmVclImageButton::BlendFrame(const TLookParts& Parts, int Opacity) {
    QImage* shown = Picture()->Graphic();
    if (shown == nullptr)
        return;
    BlendPixels(FBaseFrame, Parts.Frame, Opacity, *shown);
    // The 2x graphic is blended only if both sides have one.
    if (QImage* shown2x = Picture()->Graphic2x(); shown2x != nullptr && !Parts.Frame2x.isNull())
        BlendPixels(FBaseFrame2x, Parts.Frame2x, Opacity, *shown2x);
    Repaint();
    // Runs inside the fade loop, so time spent in the handler delays the next frame.
    if (OnFrameShown)
        OnFrameShown(this, Opacity);
}

// An empty picture leaves the bounds alone, and Redraw then clears what is shown.
void TQmVclImageButton::PicNormalChanged() {
    if (!FPicNormal->Empty()) {
        SetAutoSize(false);
        SetBounds(Left(), Top(), FPicNormal->Width(), FPicNormal->Height());
    }
    Redraw();
}

void TQmVclImageButton::StretchPicture() {
    // A button of no width would leave no picture to come back to when it widens again.
    if (Width() <= 0)
        return;
    // The outer quarter on each side keeps its columns and the middle is filled from one column.
    // The normal picture's quarter is used for all four pictures so that their borders match.
    const int edge = FPicNormal->Empty() ? 1 : FPicNormal->Width() / 4;
    for (TPicture* picture : {FPicNormal, FPicMouseOn, FPicMouseDown, FPicDisabled}) {
        if (picture->Empty())
            continue;
        // Width and edge are both doubled so that the 2x borders fall where the 1x borders do.
        const QImage stretched2x =
            picture->Has2x() ? StretchColumns(*picture->Graphic2x(), 2 * Width(), 2 * edge)
                             : QImage();
        picture->SetGraphics(StretchColumns(*picture->Graphic(), Width(), edge), stretched2x);
    }
    Redraw();
}

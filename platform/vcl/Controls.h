#pragma once

#include "Graphics.h"

#include <QFlags>
#include <QWidget>

class QLineEdit;
class QPainter;
class QProgressBar;

// The controls the windows are built from: Qt widgets with the property names, the
// events and the notification order the forms and the control kit rely on.

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateFlag {
    ssShift = 0x1,
    ssAlt = 0x2,
    ssCtrl = 0x4,
    ssLeft = 0x8,
    ssRight = 0x10,
    ssMiddle = 0x20
};
Q_DECLARE_FLAGS(TShiftState, TShiftStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShiftState)

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crHandPoint = -21;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TBorderStyle { bsNone, bsSingle, bsSizeable };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TColorDepth { cdDefault, cd4Bit, cd8Bit, cd16Bit, cd24Bit, cd32Bit };

// The common base of every visible control. Mouse input arrives as the notification
// hooks below, which a subclass overrides and which raise the events by default:
// a press and a release inside after a press inside give MouseDown, Click, MouseUp in
// this order; a release outside gives MouseDown, MouseUp and no Click. While a button is
// held, the pointer leaving or re-entering the control gives MouseLeave or MouseEnter at
// once, before the release, as on a desktop that does not hold these back.
class TControl : public QWidget {
    Q_OBJECT
  public:
    explicit TControl(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    int Left() const { return x(); }
    void SetLeft(int left) { SetBounds(left, y(), width(), height()); }
    int Top() const { return y(); }
    void SetTop(int top) { SetBounds(x(), top, width(), height()); }
    int Width() const { return width(); }
    void SetWidth(int width) { SetBounds(x(), y(), width, height()); }
    int Height() const { return height(); }
    void SetHeight(int height) { SetBounds(x(), y(), width(), height); }
    // Moves and sizes the control; a change of its bounds runs BoundsChanged.
    virtual void SetBounds(int left, int top, int width, int height);

    // The control's own visibility: true unless it was hidden, whether or not its
    // parent shows at the moment.
    bool Visible() const;
    void SetVisible(bool visible) { setVisible(visible); }
    virtual bool Enabled() const { return isEnabled(); }
    virtual void SetEnabled(bool enabled) { setEnabled(enabled); }
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);
    TColor Color() const { return color_; }
    void SetColor(TColor color);

    // Where on the screen the left button last went down on a control: a drag that begins
    // in the handler of that press is reckoned from there.
    static QPoint LastLeftPress();

    QWidget* Parent() const { return parentWidget(); }
    // Moves the control onto another parent; it keeps showing unless it was hidden.
    void SetParent(QWidget* parent);
    void BringToFront() { raise(); }

    // Paints the control at once, before returning.
    void Repaint() { repaint(); }
    void Invalidate() { update(); }

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

  protected:
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void Click();
    virtual void BoundsChanged() {}

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void TrackPointer(bool inside);

    TCursor cursor_ = crDefault;
    TColor color_ = clBtnFace;
    bool leftPressedInside_ = false;
    bool pointerInside_ = false;
};

// A picture control without a window of its own: it draws its picture at its
// top-left corner at the picture's own size (from its 2x graphic on a denser screen),
// composited by the picture's alpha over what its parent painted, clipped to its bounds;
// its whole rectangle takes the mouse.
class TImage : public TControl {
    Q_OBJECT
  public:
    explicit TImage(QWidget* parent = nullptr);

    TPicture* Picture() const { return picture_; }
    void SetPicture(const TPicture* picture) { picture_->Assign(picture); }
    // Pictures with alpha draw with their alpha either way; the flag is kept for
    // the forms that set it.
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent) { transparent_ = transparent; }
    // Sizes the control to its picture whenever the picture changes.
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);

  protected:
    // Runs after every change of the picture.
    virtual void PictureChanged();
    void paintEvent(QPaintEvent* event) override;

  private:
    void ApplyAutoSize();

    TPicture* picture_;
    bool transparent_ = false;
    bool autoSize_ = false;
};

// A text label without a window of its own: one line of text drawn in its font and
// colour, aligned in its rectangle and laid out from its top. An opaque label fills its rectangle
// with Color first; a transparent one draws only the text.
class TLabel : public TControl {
    Q_OBJECT
  public:
    explicit TLabel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    TFont* Font() const { return font_; }
    void SetFont(const TFont* font) { font_->Assign(font); }
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    // Sizes the label to its text (the right edge stays put when right-aligned).
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);

  protected:
    // Runs after every change of the font.
    virtual void FontChanged();
    void paintEvent(QPaintEvent* event) override;

  private:
    void AdjustBounds();
    void DrawCaption(QPainter& painter, const QRect& area, TColor color) const;

    QString caption_;
    TFont* font_;
    bool transparent_ = false;
    TAlignment alignment_ = taLeftJustify;
    bool autoSize_ = true;
};

// The label base the kit's link label builds on.
using TCustomLabel = TLabel;

// A one-line edit field. Every change of its text, typed or set, runs OnChange.
class TEdit : public TControl {
    Q_OBJECT
  public:
    explicit TEdit(QWidget* parent = nullptr);

    QString Text() const;
    void SetText(const QString& text);
    TFont* Font() const { return font_; }
    void SetFont(const TFont* font) { font_->Assign(font); }
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);

    TNotifyEvent OnChange;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void ApplyFont();

    QLineEdit* edit_;
    TFont* font_;
    TBorderStyle borderStyle_ = bsSingle;
};

class TProgressBar : public TControl {
    Q_OBJECT
  public:
    explicit TProgressBar(QWidget* parent = nullptr);

    int Min() const;
    void SetMin(int min);
    int Max() const;
    void SetMax(int max);
    int Position() const;
    void SetPosition(int position);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QProgressBar* bar_;
};

// A non-visual holder of pictures.
class TImageList : public QObject {
    Q_OBJECT
  public:
    explicit TImageList(QObject* owner = nullptr);

    TColorDepth ColorDepth() const { return colorDepth_; }
    void SetColorDepth(TColorDepth depth) { colorDepth_ = depth; }

  private:
    TColorDepth colorDepth_ = cdDefault;
};

// A container control that paints itself: Paint draws the whole client area (by
// default filled with Color); the bevels draw nothing.
class TCustomPanel : public TControl {
    Q_OBJECT
  public:
    explicit TCustomPanel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    TFont* Font() const { return font_; }
    void SetFont(const TFont* font) { font_->Assign(font); }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut bevel) { bevelInner_ = bevel; }
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut bevel) { bevelOuter_ = bevel; }

    TNotifyEvent OnResize;

  protected:
    virtual void Paint(QPainter& canvas);
    // Runs after every change of the size; raises OnResize.
    virtual void Resize();
    // Runs after every change of the caption.
    virtual void CaptionChanged() {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QString caption_;
    TFont* font_;
    TAlignment alignment_ = taCenter;
    TBevelCut bevelInner_ = bvNone;
    TBevelCut bevelOuter_ = bvRaised;
};

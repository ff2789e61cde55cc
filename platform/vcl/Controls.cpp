/*
 * Turns Qt's input, resize and paint events into overridable hooks and std::function events, and
 * builds picture, label, edit, progress and panel controls on that base. A mouse event enters a
 * TControl handler, which calls a hook such as MouseDown or Click; the hook's default body raises
 * the matching event if one is set. Font and picture objects report their changes through
 * OnChange, which the constructors bind so that a change remeasures, restyles or repaints the
 * control. The edit and the progress bar keep their state in a child Qt widget stretched over
 * their whole rectangle.
 */
#include "Controls.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>

namespace {

TMouseButton ToMouseButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::RightButton:
        return mbRight;
    case Qt::MiddleButton:
        return mbMiddle;
    // Extra buttons, such as back and forward, are reported as left too, but they give no Click,
    // because mouseReleaseEvent tests Qt's own button.
    default:
        return mbLeft;
    }
}

// Packs keys and held buttons into one set: Ctrl with the left button down gives ssCtrl | ssLeft,
// 0x4 | 0x8 = 0xC.
TShiftState ToShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState shift;
    shift.setFlag(ssShift, modifiers.testFlag(Qt::ShiftModifier));
    shift.setFlag(ssAlt, modifiers.testFlag(Qt::AltModifier));
    shift.setFlag(ssCtrl, modifiers.testFlag(Qt::ControlModifier));
    shift.setFlag(ssLeft, buttons.testFlag(Qt::LeftButton));
    shift.setFlag(ssRight, buttons.testFlag(Qt::RightButton));
    shift.setFlag(ssMiddle, buttons.testFlag(Qt::MiddleButton));
    return shift;
}

Qt::Alignment ToQtAlignment(TAlignment alignment) {
    switch (alignment) {
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

} // namespace

TControl::TControl(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    // A control placed on a window that already shows appears at once, as it would
    // have if it had been there before the window was shown.
    if (!isWindow() && parent != nullptr && parent->isVisible())
        show();
}

void TControl::SetBounds(int left, int top, int width, int height) {
    const QRect bounds(left, top, qMax(0, width), qMax(0, height));
    // Unchanged bounds stop here, so BoundsChanged runs only for a real move or resize. The
    // comparison uses the clamped size: a width of -5 counts as 0.
    if (bounds == geometry())
        return;
    setGeometry(bounds);
    BoundsChanged();
}

bool TControl::Visible() const {
    if (isWindow())
        return isVisible();
    // Qt also marks a child as hidden before its first show. Only together with the explicit flag
    // does that mean somebody hid it, so a new control on an unshown form counts as visible.
    return !(isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide));
}

// Every value but crHandPoint drops the control's own shape, so the parent's cursor applies, while
// Cursor() still returns the value that was set.
void TControl::SetCursor(TCursor cursor) {
    cursor_ = cursor;
    if (cursor == crHandPoint)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void TControl::SetColor(TColor color) {
    color_ = color;
    update();
}

void TControl::SetParent(QWidget* parent) {
    // Read before setParent, because Qt hides a widget when it changes parents and the answer
    // would be lost.
    const bool visible = Visible();
    setParent(parent);
    if (visible && parent != nullptr && parent->isVisible())
        show();
}

void TControl::MouseEnter() {
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TControl::MouseLeave() {
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TControl::Click() {
    if (OnClick)
        OnClick(this);
}

// Enter, leave and move events can report the same crossing twice; only a change of state passes,
// so MouseEnter and MouseLeave strictly alternate. The flag changes before the hook runs, so a
// handler that causes another report meets the new state.
void TControl::TrackPointer(bool inside) {
    if (inside == pointerInside_)
        return;
    pointerInside_ = inside;
    if (inside)
        MouseEnter();
    else
        MouseLeave();
}

void TControl::enterEvent(QEnterEvent* event) {
    event->accept();
    TrackPointer(true);
}

void TControl::leaveEvent(QEvent* event) {
    event->accept();
    TrackPointer(false);
}

void TControl::mouseMoveEvent(QMouseEvent* event) {
    // X11 delivers the leave of a held button only after its release; the pointer is
    // followed here instead, so the leave comes before the release.
    if (event->buttons() != Qt::NoButton)
        TrackPointer(rect().contains(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

namespace {

// One screen position shared by all controls, overwritten by each left press; it is (0, 0) until
// the first one.
QPoint lastLeftPress;

} // namespace

QPoint TControl::LastLeftPress() {
    return lastLeftPress;
}

void TControl::mousePressEvent(QMouseEvent* event) {
    // An accepted press stops here; an ignored one would go on to the parent control and raise its
    // events as well.
    event->accept();
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        leftPressedInside_ = true;
        // Stored before MouseDown runs, so that a drag started in that handler already reads this
        // press.
        lastLeftPress = event->globalPosition().toPoint();
    }
    // Qt counts the button just pressed among the held ones but leaves out the one just released,
    // so a plain left press carries ssLeft and its release does not.
    MouseDown(ToMouseButton(event->button()), ToShiftState(event->modifiers(), event->buttons()),
              at.x(), at.y());
}

void TControl::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && leftPressedInside_) {
        // Cleared before Click, so one press gives at most one click even if the handler runs a
        // nested event loop. MouseUp still follows on this object, so a Click handler must not
        // delete the control directly; deleteLater is the way.
        leftPressedInside_ = false;
        // In a control 80 wide and 20 high, a release at (79, 19) still clicks and one at (80, 19)
        // does not.
        if (rect().contains(at))
            Click();
    }
    MouseUp(ToMouseButton(event->button()), ToShiftState(event->modifiers(), event->buttons()),
            at.x(), at.y());
}

TImage::TImage(QWidget* parent) : TControl(parent), picture_(new TPicture(this)) {
    picture_->OnChange = [this](TObject*) { PictureChanged(); };
}

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    ApplyAutoSize();
}

void TImage::PictureChanged() {
    ApplyAutoSize();
    update();
}

void TImage::ApplyAutoSize() {
    // An empty picture keeps the present bounds instead of shrinking the control to nothing.
    if (autoSize_ && picture_->Width() > 0 && picture_->Height() > 0)
        SetBounds(x(), y(), picture_->Width(), picture_->Height());
}

void TImage::paintEvent(QPaintEvent*) {
    if (picture_->Empty())
        return;
    QPainter painter(this);
    DrawPicture(painter, QPoint(0, 0), *picture_);
}

TLabel::TLabel(QWidget* parent) : TControl(parent), font_(new TFont(this)) {
    font_->OnChange = [this](TObject*) { FontChanged(); };
}

void TLabel::SetCaption(const QString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    AdjustBounds();
    update();
}

void TLabel::SetTransparent(bool transparent) {
    transparent_ = transparent;
    update();
}

// Only repaints: the bounds stay until the next remeasuring, which then keeps the right or the
// left edge according to the new alignment.
void TLabel::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    update();
}

void TLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    AdjustBounds();
}

void TLabel::FontChanged() {
    AdjustBounds();
    update();
}

void TLabel::AdjustBounds() {
    if (!autoSize_)
        return;
    // An empty caption still measures one blank, so the label keeps a line's height.
    const QString text = caption_.isEmpty() ? QStringLiteral(" ") : caption_;
    // Measured with the same single-line and tab flags DrawCaption draws with; if they differed,
    // the text could be cut off or leave a gap.
    const QSize extent =
        QFontMetrics(font_->ToQFont()).size(Qt::TextSingleLine | Qt::TextExpandTabs, text);
    // A right-aligned label at x 100 and 50 wide whose text now needs 30 moves to 100 + 50 - 30 =
    // 120, so its right edge stays at 150.
    const int left = alignment_ == taRightJustify ? x() + width() - extent.width() : x();
    SetBounds(left, y(), extent.width(), extent.height());
}

// Sets only the pen; the caller must have put the font on the painter.
void TLabel::DrawCaption(QPainter& painter, const QRect& area, TColor color) const {
    painter.setPen(ToQColor(color));
    painter.drawText(
        area, ToQtAlignment(alignment_) | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs,
        caption_);
}

void TLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!transparent_)
        painter.fillRect(rect(), ToQColor(Color()));
    painter.setFont(font_->ToQFont());
    if (isEnabled()) {
        DrawCaption(painter, rect(), font_->Color());
        return;
    }
    // The engraved look of disabled text: a highlight one pixel down and right
    // under the shadow-coloured text.
    DrawCaption(painter, rect().translated(1, 1), clBtnHighlight);
    DrawCaption(painter, rect(), clBtnShadow);
}

TEdit::TEdit(QWidget* parent)
    : TControl(parent), edit_(new QLineEdit(this)), font_(new TFont(this)) {
    SetColor(clWindow);
    font_->OnChange = [this](TObject*) { ApplyFont(); };
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
    // The font was made before its OnChange was bound, so its initial values are applied by hand.
    ApplyFont();
}

QString TEdit::Text() const {
    return edit_->text();
}

void TEdit::SetText(const QString& text) {
    edit_->setText(text);
}

void TEdit::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
    edit_->setFrame(style != bsNone);
}

void TEdit::resizeEvent(QResizeEvent*) {
    edit_->setGeometry(rect());
}

// A QFont carries no colour, so the colour travels through the palette; changing a copy of the
// current palette keeps its other roles.
void TEdit::ApplyFont() {
    edit_->setFont(font_->ToQFont());
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Text, ToQColor(font_->Color()));
    edit_->setPalette(palette);
}

TProgressBar::TProgressBar(QWidget* parent) : TControl(parent), bar_(new QProgressBar(this)) {
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
}

int TProgressBar::Min() const {
    return bar_->minimum();
}

void TProgressBar::SetMin(int min) {
    bar_->setMinimum(min);
}

int TProgressBar::Max() const {
    return bar_->maximum();
}

void TProgressBar::SetMax(int max) {
    bar_->setMaximum(max);
}

int TProgressBar::Position() const {
    return bar_->value();
}

void TProgressBar::SetPosition(int position) {
    // QProgressBar ignores a value outside its range, so the position is clamped first: 150 in a
    // range of 0 to 100 shows a full bar instead of leaving the old value.
    bar_->setValue(qBound(bar_->minimum(), position, bar_->maximum()));
}

void TProgressBar::resizeEvent(QResizeEvent*) {
    bar_->setGeometry(rect());
}

TImageList::TImageList(QObject* owner) : QObject(owner) {}

TCustomPanel::TCustomPanel(QWidget* parent) : TControl(parent), font_(new TFont(this)) {
    font_->OnChange = [this](TObject*) { update(); };
}

void TCustomPanel::SetCaption(const QString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    // Runs after the new caption is stored, so an override reads the new text from Caption().
    CaptionChanged();
    update();
}

void TCustomPanel::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    update();
}

// The default draws neither caption nor bevel. An override replaces the fill too, and must call
// this or cover the area itself.
void TCustomPanel::Paint(QPainter& canvas) {
    canvas.fillRect(rect(), ToQColor(Color()));
}

void TCustomPanel::Resize() {
    if (OnResize)
        OnResize(this);
}

void TCustomPanel::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    Paint(canvas);
}

// Qt holds back the resize event of a hidden widget until it is shown, so OnResize can come later
// than the SetBounds call behind it.
void TCustomPanel::resizeEvent(QResizeEvent*) {
    Resize();
}

/*
 * Composes a panel off-screen in layers, first background, then picture, then caption, and copies
 * the result to the screen at once. The background is either a plain colour or the parent's own
 * painting of the covered area, rendered anew on each paint, so no copy of it can go stale.
 * Changes to the picture arrive through its change callback, which may first size the panel to the
 * picture and then repaints.
 */
#include "TransPanel.h"

#include "SkinPixels.h"

#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace {

// Empty text counts as blank, and so do control characters; a no-break space lies above U+0020 and
// does not.
bool IsBlank(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= u' '; });
}

Qt::Alignment HorizontalAlignment(TAlignment alignment) {
    switch (alignment) {
    case taLeftJustify:
        return Qt::AlignLeft;
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        break;
    }
    return Qt::AlignHCenter;
}

// The controls that their parent draws as part of its own painting: those without a window
// of their own.
bool PaintedByParent(const QWidget* control) {
    return qobject_cast<const TImage*>(control) != nullptr ||
           qobject_cast<const TLabel*>(control) != nullptr;
}

} // namespace

TCustomTransPanel::TCustomTransPanel(QWidget* AOwner)
    : TCustomPanel(AOwner), FPicture(new TPicture(this)) {
    FPicture->OnChange = [this](TObject*) { PictureChanged(); };
    SetBevelInner(bvNone);
    SetBevelOuter(bvNone);
    Repaint();
}

void TCustomTransPanel::SetPicture(const TPicture* Value) {
    FPicture->Assign(Value);
    FillBackground();
    Repaint();
}

void TCustomTransPanel::SetAutoSize(bool Value) {
    FAutoSize = Value;
    // Switching auto-size off keeps the present size, as ApplyAutoSize then returns at once.
    if (!FPicture->Empty())
        ApplyAutoSize();
}

void TCustomTransPanel::SetDrawStyle(TDrawStyle Value) {
    FDrawStyle = Value;
    FillBackground();
    Repaint();
}

void TCustomTransPanel::SetTransparent(bool Value) {
    FTransparent = Value;
    Repaint();
}

void TCustomTransPanel::PictureChanged() {
    if (!FPicture->Empty() && FAutoSize)
        ApplyAutoSize();
    FillBackground();
    Repaint();
}

void TCustomTransPanel::Resize() {
    TCustomPanel::Resize();
    Repaint();
}

void TCustomTransPanel::CaptionChanged() {
    CaptionAreaChanged(FLastCaptionRect);
    Repaint();
}

void TCustomTransPanel::ApplyAutoSize() {
    if (!FAutoSize)
        return;
    // A side that the alignment ties to the parent keeps its length. A 60 x 40 picture in a 200 x
    // 100 panel gives 200 x 40 for alTop, 60 x 100 for alLeft, 60 x 40 for alNone and no change
    // for alClient.
    int width = Width();
    int height = Height();
    if (FAlign != alTop && FAlign != alBottom && FAlign != alClient)
        width = FPicture->Width();
    if (FAlign != alLeft && FAlign != alRight && FAlign != alClient)
        height = FPicture->Height();
    SetBounds(Left(), Top(), width, height);
}

void TCustomTransPanel::Paint(QPainter& Canvas) {
    // Everything is composed off-screen and reaches the screen in one copy; the off-screen
    // image has the device's density, so that pictures and texts keep every device pixel.
    const qreal density = PaintDensity(Canvas);
    // Rounded up so that a fractional last pixel is covered: 101 units at density 1.5 need 152
    // pixels.
    QImage bitmap(qCeil(width() * density), qCeil(height() * density),
                  QImage::Format_ARGB32_Premultiplied);
    bitmap.setDevicePixelRatio(density);
    bitmap.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is drawn onto the canvas.
        QPainter painter(&bitmap);
        if (FTransparent)
            CopyParentBackground(painter);
        else
            painter.fillRect(rect(), ToQColor(Color()));
        DrawPicture(painter);
        DrawCaption(painter);
    }
    Canvas.drawImage(0, 0, bitmap);
}

void TCustomTransPanel::CopyParentBackground(QPainter& Canvas) const {
    QWidget* parent = parentWidget();
    if (parent == nullptr)
        return;
    Canvas.save();
    // From here on the canvas takes the parent's coordinates: for a panel at (30, 20), the
    // parent's point (30, 20) lands on the image's corner.
    Canvas.translate(-x(), -y());
    Canvas.setClipRect(QRect(0, 0, parent->width(), parent->height()));
    // The parent's background shows where the parent itself would fill it on screen. The
    // painted region's corner lands at the offset given, so that is the panel's own corner.
    const bool fillsBackground = parent->isWindow() || parent->autoFillBackground();
    // Neither choice of flags includes DrawChildren; with it the parent would paint this panel
    // again from within its own painting.
    parent->render(&Canvas, geometry().topLeft(), QRegion(geometry()),
                   fillsBackground ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
    for (QObject* child : parent->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        // isHidden tells only of controls hidden themselves, so siblings still count while their
        // window is not shown yet.
        if (control == nullptr || control == this || control->isHidden() ||
            !PaintedByParent(control) || !control->geometry().intersects(geometry()))
            continue;
        control->render(&Canvas, control->pos(), QRegion(), QWidget::DrawChildren);
    }
    Canvas.restore();
}

void TCustomTransPanel::DrawPicture(QPainter& Canvas) const {
    if (FPicture->Empty())
        return;
    switch (FDrawStyle) {
    case sStretch:
        ::DrawPicture(Canvas, QRectF(rect()), *FPicture);
        return;
    case sTile:
        for (const QPoint& at : TilePositions(QSize(FPicture->Width(), FPicture->Height()), size()))
            ::DrawPicture(Canvas, at, *FPicture);
        return;
    case sNormal:
        break;
    }
    ::DrawPicture(Canvas, QPoint(0, 0), *FPicture);
}

void TCustomTransPanel::DrawCaption(QPainter& Canvas) {
    if (IsBlank(Caption()))
        return;
    Canvas.setFont(Font()->ToQFont());
    Canvas.setPen(ToQColor(Font()->Color()));
    Canvas.drawText(rect(),
                    Qt::TextSingleLine | Qt::AlignVCenter | HorizontalAlignment(Alignment()),
                    Caption());
    // This is the whole client rectangle, not the text's extent. A blank caption returns earlier
    // and leaves the previous value.
    FLastCaptionRect = rect();
}

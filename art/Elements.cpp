/*
 * Draws the shapes that the setup and uninstaller pictures share: window corners and edges,
 * buttons, badges and a halo. The functions keep no state of their own; they paint through the
 * sketch's painter in 1x coordinates. ClearOutside instead writes the image's pixels directly, so
 * it belongs after the last painting. Several functions leave their pen and brush on the painter,
 * so later drawing must set its own.
 */
#include "Elements.h"

#include <QLinearGradient>
#include <QRadialGradient>

namespace {

QColor ButtonColour(ButtonState state) {
    switch (state) {
    case ButtonState::Hover:
        return Palette::BlueLight;
    case ButtonState::Down:
        return Palette::BlueDark;
    case ButtonState::Disabled:
        return Palette::Disabled;
    case ButtonState::Normal:
        break;
    }
    return Palette::Blue;
}

// Stacks six faint copies of the body. Ring 6 reaches 3 pixels past each side and starts 6 lower;
// ring 1 is 2 pixels narrower at each side and starts 1 lower. At alpha 14 apiece they add up to
// about 29 percent where all overlap, fading towards the rim.
void DrawSoftShadow(QPainter& painter, const QRectF& body, const QColor& colour) {
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int ring = 6; ring >= 1; --ring) {
        QColor shade = colour;
        shade.setAlpha(14);
        const QRectF spread = body.adjusted(-ring + 3, ring, ring - 3, ring + 1);
        painter.setBrush(shade);
        painter.drawPath(RoundedRect(spread, spread.height() / 2));
    }
    painter.restore();
}

void FillWithSheen(QPainter& painter, const QPainterPath& shape, const QColor& colour) {
    const QRectF box = shape.boundingRect();
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, colour.lighter(108));
    fill.setColorAt(1, colour.darker(104));
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(shape);
    painter.restore();
}

} // namespace

QPainterPath WindowOutline(const Sketch& sketch, qreal radius) {
    return RoundedRect(sketch.bounds(), radius);
}

QPainterPath OutlineShape(const Sketch& sketch, qreal radius) {
    return RoundedRect(sketch.bounds().adjusted(0, 0, 1, 1), radius);
}

void ClearOutside(Sketch& sketch, const QPainterPath& shape, qreal radius) {
    QImage& image = sketch.image();
    const int scale = sketch.scale();
    // A radius of 5.5 gives a reach of 7 pixels, or 14 at a scale of 2. A pixel must be near both
    // a vertical and a horizontal edge, so only the four corner squares get the costly path test.
    const int reach = (static_cast<int>(radius) + 2) * scale;
    const auto nearEdge = [reach](int at, int size) { return at < reach || at >= size - reach; };
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Integer division gives a whole 2x block one centre: x = 2 and x = 3 both test 1.5.
            // With a radius of 5.5, pixel (1, 1) lies 5.66 from the arc's centre and is cleared,
            // while (2, 1) lies 5 away and stays.
            if (nearEdge(x, image.width()) && nearEdge(y, image.height()) &&
                !shape.contains(QPointF(x / scale + 0.5, y / scale + 0.5)))
                image.setPixel(x, y, 0);
        }
    }
}

void DrawWindowEdge(Sketch& sketch, const QPainterPath& outline) {
    QPainter& painter = sketch.painter();
    painter.save();
    painter.setClipPath(outline);
    painter.setBrush(Qt::NoBrush);
    // The pen straddles the path, and the clip cuts off its outer half, so a line one pixel wide
    // remains inside the window.
    painter.setPen(QPen(QColor(0, 60, 100, 60), 2));
    painter.drawPath(outline);
    painter.restore();
}

void DrawPillButton(Sketch& sketch, ButtonState state, const QString& caption) {
    QPainter& painter = sketch.painter();
    // Pressing lowers the body and its caption together by one pixel; the shadow is left out too.
    const qreal sink = state == ButtonState::Down ? 1 : 0;
    const QRectF body(10, 8 + sink, 142, 54);
    const QColor colour = ButtonColour(state);
    if (state != ButtonState::Disabled && state != ButtonState::Down)
        DrawSoftShadow(painter, body, Palette::BlueDark);
    FillWithSheen(painter, RoundedRect(body, body.height() / 2), colour);
    sketch.text(body, Qt::AlignCenter, caption, 22, Qt::white, true);
}

void DrawPlainButton(Sketch& sketch, ButtonState state) {
    const QRectF body = sketch.bounds().adjusted(0.5, 0.5, -0.5, -0.5);
    FillWithSheen(sketch.painter(), RoundedRect(body, 5), ButtonColour(state));
}

void DrawCloseButton(Sketch& sketch, ButtonState state) {
    QPainter& painter = sketch.painter();
    if (state == ButtonState::Hover || state == ButtonState::Down) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(state == ButtonState::Hover ? QColor(0, 50, 90, 60)
                                                     : QColor(0, 40, 70, 110));
        painter.drawPath(RoundedRect(sketch.bounds().adjusted(2, 2, -2, -2), 4));
    }
    const QPointF centre = sketch.bounds().center();
    const qreal arm = 6;
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
}

void DrawTickBadge(Sketch& sketch, QPointF centre, qreal radius) {
    QPainter& painter = sketch.painter();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::Blue);
    painter.drawEllipse(centre, radius, radius);
    QPainterPath tick;
    // The tick's points and pen width are fractions of the radius, so the badge keeps its
    // proportions at every size.
    tick.moveTo(centre + QPointF(-0.45, 0.02) * radius);
    tick.lineTo(centre + QPointF(-0.12, 0.34) * radius);
    tick.lineTo(centre + QPointF(0.48, -0.30) * radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, radius * 0.16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
}

void DrawQuestionBadge(Sketch& sketch, QPointF centre, qreal radius) {
    QPainter& painter = sketch.painter();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::Blue);
    painter.drawEllipse(centre, radius, radius);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    sketch.text(box, Qt::AlignCenter, QStringLiteral("?"), static_cast<int>(radius * 1.3),
                Qt::white, true);
}

// Must be drawn before its badge, or it would tint it. Behind a badge of radius 34, a halo of 58
// shows from alpha 33 or so down to 0 at its rim.
void DrawHalo(Sketch& sketch, QPointF centre, qreal radius) {
    QRadialGradient halo(centre, radius);
    halo.setColorAt(0, QColor(0, 145, 211, 60));
    halo.setColorAt(0.7, QColor(0, 145, 211, 28));
    halo.setColorAt(1, QColor(0, 145, 211, 0));
    QPainter& painter = sketch.painter();
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(centre, radius, radius);
}

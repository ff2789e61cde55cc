/*
 * Describes the uninstaller window's pictures: the background, one picture for each of three
 * steps, and the finish button in its four states. UninstallerPictures lists them, and their
 * drawings run later, when the generator calls them. The step drawings share one set of positions,
 * so badge and text stay in place from step to step.
 */
#include "Elements.h"
#include "Pictures.h"

#include <QLinearGradient>

namespace {

// The window's outline has corner ellipses of 11 pixels, so its corners are arcs of
// radius 5.5; the picture's corners follow them.
constexpr qreal WindowRadius = 11 / 2.0;

// The tab carries the window's title label (96..521 across, 6..31 down).
const QRectF TitleTab(86, 0, 446, 38);
// In the 618 by 399 picture this leaves 16 pixels at either side, 10 below the tab and 15 at the
// bottom.
const QRectF ContentCard(16, 48, 586, 336);

// The top corners stay square against the window's upper edge, and only the lower two are rounded.
// Each curve starts 10 pixels before its corner and uses the corner itself as the control point.
QPainterPath TabShape() {
    constexpr qreal r = 10;
    QPainterPath tab;
    tab.moveTo(TitleTab.topLeft());
    tab.lineTo(TitleTab.topRight());
    tab.lineTo(TitleTab.right(), TitleTab.bottom() - r);
    tab.quadTo(TitleTab.bottomRight(), TitleTab.bottomRight() + QPointF(-r, 0));
    tab.lineTo(TitleTab.left() + r, TitleTab.bottom());
    tab.quadTo(TitleTab.bottomLeft(), TitleTab.bottomLeft() + QPointF(0, -r));
    tab.closeSubpath();
    return tab;
}

void DrawBackground(Sketch& sketch) {
    QPainter& painter = sketch.painter();
    painter.setClipPath(OutlineShape(sketch, WindowRadius));
    painter.fillRect(sketch.bounds(), QColor(241, 243, 245));
    painter.fillRect(QRectF(0, 0, sketch.bounds().width(), 3), Palette::Blue);
    QLinearGradient tabFill(TitleTab.topLeft(), TitleTab.topRight());
    // Both ends of the tab have the strip's blue, so the two join without a visible step at the
    // tab's sides.
    tabFill.setColorAt(0, Palette::Blue);
    tabFill.setColorAt(0.5, Palette::BlueLight);
    tabFill.setColorAt(1, Palette::Blue);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tabFill);
    painter.drawPath(TabShape());
    painter.setPen(QPen(QColor(224, 229, 234), 1));
    painter.setBrush(Qt::white);
    painter.drawPath(RoundedRect(ContentCard.adjusted(0.5, 0.5, -0.5, -0.5), 8));
    painter.setClipping(false);
    DrawWindowEdge(sketch, WindowOutline(sketch, WindowRadius));
    ClearOutside(sketch, OutlineShape(sketch, WindowRadius), WindowRadius);
}

void DrawSpinner(Sketch& sketch, QPointF centre, qreal radius) {
    QPainter& painter = sketch.painter();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::BluePale, radius * 0.22, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(centre, radius, radius);
    painter.setPen(QPen(Palette::Blue, radius * 0.22, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Angles count in sixteenths of a degree, with 0 at three o'clock and negative spans running
    // clockwise. The arc starts at the top and covers 250 degrees, ending 20 short of nine
    // o'clock; the pale ring shows in the remaining 110.
    painter.drawArc(ring, 90 * 16, -250 * 16);
}

// x = 230 is the middle of the 460-pixel step pictures. The halo of 58 ends at y = 136, just above
// the headline at 138.
const QPointF BadgeCentre(230, 78);
const QRectF HeadlineBox(0, 138, 460, 40);
const QRectF NoteBox(0, 180, 460, 24);

void DrawAskStep(Sketch& sketch) {
    DrawHalo(sketch, BadgeCentre, 58);
    DrawQuestionBadge(sketch, BadgeCentre, 34);
    sketch.text(HeadlineBox, Qt::AlignCenter, QString::fromUtf8("确定要卸载 Veilkeep 吗？"), 24,
                Palette::Text, true);
    sketch.text(NoteBox, Qt::AlignCenter, QString::fromUtf8("卸载后将删除 Veilkeep 的程序文件"), 14,
                Palette::TextSoft);
}

void DrawWorkingStep(Sketch& sketch) {
    DrawHalo(sketch, BadgeCentre, 58);
    // With its pen, a radius of 30 reaches 33.3 pixels, close to the 34 of the other steps'
    // badges.
    DrawSpinner(sketch, BadgeCentre, 30);
    sketch.text(HeadlineBox, Qt::AlignCenter, QString::fromUtf8("正在卸载，请稍候..."), 24,
                Palette::Text, true);
}

void DrawDoneStep(Sketch& sketch) {
    DrawHalo(sketch, BadgeCentre, 58);
    DrawTickBadge(sketch, BadgeCentre, 34);
    sketch.text(HeadlineBox, Qt::AlignCenter, QString::fromUtf8("卸载完成"), 24, Palette::Text,
                true);
    sketch.text(NoteBox, Qt::AlignCenter, QString::fromUtf8("感谢您使用 Veilkeep"), 14,
                Palette::TextSoft);
}

Picture FinishButton(const QString& name, ButtonState state) {
    return {name, 162, 80,
            [state](Sketch& sketch) { DrawPillButton(sketch, state, QString::fromUtf8("完成")); }};
}

} // namespace

// The "un_" prefix keeps these files apart from the setup's, which land in the same folder.
std::vector<Picture> UninstallerPictures() {
    return {
        {"un_bk.png", 618, 399, DrawBackground},
        {"un_step1.png", 460, 240, DrawAskStep},
        {"un_step2.png", 460, 240, DrawWorkingStep},
        {"un_step3.png", 460, 240, DrawDoneStep},
        FinishButton("un_finish_normal.png", ButtonState::Normal),
        FinishButton("un_finish_hover.png", ButtonState::Hover),
        FinishButton("un_finish_down.png", ButtonState::Down),
        FinishButton("un_finish_disabled.png", ButtonState::Disabled),
    };
}

/*
 * Describes the setup window's pictures and the product icon as Picture records and holds the code
 * that draws them. SetupPictures only builds the table; a drawing runs later, when the generator
 * calls the record's draw with a Sketch of the listed size. Drawings that depend on a button state
 * are wrapped by Button, PillButton or CheckBox, which bind the state into a lambda. Positions are
 * mostly fixed numbers chosen for the sizes in the table, so a changed size there needs the
 * matching drawing changed as well.
 */
#include "Elements.h"
#include "Pictures.h"

#include <QLinearGradient>
#include <QRadialGradient>

namespace {

// The windows' outlines round each corner with an ellipse of 11 by 11 pixels (the dialog's
// 9 by 9); the pictures' corners take those ellipses' radii, so that no form colour shows
// between a picture's corner and the outline.
constexpr qreal WindowRadius = 11 / 2.0;
constexpr qreal DialogRadius = 9 / 2.0;
constexpr qreal HeaderHeight = 40;
constexpr qreal DialogHeaderHeight = 36;

void FillLightPanel(QPainter& painter, const QRectF& area) {
    QLinearGradient fill(area.topLeft(), area.bottomLeft());
    fill.setColorAt(0, QColor(255, 255, 255));
    fill.setColorAt(1, QColor(240, 246, 250));
    painter.fillRect(area, fill);
}

// Needs the light panel painted first, since the panel would cover the band. The rings are placed
// from the band's right end, so they keep their distance from it in both the 618-pixel window and
// the 415-pixel dialog.
void FillBlueBand(QPainter& painter, const QRectF& band) {
    QLinearGradient fill(band.topLeft(), band.topRight());
    fill.setColorAt(0, Palette::Blue);
    fill.setColorAt(1, Palette::BlueLight);
    painter.fillRect(band, fill);
    // Two faint rings give the band some depth without competing with the close button.
    painter.setPen(QPen(QColor(255, 255, 255, 34), 10));
    // The rings are not clipped to the band: in the window the second one spans y 26 to 86 along
    // its centre line, while the band ends at 40. The part below is faint white on the nearly
    // white panel and hardly shows.
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(band.right() - 190, band.top() - 6), 46, 46);
    painter.drawEllipse(QPointF(band.right() - 120, band.bottom() + 16), 30, 30);
}

// The shield reaches 8 pixels to each side of the centre, 9 above it and 10 below. The size is
// fixed, so a caller that wants a larger mark scales the painter, as DrawProductIcon does.
void DrawProductMark(QPainter& painter, QPointF centre) {
    QPainterPath shield;
    shield.moveTo(centre + QPointF(0, -9));
    shield.lineTo(centre + QPointF(8, -5));
    shield.quadTo(centre + QPointF(8, 6), centre + QPointF(0, 10));
    shield.quadTo(centre + QPointF(-8, 6), centre + QPointF(-8, -5));
    shield.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(shield);
    painter.setBrush(Palette::Blue);
    painter.drawEllipse(centre + QPointF(0, 0.5), 3, 3);
}

// The product's icon for the desktop: the window's mark on a blue tile, in the rounded
// square that desktop icon themes use.
void DrawProductIcon(Sketch& sketch) {
    QPainter& painter = sketch.painter();
    const QRectF tile = sketch.bounds().adjusted(16, 16, -16, -16);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, Palette::BlueLight);
    fill.setColorAt(1, Palette::BlueDark);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(tile, tile.width() * 0.2, tile.width() * 0.2);
    // The tile is 224 pixels wide, so the scale is 224 / 28 = 8 and the 16-pixel mark becomes 128
    // wide. The transform is not undone: anything drawn after this would land in the mark's
    // coordinates, so the tile has to come first.
    painter.translate(tile.center());
    painter.scale(tile.width() / 28, tile.width() / 28);
    DrawProductMark(painter, QPointF(0, 0));
}

// Works from back to front under the rounded clip: panel, band, mark, title. The edge line comes
// next with a clip of its own. ClearOutside has to be last, because painting after it could put
// colour back into the corner pixels it emptied.
void DrawBackground(Sketch& sketch) {
    QPainter& painter = sketch.painter();
    painter.setClipPath(OutlineShape(sketch, WindowRadius));
    FillLightPanel(painter, sketch.bounds());
    FillBlueBand(painter, QRectF(0, 0, sketch.bounds().width(), HeaderHeight));
    DrawProductMark(painter, QPointF(24, HeaderHeight / 2));
    sketch.text(QRectF(40, 0, 300, HeaderHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QString::fromUtf8("Veilkeep 安装程序"), 14, Qt::white, true);
    painter.setClipping(false);
    DrawWindowEdge(sketch, WindowOutline(sketch, WindowRadius));
    ClearOutside(sketch, OutlineShape(sketch, WindowRadius), WindowRadius);
}

// Offsets are multiplied by the scale around the base point, which lies near the bottom middle:
// the cloud spans -64 to 60 across and -54 to 12 down. At a scale of 0.8 and base (70, 62) it
// covers about x 19 to 118 and y 19 to 72.
void DrawCloud(QPainter& painter, QPointF base, qreal scale, int alpha) {
    QPainterPath cloud;
    cloud.addEllipse(base + QPointF(-38, -10) * scale, 26 * scale, 20 * scale);
    cloud.addEllipse(base + QPointF(-6, -24) * scale, 34 * scale, 30 * scale);
    cloud.addEllipse(base + QPointF(32, -12) * scale, 28 * scale, 22 * scale);
    cloud.addRoundedRect(QRectF(base + QPointF(-60, -10) * scale, QSizeF(120, 22) * scale),
                         11 * scale, 11 * scale);
    // The puffs overlap. With the default odd-even rule the overlaps would turn into holes; the
    // winding rule keeps them filled, and simplified() below merges the parts so that the pen
    // draws only the outer contour.
    cloud.setFillRule(Qt::WindingFill);
    const QRectF box = cloud.boundingRect();
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, QColor(255, 255, 255, alpha));
    fill.setColorAt(1, QColor(196, 228, 246, alpha));
    painter.setPen(QPen(QColor(0, 145, 211, alpha / 4), 1));
    painter.setBrush(fill);
    painter.drawPath(cloud.simplified());
}

// Each curve uses the centre as its control point, which pulls the sides inwards and leaves four
// sharp points. For a size of 6 the middle of a side is only 1.5 pixels from the centre on each
// axis.
void DrawSparkle(QPainter& painter, QPointF centre, qreal size, int alpha) {
    QPainterPath star;
    star.moveTo(centre + QPointF(0, -size));
    star.quadTo(centre, centre + QPointF(size, 0));
    star.quadTo(centre, centre + QPointF(0, size));
    star.quadTo(centre, centre + QPointF(-size, 0));
    star.quadTo(centre, centre + QPointF(0, -size));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 145, 211, alpha));
    painter.drawPath(star);
}

void DrawCloudIllustration(Sketch& sketch) {
    QPainter& painter = sketch.painter();
    // A round glow squeezed into an oval, so it fades out evenly on every side.
    QRadialGradient glow(QPointF(0, 0), 220);
    glow.setColorAt(0, QColor(0, 145, 211, 26));
    glow.setColorAt(1, QColor(0, 145, 211, 0));
    // The squeeze turns the circle of radius 220 into an oval of 220 by 112 that covers x 10 to
    // 450 and y 6 to 230, so the glow reaches zero inside the 460 by 240 picture. Without the
    // restore, the clouds would be shifted and flattened too.
    painter.save();
    painter.translate(230, 118);
    painter.scale(1, 112.0 / 220.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(0, 0), 220, 220);
    painter.restore();
    DrawCloud(painter, QPointF(70, 62), 0.8, 200);
    DrawCloud(painter, QPointF(392, 44), 0.62, 180);
    DrawCloud(painter, QPointF(400, 196), 0.9, 150);
    DrawCloud(painter, QPointF(52, 200), 0.55, 140);
    DrawSparkle(painter, QPointF(150, 30), 6, 150);
    DrawSparkle(painter, QPointF(318, 24), 4, 120);
    DrawSparkle(painter, QPointF(440, 120), 5, 110);
    DrawSparkle(painter, QPointF(24, 128), 4, 110);
    // These dots have no outline because DrawSparkle left the painter without a pen. DrawCloud
    // sets one, so a cloud drawn just before them would give them a border.
    painter.setBrush(QColor(0, 145, 211, 70));
    painter.drawEllipse(QPointF(190, 22), 2.5, 2.5);
    painter.drawEllipse(QPointF(282, 214), 3, 3);
    painter.drawEllipse(QPointF(120, 224), 2, 2);
}

// The 17-pixel box is centred on (14, 14) in the 28-pixel picture. Its half-pixel position puts
// the 1-pixel border of the empty box on whole pixels. A ticked box is filled without a border and
// returns early; its tick runs through (9.5, 14), (13, 18) and (19, 10).
void DrawBox(Sketch& sketch, bool ticked, ButtonState state) {
    QPainter& painter = sketch.painter();
    const QRectF box(5.5, 5.5, 17, 17);
    if (ticked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(state == ButtonState::Hover  ? Palette::BlueLight
                         : state == ButtonState::Down ? Palette::BlueDark
                                                      : Palette::Blue);
        painter.drawPath(RoundedRect(box, 3));
        QPainterPath tick;
        tick.moveTo(box.left() + 4, box.center().y());
        tick.lineTo(box.left() + 7.5, box.bottom() - 4.5);
        tick.lineTo(box.right() - 3.5, box.top() + 4.5);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(tick);
        return;
    }
    painter.setPen(QPen(state == ButtonState::Normal ? QColor(170, 180, 190) : Palette::Blue, 1));
    painter.setBrush(state == ButtonState::Down ? Palette::BluePale : QColor(Qt::white));
    painter.drawPath(RoundedRect(box, 3));
}

void DrawFolderFrame(Sketch& sketch) {
    QPainter& painter = sketch.painter();
    painter.setPen(QPen(Palette::Border, 1));
    painter.setBrush(Qt::white);
    // The half-pixel inset places the border fully on the outermost pixels; on the bare bounds,
    // half of its width would fall outside the picture.
    painter.drawPath(RoundedRect(sketch.bounds().adjusted(0.5, 0.5, -0.5, -0.5), 3));
}

// Only hover and pressed get a backdrop. The hover backdrop has the same pale blue as the folder's
// fill, so there the folder stands out by its outline and dots alone.
void DrawBrowseButton(Sketch& sketch, ButtonState state) {
    QPainter& painter = sketch.painter();
    if (state == ButtonState::Hover || state == ButtonState::Down) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(state == ButtonState::Hover ? Palette::BluePale : QColor(196, 226, 244));
        painter.drawPath(RoundedRect(sketch.bounds(), 3));
    }
    const QColor ink = state == ButtonState::Disabled ? Palette::Disabled
                       : state == ButtonState::Down   ? Palette::BlueDark
                                                      : Palette::Blue;
    QPainterPath folder;
    folder.moveTo(3.5, 5.5);
    folder.lineTo(8.5, 5.5);
    folder.lineTo(10.5, 7.5);
    folder.lineTo(18.5, 7.5);
    folder.lineTo(18.5, 15.5);
    folder.lineTo(3.5, 15.5);
    folder.closeSubpath();
    painter.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(state == ButtonState::Disabled ? QColor(Qt::white) : Palette::BluePale);
    painter.drawPath(folder);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // The dots sit evenly around x = 11, the middle of both the folder (3.5 to 18.5) and the
    // 22-pixel picture.
    for (qreal x : {8.0, 11.0, 14.0})
        painter.drawEllipse(QPointF(x, 12), 1, 1);
}

void DrawProgressTrack(Sketch& sketch) {
    QPainter& painter = sketch.painter();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::Track);
    painter.drawPath(RoundedRect(sketch.bounds(), sketch.bounds().height() / 2));
}

// Has the same size and rounded ends as the track, so the two match when laid over each other. The
// highlight is a strip from y 1.5 to 4 that stops 4 pixels short of both ends; its height is fixed
// for a 10-pixel bar.
void DrawProgressFill(Sketch& sketch) {
    QPainter& painter = sketch.painter();
    const QRectF bar = sketch.bounds();
    QLinearGradient fill(bar.topLeft(), bar.topRight());
    fill.setColorAt(0, Palette::BlueLight);
    fill.setColorAt(1, Palette::Blue);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(RoundedRect(bar, bar.height() / 2));
    painter.setBrush(QColor(255, 255, 255, 50));
    painter.drawPath(RoundedRect(QRectF(4, 1.5, bar.width() - 8, 2.5), 1.2));
}

// Both lines are centred in boxes as wide as the 340-pixel picture, on a background that stays
// transparent.
void DrawWelcome(Sketch& sketch) {
    sketch.text(QRectF(0, 4, 340, 48), Qt::AlignCenter, QString::fromUtf8("欢迎安装 Veilkeep"), 32,
                Palette::Blue, true);
    sketch.text(QRectF(0, 54, 340, 26), Qt::AlignCenter,
                QString::fromUtf8("一键安装，轻松开始使用"), 15, Palette::TextSoft);
}

// The halo ends at x = 94, just before the text boxes at 98 and 100, which run to the picture's
// right edge at 350.
void DrawInstallOk(Sketch& sketch) {
    DrawHalo(sketch, QPointF(52, 45), 42);
    DrawTickBadge(sketch, QPointF(52, 45), 27);
    sketch.text(QRectF(98, 8, 252, 46), Qt::AlignLeft | Qt::AlignVCenter,
                QString::fromUtf8("安装完成"), 32, Palette::Blue, true);
    sketch.text(QRectF(100, 54, 250, 24), Qt::AlignLeft | Qt::AlignVCenter,
                QString::fromUtf8("Veilkeep 已成功安装到您的电脑"), 14, Palette::TextSoft);
}

// Follows the same order as DrawBackground, with the smaller radius. The halo spans y 52 to 148,
// so it stays clear of the 36-pixel band and the bottom edge at 168.
void DrawDialogBackground(Sketch& sketch) {
    QPainter& painter = sketch.painter();
    painter.setClipPath(OutlineShape(sketch, DialogRadius));
    FillLightPanel(painter, sketch.bounds());
    FillBlueBand(painter, QRectF(0, 0, sketch.bounds().width(), DialogHeaderHeight));
    sketch.text(QRectF(16, 0, 200, DialogHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QString::fromUtf8("提示"), 14, Qt::white, true);
    const QPointF iconCentre(82, 100);
    DrawHalo(sketch, iconCentre, 48);
    DrawQuestionBadge(sketch, iconCentre, 28);
    painter.setClipping(false);
    DrawWindowEdge(sketch, WindowOutline(sketch, DialogRadius));
    ClearOutside(sketch, OutlineShape(sketch, DialogRadius), DialogRadius);
}

// Turns a drawing that takes a state into one that takes only a Sketch, by storing the state and
// the function pointer in the lambda.
Picture Button(const QString& name, int width, int height, ButtonState state,
               void (*draw)(Sketch&, ButtonState)) {
    return {name, width, height, [state, draw](Sketch& sketch) { draw(sketch, state); }};
}

// The width of 162 is the pill's fixed 142 plus 10 on either side, room for its shadow. The
// caption is captured by value because the caller's string may be gone by the time the picture is
// drawn.
Picture PillButton(const QString& name, int height, ButtonState state, const QString& caption) {
    return {name, 162, height,
            [state, caption](Sketch& sketch) { DrawPillButton(sketch, state, caption); }};
}

Picture CheckBox(const QString& name, bool ticked, ButtonState state) {
    return {name, 28, 28, [ticked, state](Sketch& sketch) { DrawBox(sketch, ticked, state); }};
}

} // namespace

Picture ProductIcon() {
    return {"velmora-icon.png", 256, 256, DrawProductIcon};
}

// The generator writes these pictures and the uninstaller's into one folder, so a file name used
// twice would overwrite the earlier picture. Rows without a state name their drawing function
// directly.
std::vector<Picture> SetupPictures() {
    const QString install = QString::fromUtf8("一键安装");
    const QString finish = QString::fromUtf8("完成");
    return {
        {"bk.png", 618, 399, DrawBackground},
        {"cloud.png", 460, 240, DrawCloudIllustration},
        Button("close_normal.png", 40, 34, ButtonState::Normal, DrawCloseButton),
        Button("close_hover.png", 40, 34, ButtonState::Hover, DrawCloseButton),
        Button("close_down.png", 40, 34, ButtonState::Down, DrawCloseButton),
        PillButton("install_normal.png", 79, ButtonState::Normal, install),
        PillButton("install_hover.png", 80, ButtonState::Hover, install),
        PillButton("install_down.png", 80, ButtonState::Down, install),
        PillButton("install_disabled.png", 80, ButtonState::Disabled, install),
        CheckBox("check_normal.png", true, ButtonState::Normal),
        CheckBox("check_hover.png", true, ButtonState::Hover),
        CheckBox("check_down.png", true, ButtonState::Down),
        CheckBox("uncheck_normal.png", false, ButtonState::Normal),
        CheckBox("uncheck_hover.png", false, ButtonState::Hover),
        CheckBox("uncheck_down.png", false, ButtonState::Down),
        {"folder_frame.png", 445, 30, DrawFolderFrame},
        Button("browse_normal.png", 22, 20, ButtonState::Normal, DrawBrowseButton),
        Button("browse_hover.png", 22, 20, ButtonState::Hover, DrawBrowseButton),
        Button("browse_down.png", 22, 20, ButtonState::Down, DrawBrowseButton),
        Button("browse_disabled.png", 22, 20, ButtonState::Disabled, DrawBrowseButton),
        {"pb_track.png", 550, 10, DrawProgressTrack},
        {"pb_fill.png", 550, 10, DrawProgressFill},
        PillButton("finish_normal.png", 80, ButtonState::Normal, finish),
        PillButton("finish_hover.png", 80, ButtonState::Hover, finish),
        PillButton("finish_down.png", 80, ButtonState::Down, finish),
        PillButton("finish_disabled.png", 80, ButtonState::Disabled, finish),
        {"welcome.png", 340, 90, DrawWelcome},
        {"installok.png", 350, 90, DrawInstallOk},
        {"msg_bk.png", 415, 168, DrawDialogBackground},
        Button("ok_normal.png", 94, 34, ButtonState::Normal, DrawPlainButton),
        Button("ok_hover.png", 94, 34, ButtonState::Hover, DrawPlainButton),
        Button("ok_down.png", 94, 34, ButtonState::Down, DrawPlainButton),
    };
}

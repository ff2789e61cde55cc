/*
 * Draws image controls and panels into off-screen images and checks the pixels, covering
 * transparency, fill colour, picture placement, caption alignment and automatic sizing. Picture
 * wraps a generated image for the controls, Render paints a widget over a known colour, and
 * InkBounds finds where a rendering departs from a plain fill. The fixture tests use the window
 * rendered with the panel hidden as their reference, so the expected background is measured rather
 * than written down. The remaining tests build panels without a parent.
 */
#include "TransPanel.h"
#include "SkinTestPictures.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <memory>

namespace {

// The caller owns the result. The fixture hands over `.get()` of a temporary that is destroyed at
// the end of the same statement, so it relies on SetPicture keeping its own copy.
std::unique_ptr<TPicture> Picture(const QImage& image) {
    auto picture = std::make_unique<TPicture>();
    picture->SetGraphic(image);
    return picture;
}

// What the widget and its children paint over `underneath`.
QImage Render(QWidget& widget, QRgb underneath = qRgb(0, 0, 0)) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(underneath);
    // DrawChildren alone leaves out Qt's own window background, so a pixel that no paint handler
    // touches keeps the colour `underneath`.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A window that paints a pattern of its own.
class PatternWindow : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Within 200 x 120 pixels every position gets its own colour: red is the column, and the
        // row times 3 modulo 256 does not repeat within 256 rows. Background copied from the wrong
        // place therefore shows up at once.
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                painter.fillRect(x, y, 1, 1, QColor(x % 256, (y * 3) % 256, 90));
    }
};

// A window with its own pattern, a background picture over its left part and a half-transparent
// picture partly behind a transparent panel, as the setup window's pages lie over its background.
class TransparentPanelOverWindow : public testing::Test {
  protected:
    void SetUp() override {
        window.resize(200, 120);
        // The picture is 100 pixels wide, so it covers x 0 to 99 and the window's own pattern
        // shows from 100 on. The panel spans x 30 to 149 and so lies over both.
        background.SetPicture(Picture(PatternPicture(100, 120, [](int x, int y) {
                                  return qRgb(x, y * 2, (x + y) % 256);
                              })).get());
        background.SetAutoSize(true);
        // It covers x 10 to 69 and y 10 to 49, so only its lower right part lies behind the panel,
        // and its blending has to be right there too.
        cloud.SetBounds(10, 10, 60, 40);
        cloud.SetPicture(Picture(FilledPicture(60, 40, qRgba(255, 255, 255, 128))).get());
        panel.SetBounds(30, 20, 120, 70);
        panel.SetTransparent(true);
        mark.SetBounds(5, 5, 10, 10);
        mark.SetPicture(Picture(FilledPicture(10, 10, qRgb(255, 0, 255))).get());
        window.show();
    }

    // The declaration order matters: Qt stacks later children above earlier ones, which puts the
    // panel over both pictures. Destruction runs backwards, so each child is gone before its
    // parent could delete it.
    PatternWindow window;
    TImage background{&window};
    TImage cloud{&window};
    TImagePanel panel{&window};
    TImage mark{&panel};
};

TEST_F(TransparentPanelOverWindow, ShowsWhatTheParentPaintsWithItsChildrenOver) {
    panel.hide();
    const QImage without = Render(window);
    panel.show();
    const QImage with = Render(window);
    // The mark's geometry is relative to the panel: (5, 5) moved by the panel's (30, 20) gives
    // (35, 25) in the window.
    const QRect markArea = mark.geometry().translated(panel.pos());
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x) {
            const QRgb want = markArea.contains(x, y) ? qRgb(255, 0, 255) : without.pixel(x, y);
            ASSERT_EQ(with.pixel(x, y), want) << "pixel " << x << "," << y;
        }
}

TEST_F(TransparentPanelOverWindow, PanelPaintedAloneMatchesTheWindowAtItsPlace) {
    panel.hide();
    const QImage without = Render(window);
    panel.show();
    // The reference was taken without the panel and so without its child. The mark has to be
    // hidden, or its pixels would differ.
    mark.hide();
    // Only the panel is rendered here, over black, so the background must come from the panel's
    // own painting and not from widgets drawn before it.
    const QImage alone = Render(panel);
    for (int y = 0; y < panel.height(); ++y)
        for (int x = 0; x < panel.width(); ++x)
            ASSERT_EQ(alone.pixel(x, y), without.pixel(x + 30, y + 20))
                << "pixel " << x << "," << y;
}

TEST(TransPanel, OpaquePanelWithoutPictureIsFilledWithColor) {
    TImagePanel panel;
    panel.resize(20, 10);
    EXPECT_EQ(Render(panel).pixel(19, 9), ToQColor(clBtnFace).rgb()) << "start colour";
    // 13865216 is 0xD39100. The lowest byte is red, so this reads as red 0, green 145 (0x91) and
    // blue 211 (0xD3).
    panel.SetColor(13865216);
    EXPECT_EQ(Render(panel).pixel(0, 0), qRgb(0, 145, 211));
}

TEST(TransPanel, TransparentPanelWithoutParentPaintsNoBackground) {
    TImagePanel panel;
    panel.resize(20, 10);
    panel.SetTransparent(true);
    EXPECT_EQ(Render(panel, qRgb(1, 2, 3)).pixel(10, 5), qRgb(1, 2, 3));
}

TEST(TransPanel, DrawStylesPlaceThePicture) {
    // A 30 x 20 picture whose top-left pixel is red and the rest green.
    const auto picture = Picture(PatternPicture(
        30, 20, [](int x, int y) { return x == 0 && y == 0 ? qRgb(255, 0, 0) : qRgb(0, 255, 0); }));
    TImagePanel panel;
    panel.resize(100, 50);
    panel.SetColor(clWhite);
    panel.SetPicture(picture.get());

    QImage seen = Render(panel);
    EXPECT_EQ(seen.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(seen.pixel(29, 19), qRgb(0, 255, 0));
    EXPECT_EQ(seen.pixel(30, 0), qRgb(255, 255, 255)) << "normal: beside the picture is Color";

    panel.SetDrawStyle(sTile);
    seen = Render(panel);
    // Tiles of 30 x 20 start at these columns and rows in a panel of 100 x 50, and the last ones
    // are cut off at the edge.
    for (int x : {0, 30, 60, 90})
        for (int y : {0, 20, 40})
            EXPECT_EQ(seen.pixel(x, y), qRgb(255, 0, 0)) << "tile at " << x << "," << y;
    // This pixel lies at (9, 9) within the tile that starts at (90, 40).
    EXPECT_EQ(seen.pixel(99, 49), qRgb(0, 255, 0));

    panel.SetDrawStyle(sStretch);
    seen = Render(panel);
    EXPECT_EQ(seen.pixel(99, 49), qRgb(0, 255, 0));
    EXPECT_EQ(seen.pixel(30, 0), qRgb(0, 255, 0)) << "stretch: no second tile";
    // The scale is 100/30 across and 50/20 down, so the one red pixel covers about 3 x 2 pixels,
    // and (1, 1) falls inside it.
    EXPECT_EQ(seen.pixel(1, 1), qRgb(255, 0, 0)) << "the red pixel grows with the stretch";
}

// The columns and rows where the rendering differs from a plain fill.
QRect InkBounds(const QImage& image, QRgb plain) {
    // A null rectangle united with another gives the other, so the bounds start at the first
    // differing pixel. They stay null when nothing was drawn, which callers test with isNull.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != plain)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

TEST(TransPanel, CaptionOnOneLineCentredVerticallyAndAlignedByAlignment) {
    TImagePanel panel;
    panel.resize(300, 60);
    panel.SetColor(clWhite);
    panel.Font()->SetHeight(-16);
    panel.SetCaption(QStringLiteral("   "));
    EXPECT_TRUE(InkBounds(Render(panel), qRgb(255, 255, 255)).isNull()) << "blank caption";

    panel.SetCaption(QStringLiteral(" 安装 Setup "));
    struct {
        TAlignment alignment;
        int expectedCentreX;
    } cases[] = {{taLeftJustify, -1}, {taCenter, 150}, {taRightJustify, -1}};
    // The -1 entries are never compared. Left and right alignment are checked by the ink lying
    // within 20 pixels of its edge, which leaves room for the caption's outer blanks.
    for (const auto& c : cases) {
        panel.SetAlignment(c.alignment);
        const QRect ink = InkBounds(Render(panel), qRgb(255, 255, 255));
        ASSERT_FALSE(ink.isNull()) << "alignment " << c.alignment << " drew nothing";
        EXPECT_NEAR(ink.center().y(), 30, 4) << "alignment " << c.alignment;
        if (c.alignment == taLeftJustify)
            EXPECT_LT(ink.left(), 20);
        else if (c.alignment == taRightJustify)
            EXPECT_GT(ink.right(), 280);
        else
            EXPECT_NEAR(ink.center().x(), c.expectedCentreX, 4);
    }
}

struct AutoSizeCase {
    TAlign align;
    QSize expected;
};

TEST(TransPanel, AutoSizeFollowsThePictureAsAlignAllows) {
    const auto picture = Picture(FilledPicture(30, 20, qRgb(1, 1, 1)));
    // An aligned side keeps the panel's size and a free side takes the picture's: alTop keeps the
    // width of 100 and takes the height of 20, while alClient keeps both.
    const AutoSizeCase cases[] = {{alNone, {30, 20}}, {alTop, {100, 20}},  {alBottom, {100, 20}},
                                  {alLeft, {30, 50}}, {alRight, {30, 50}}, {alClient, {100, 50}}};
    for (const AutoSizeCase& c : cases) {
        TImagePanel panel;
        panel.resize(100, 50);
        panel.SetAlign(c.align);
        panel.SetAutoSize(true);
        EXPECT_EQ(panel.size(), QSize(100, 50)) << "no picture yet: no change";
        panel.SetPicture(picture.get());
        EXPECT_EQ(panel.size(), c.expected) << "align " << c.align;
    }
}

} // namespace

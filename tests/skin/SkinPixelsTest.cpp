/*
 * Checks the pixel and layout functions behind the skin controls as plain calls, without a widget:
 * blending, stretching, caption placement, fade steps, tiling, and drawing an overlay or text into
 * a frame. Most tests build small images with FilledPicture or PatternPicture, run one function
 * and compare pixels with values worked out in the test. The arithmetic is pinned exactly,
 * including truncation, limits and empty input, so a change in rounding or order fails here.
 */
#include "SkinPixels.h"
#include "SkinTestPictures.h"

#include <gtest/gtest.h>

#include <QFont>

namespace {

// Pads to eight digits, so a low alpha stays visible: qRgba(1, 2, 3, 4) gives #04010203, alpha
// first.
QString Hex(QRgb pixel) {
    return QStringLiteral("#%1").arg(pixel, 8, 16, QLatin1Char('0'));
}

// The same value goes into all four channels of each image, so one expected number covers colours
// and alpha.
struct BlendCase {
    int from;
    int to;
    int opacity;
    int expected;
};

TEST(BlendPixels, EveryChannelFollowsTheTruncatingFormula) {
    // The first case is 200 * 127 / 255 = 99 plus 100 * 128 / 255 = 50. Opacities outside 0 to 255
    // are held to the nearer limit: 300 acts as 255 and -5 as 0.
    const BlendCase cases[] = {
        {200, 100, 128, 149}, // 99 + 50
        {200, 100, 255, 100}, {200, 100, 0, 200},
        {100, 100, 128, 99}, // 49 + 50: each product is truncated on its own
        {0, 255, 4, 4},       {10, 250, 300, 250},
        {10, 250, -5, 10},
    };
    for (const BlendCase& c : cases) {
        const QImage from = FilledPicture(3, 2, qRgba(c.from, c.from, c.from, c.from));
        const QImage to = FilledPicture(3, 2, qRgba(c.to, c.to, c.to, c.to));
        // The start value has four different channels and matches no expected pixel, so a target
        // left untouched fails.
        QImage target = FilledPicture(3, 2, qRgba(1, 2, 3, 4));
        BlendPixels(from, to, c.opacity, target);
        const QRgb want = qRgba(c.expected, c.expected, c.expected, c.expected);
        EXPECT_EQ(target.pixel(2, 1), want)
            << "blend of " << c.from << " into " << c.to << " at " << c.opacity << ": got "
            << Hex(target.pixel(2, 1)).toStdString() << ", expected " << Hex(want).toStdString();
    }
}

TEST(BlendPixels, ChannelsAreBlendedApart) {
    const QImage from = FilledPicture(1, 1, qRgba(200, 0, 40, 255));
    const QImage to = FilledPicture(1, 1, qRgba(100, 255, 40, 0));
    QImage target = FilledPicture(1, 1, 0);
    // At 128 red is 99 + 50, green 0 + 128, blue 19 + 20 and alpha 127 + 0. Blue drops from 40 to
    // 39 although both images hold 40, because both products are truncated.
    BlendPixels(from, to, 128, target);
    EXPECT_EQ(target.pixel(0, 0), qRgba(149, 128, 39, 127))
        << Hex(target.pixel(0, 0)).toStdString();
}

TEST(BlendPixels, CoversOnlyTheAreaAllThreeImagesHave) {
    const QImage from = FilledPicture(4, 2, qRgba(0, 0, 0, 0));
    const QImage to = FilledPicture(2, 3, qRgba(255, 255, 255, 255));
    QImage target = FilledPicture(5, 5, qRgba(9, 9, 9, 9));
    // The common area is the smallest width, 2 from `to`, by the smallest height, 2 from `from`.
    // Target pixels beyond it must keep their old value.
    BlendPixels(from, to, 255, target);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const QRgb want = (x < 2 && y < 2) ? qRgba(255, 255, 255, 255) : qRgba(9, 9, 9, 9);
            EXPECT_EQ(target.pixel(x, y), want) << "pixel " << x << "," << y;
        }
}

TEST(BlendPixels, SkipsTheAlphaPassWhenAnImageHasNoAlphaPlane) {
    QImage from(2, 2, QImage::Format_RGB32);
    from.fill(qRgb(0, 0, 0));
    const QImage to = FilledPicture(2, 2, qRgba(255, 255, 255, 200));
    QImage target = FilledPicture(2, 2, qRgba(0, 0, 0, 17));
    // One image without alpha is enough to skip the pass: the target keeps its own 17 and does not
    // take the 200 of `to`.
    BlendPixels(from, to, 255, target);
    EXPECT_EQ(target.pixel(1, 1), qRgba(255, 255, 255, 17))
        << "colours blended, alpha kept: " << Hex(target.pixel(1, 1)).toStdString();
}

// The source column that each result column must show: first and last `edge` columns kept,
// the middle repeating column `edge`.
int ExpectedStretchColumn(int x, int width, int sourceWidth, int edge) {
    // The right end is tested first, so it wins where the two ends overlap. With width 39 and edge
    // 40 each column falls into this branch.
    if (x >= width - edge)
        return sourceWidth - (width - x);
    if (x >= edge)
        return edge;
    return x;
}

TEST(StretchColumns, KeepsBothEndsAndRepeatsTheColumnAfterTheLeftEnd) {
    const QImage source = PatternPicture(162, 4, ColumnCode);
    // 81 leaves a single middle column between the ends. At 162 the width does not change, yet
    // columns 40 to 121 still all become column 40.
    for (int width : {300, 162, 120, 81, 200}) {
        const QImage wide = StretchColumns(source, width, 40);
        ASSERT_EQ(wide.size(), QSize(width, 4));
        for (int x = 0; x < width; ++x) {
            const int column = ExpectedStretchColumn(x, width, 162, 40);
            ASSERT_EQ(wide.pixel(x, 3), ColumnCode(column, 3))
                << "width " << width << ", column " << x << " should show source column " << column
                << " (colour and alpha)";
        }
    }
}

TEST(StretchColumns, RepeatedStretchKeepsEndsAndAUniformMiddle) {
    const QImage source = PatternPicture(162, 1, ColumnCode);
    const QImage once = StretchColumns(source, 300, 40);
    // An edge of 75 on the 300-column picture takes in the 40 original columns plus 35 repeated
    // ones at each end. The result therefore equals a direct stretch from 162 to 240 with an edge
    // of 40.
    const QImage twice = StretchColumns(once, 240, 300 / 4);
    for (int x = 0; x < 240; ++x) {
        const int column = ExpectedStretchColumn(x, 240, 162, 40);
        ASSERT_EQ(twice.pixel(x, 0), ColumnCode(column, 0)) << "column " << x;
    }
}

TEST(StretchColumns, WidthsNarrowerThanTheEndsShowTheRightEnd) {
    const QImage source = PatternPicture(162, 2, ColumnCode);
    // None of these widths has room for a whole 40-column end. At 39 the result shows source
    // columns 123 to 161.
    for (int width : {39, 10, 1}) {
        const QImage narrow = StretchColumns(source, width, 40);
        ASSERT_EQ(narrow.size(), QSize(width, 2));
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(narrow.pixel(x, 1), ColumnCode(162 - width + x, 1))
                << "width " << width << ", column " << x;
    }
    EXPECT_TRUE(StretchColumns(source, 0, 40).isNull()) << "a width of 0 gives no picture";
}

TEST(StretchColumns, SourceNarrowerThanTheEdgeUsesItsOwnColumns) {
    const QImage source = PatternPicture(20, 1, ColumnCode);
    // Column 40, which would normally fill the middle, does not exist in a source of 20. Just the
    // outermost columns are pinned here.
    const QImage wide = StretchColumns(source, 100, 40);
    ASSERT_EQ(wide.width(), 100);
    EXPECT_EQ(wide.pixel(0, 0), ColumnCode(0, 0));
    EXPECT_EQ(wide.pixel(99, 0), ColumnCode(19, 0));
}

TEST(StretchColumns, PictureWithoutAlphaPlaneStaysWithoutOne) {
    QImage source(8, 1, QImage::Format_RGB32);
    source.fill(qRgb(1, 2, 3));
    const QImage wide = StretchColumns(source, 20, 2);
    EXPECT_FALSE(wide.hasAlphaChannel());
    EXPECT_EQ(wide.pixel(19, 0), qRgb(1, 2, 3));
}

struct CaptionCase {
    TTextAlign align;
    bool pressed;
    QPoint offset;
    QPoint expected;
};

TEST(CaptionPosition, FollowsTheAlignmentRules) {
    const QSize button(162, 41);
    const QSize caption(50, 14);
    // Centring gives (162 - 50) / 2 = 56 across and (41 - 14) / 2 = 13 down, with the odd half
    // dropped. Left starts at 1 and right at 162 - 1 - 50 = 111, before the offset is added. A
    // press moves the custom placement by one pixel each way and none of the others.
    const CaptionCase cases[] = {
        {TTextAlign::taCustom, false, {40, 8}, {40, 8}},
        {TTextAlign::taCustom, true, {40, 8}, {41, 9}},
        {TTextAlign::taLeft, false, {40, 8}, {41, 13 + 8}},
        {TTextAlign::taLeft, true, {40, 8}, {41, 13 + 8}},
        {TTextAlign::taCenter, false, {0, 0}, {56, 13}},
        {TTextAlign::taCenter, true, {0, 0}, {56, 13}},
        {TTextAlign::taCenter, false, {-3, 2}, {53, 15}},
        {TTextAlign::taRight, false, {0, 0}, {162 - 1 - 50, 13}},
        {TTextAlign::taRight, true, {5, -1}, {162 - 1 - 50 + 5, 12}},
    };
    for (const CaptionCase& c : cases) {
        const QPoint at = CaptionPosition(c.align, button, caption, c.offset, c.pressed);
        EXPECT_EQ(at, c.expected) << "align " << static_cast<int>(c.align) << " pressed "
                                  << c.pressed << ": got (" << at.x() << "," << at.y() << ")";
    }
    // Divisions by 2 truncate toward zero, also for a caption larger than the button.
    EXPECT_EQ(CaptionPosition(TTextAlign::taCenter, {10, 10}, {13, 15}, {0, 0}, false),
              QPoint(-1, -2));
}

TEST(FadeOpacities, StartValuesGiveSixtyFiveFramesAndThirtyThreeWhenFast) {
    std::vector<int> normal;
    // Steps 0 to 63 give 0 to 252; step 64 would give 256 and is held to 255. The end is included,
    // hence 65 values.
    for (int i = 0; i < 64; ++i)
        normal.push_back(i * 4);
    normal.push_back(255);
    EXPECT_EQ(FadeOpacities(0, 64, 4, false), normal);

    // Fast halves the end to 32 and doubles the step to 8, so the fade still reaches 255, in 33
    // values.
    std::vector<int> fast;
    for (int i = 0; i < 32; ++i)
        fast.push_back(i * 8);
    fast.push_back(255);
    EXPECT_EQ(FadeOpacities(0, 64, 4, true), fast);
}

TEST(FadeOpacities, EndBeforeStartGivesNoFrame) {
    EXPECT_TRUE(FadeOpacities(10, 9, 4, false).empty());
    // Fast halves the end but not the start. Halving both would run from 5 to 9 and give frames.
    EXPECT_TRUE(FadeOpacities(10, 19, 4, true).empty()) << "fast ends at 19 div 2 = 9";
    // Equal start and end still give one frame: 3 * 100 = 300, held to 255.
    EXPECT_EQ(FadeOpacities(3, 3, 100, false), std::vector<int>{255});
}

TEST(TilePositions, ColumnsFromTopToBottomUntilPastTheArea) {
    std::vector<QPoint> expected;
    // The column at 120 and the row at 60 already lie outside the 100 by 50 area, but they belong
    // to the result. The order counts too, since the vectors are compared entry by entry.
    for (int x : {0, 30, 60, 90, 120})
        for (int y : {0, 20, 40, 60})
            expected.emplace_back(x, y);
    EXPECT_EQ(TilePositions({30, 20}, {100, 50}), expected);
}

TEST(TilePositions, EmptyPictureGivesNoTile) {
    // A tile without width or height could never step past the area, so it has to be turned away
    // first.
    EXPECT_TRUE(TilePositions({0, 20}, {100, 50}).empty());
    EXPECT_TRUE(TilePositions({30, 0}, {100, 50}).empty());
}

TEST(DrawOverColours, MixesColoursByTheOverlayAlphaAndKeepsTheFrameAlpha) {
    QImage frame = FilledPicture(10, 10, qRgba(0, 0, 0, 77));
    const QImage overlay = PatternPicture(
        4, 4, [](int x, int) { return x < 2 ? qRgba(255, 255, 255, 255) : qRgba(255, 0, 0, 0); });
    // Placed at column 8, the 4-column overlay reaches to 11, while the frame ends at 9, so the
    // rest must be clipped.
    DrawOverColours(frame, overlay, {8, 3});
    EXPECT_EQ(frame.pixel(8, 3), qRgba(255, 255, 255, 77));
    EXPECT_EQ(frame.pixel(9, 6), qRgba(255, 255, 255, 77));
    EXPECT_EQ(frame.pixel(7, 3), qRgba(0, 0, 0, 77)) << "left of the overlay";
    EXPECT_EQ(frame.pixel(8, 7), qRgba(0, 0, 0, 77)) << "below the overlay";
}

TEST(DrawTextIntoColours, ChangesColourChannelsOnlyAndNeverTheAlphaPlane) {
    // Left half opaque white, right half fully transparent white.
    QImage frame = PatternPicture(120, 30, [](int x, int) {
        return x < 60 ? qRgba(255, 255, 255, 255) : qRgba(255, 255, 255, 0);
    });
    // QImage copies on write, so this keeps the old pixels once the frame is drawn on.
    const QImage before = frame;
    QFont font;
    // A size in pixels keeps the text independent of the screen resolution.
    font.setPixelSize(20);
    font.setBold(true);
    DrawTextIntoColours(frame, QStringLiteral("MMMMMMMMMMMM"), font, Qt::black, {2, 2});
    int inkedOpaque = 0;
    int inkedTransparent = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            ASSERT_EQ(qAlpha(frame.pixel(x, y)), qAlpha(before.pixel(x, y)))
                << "alpha changed at " << x << "," << y;
            // Telling colours apart under zero alpha needs a format that does not premultiply
            // them; otherwise they would all read as black.
            if (frame.pixel(x, y) != before.pixel(x, y))
                ++(x < 60 ? inkedOpaque : inkedTransparent);
        }
    EXPECT_GT(inkedOpaque, 50) << "the caption shows over the opaque half";
    EXPECT_GT(inkedTransparent, 50) << "colours are written under the transparent half too";
}

} // namespace

/*
 * Compares a window's mask with its background picture pixel by pixel, both in the same
 * coordinates.
 */
#include "WindowOutline.h"

#include <QImage>
#include <QList>
#include <QRegion>
#include <QWidget>

#include <gtest/gtest.h>

void ExpectPictureFillsTheOutline(const QWidget& window, const QImage& picture) {
    const QRegion outline = window.mask();
    // A window without a mask has an empty region, and the loop would then pass without looking at
    // a pixel.
    ASSERT_FALSE(outline.isEmpty());
    QList<QPoint> uncovered;
    for (const QRect& rect : outline) {
        // QRect's bottom and right are still inside, hence <=.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (picture.valid(x, y) && qAlpha(picture.pixel(x, y)) < 96)
                    uncovered.append(QPoint(x, y));
    }
    EXPECT_TRUE(uncovered.isEmpty())
        << uncovered.size() << " pixels inside the outline show the form colour, the first at "
        << uncovered.value(0).x() << "," << uncovered.value(0).y();
}

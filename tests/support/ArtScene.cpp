/*
 * Composes the expected look of a window part from the art files and compares a screenshot with
 * it. ExpectWindowShowsArt crops the shot, has ArtScene draw the same area and judges the two by
 * MeanDifference. At scale 2 it also compares with the enlarged 1x art, to tell real 2x pictures
 * from stretched ones.
 */
#include "ArtScene.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QString ArtFile(const QString& name, int scale) {
    QString file = QStringLiteral(QM_BIN_DIR "/../art/") + name;
    if (scale != 1)
        file.insert(file.lastIndexOf(u'.'), QStringLiteral("@%1x").arg(scale));
    return file;
}

} // namespace

QImage ArtScene(const QList<TArtLayer>& layers, QRect area, int scale) {
    QImage scene(area.size() * scale, QImage::Format_ARGB32_Premultiplied);
    scene.fill(Qt::transparent);
    QPainter painter(&scene);
    for (const TArtLayer& layer : layers) {
        // Read from a file named "@2x", an image says it has two pixels to a point; here
        // every pixel lands on one of the scene's.
        QImage picture(ArtFile(layer.name, scale));
        picture.setDevicePixelRatio(1);
        // With a layer at (30, 20), an area from (10, 5) and scale 2, the picture lands at (40,
        // 30). Parts outside the scene are clipped.
        painter.drawImage((layer.at - area.topLeft()) * scale, picture);
    }
    painter.end();
    return scene;
}

QImage Enlarged(const QImage& picture) {
    // The default transformation does not smooth, so each pixel becomes a 2 x 2 block.
    return picture.scaled(picture.size() * 2);
}

double MeanDifference(const QImage& a, const QImage& b) {
    // Premultiplying turns every fully transparent pixel into zero, so colour hidden under zero
    // alpha does not count.
    const QImage p = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage q = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double sum = 0;
    // The loops follow the size of `a`, so `b` must be the same size.
    for (int y = 0; y < p.height(); ++y) {
        for (int x = 0; x < p.width(); ++x) {
            const QRgb u = p.pixel(x, y);
            const QRgb v = q.pixel(x, y);
            sum += std::abs(qRed(u) - qRed(v)) + std::abs(qGreen(u) - qGreen(v)) +
                   std::abs(qBlue(u) - qBlue(v)) + std::abs(qAlpha(u) - qAlpha(v));
        }
    }
    return sum / (4.0 * p.width() * p.height());
}

void ExpectWindowShowsArt(const QImage& shot, const QList<TArtLayer>& layers, QRect area,
                          int scale) {
    const QImage seen = shot.copy(QRect(area.topLeft() * scale, area.size() * scale));
    const double offArt = MeanDifference(seen, ArtScene(layers, area, scale));
    EXPECT_LT(offArt, 1.0) << "the window's part " << area.x() << "," << area.y() << " "
                           << area.width() << "x" << area.height() << " is not the art at " << scale
                           << "x";
    if (scale != 2)
        return;
    const double offEnlarged = MeanDifference(seen, Enlarged(ArtScene(layers, area, 1)));
    // The constant matters when the match is exact: with `offArt` 0 the enlarged art must still
    // differ by more than 0.3, and with 0.5 by more than 1.8.
    EXPECT_GT(offEnlarged, 3 * offArt + 0.3)
        << "the window's part " << area.x() << "," << area.y() << " is as near the 1x art "
        << "enlarged (" << offEnlarged << ") as the 2x art (" << offArt << ")";
}

#pragma once

// Pictures the skin tests make in code.

#include <QImage>

#include <functional>

inline QImage FilledPicture(int width, int height, QRgb pixel) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(pixel);
    return image;
}

// Every pixel from a function of its position: used where a test must tell columns apart.
inline QImage PatternPicture(int width, int height, const std::function<QRgb(int, int)>& pixel) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, pixel(x, y));
    return image;
}

inline QRgb ColumnCode(int x, int y) {
    return qRgba(x % 256, x / 256, y % 256, (x * 7) % 256);
}

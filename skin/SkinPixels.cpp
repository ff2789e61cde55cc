/*
 * Does the pixel work on rows of QRgb values and computes the positions and fade steps that go
 * with it. The loops cast scan lines to QRgb, so images first pass through AsPlain32Bit. Overlays
 * and text are mixed in by MixColour, which keeps the frame's alpha; BlendPixels can also blend
 * alpha, and StretchColumns copies whole pixels. Null images end a call early, and no state is
 * kept between calls.
 */
#include "SkinPixels.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <array>

namespace {

using ByteTable = std::array<quint8, 256>;

// v * weight / 255 for every byte v, truncated: the blend then costs two look-ups per byte.
ByteTable WeightedBytes(int weight) {
    // With weight 128, byte 100 becomes 50 and the opposite table for 127 gives 49. Truncating
    // both parts can lose one level, but their sum cannot exceed 255.
    ByteTable table{};
    for (int v = 0; v < 256; ++v)
        table[v] = static_cast<quint8>(v * weight / 255);
    return table;
}

// Both formats store one unpremultiplied QRgb per pixel; a premultiplied image would give wrong
// colours in the mixing below.
bool IsPlain32Bit(const QImage& image) {
    return image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32;
}

QImage AsPlain32Bit(const QImage& image) {
    if (IsPlain32Bit(image))
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                         : QImage::Format_RGB32);
}

// Keeps the target's own alpha, so BlendAlphaPass can run afterwards or be left out.
void BlendColourPass(const QImage& from, const QImage& to, QImage& target, QSize area,
                     const ByteTable& fromPart, const ByteTable& toPart) {
    for (int y = 0; y < area.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(from.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(to.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            const int red = fromPart[qRed(a[x])] + toPart[qRed(b[x])];
            const int green = fromPart[qGreen(a[x])] + toPart[qGreen(b[x])];
            const int blue = fromPart[qBlue(a[x])] + toPart[qBlue(b[x])];
            d[x] = qRgba(red, green, blue, qAlpha(d[x]));
        }
    }
}

void BlendAlphaPass(const QImage& from, const QImage& to, QImage& target, QSize area,
                    const ByteTable& fromPart, const ByteTable& toPart) {
    for (int y = 0; y < area.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(from.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(to.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            const int alpha = fromPart[qAlpha(a[x])] + toPart[qAlpha(b[x])];
            d[x] = (d[x] & 0x00ffffffu) | (static_cast<QRgb>(alpha) << 24);
        }
    }
}

// The source column that column x of a stretched picture of width `width` takes.
int StretchSourceColumn(int x, int width, int sourceWidth, int edge) {
    // For a source 40 wide, edge 10 and width 100, columns 0 to 9 map to themselves, 10 to 89 take
    // column 10, and 90 to 99 take 30 to 39. The right edge is tested first, so it wins where the
    // two edges overlap.
    int column = x;
    if (x >= width - edge)
        column = sourceWidth - (width - x);
    else if (x >= edge)
        column = edge;
    // Keeps the index inside a source narrower than the edge, which can happen when the edge was
    // derived from another picture.
    return std::clamp(column, 0, sourceWidth - 1);
}

// Weight runs from 0, which keeps the lower colour, to 255, which takes the upper one. Mixing 200
// over 100 at weight 51 gives (100 * 204 + 200 * 51) / 255 = 120.
QRgb MixColour(QRgb under, QRgb over, int weight) {
    const auto mix = [weight](int u, int o) { return (u * (255 - weight) + o * weight) / 255; };
    return qRgba(mix(qRed(under), qRed(over)), mix(qGreen(under), qGreen(over)),
                 mix(qBlue(under), qBlue(over)), qAlpha(under));
}

} // namespace

void BlendPixels(const QImage& from, const QImage& to, int opacity, QImage& target) {
    if (from.isNull() || to.isNull() || target.isNull())
        return;
    // These share pixels with the inputs when no conversion is needed. If the target is one of the
    // inputs, writing to it detaches it, and the loops go on reading the old pixels.
    const QImage a = AsPlain32Bit(from);
    const QImage b = AsPlain32Bit(to);
    if (!IsPlain32Bit(target))
        target = AsPlain32Bit(target);
    // Images of different sizes are blended only in the top left area they have in common; the
    // rest of the target keeps its pixels.
    const QSize area(std::min({a.width(), b.width(), target.width()}),
                     std::min({a.height(), b.height(), target.height()}));
    const int weight = std::clamp(opacity, 0, 255);
    const ByteTable fromPart = WeightedBytes(255 - weight);
    const ByteTable toPart = WeightedBytes(weight);
    BlendColourPass(a, b, target, area, fromPart, toPart);
    // If one of the three has no alpha channel, the target's alpha stays as it was.
    if (a.hasAlphaChannel() && b.hasAlphaChannel() && target.hasAlphaChannel())
        BlendAlphaPass(a, b, target, area, fromPart, toPart);
}

QImage StretchColumns(const QImage& source, int width, int edge) {
    if (source.isNull() || width <= 0)
        return {};
    // The height is kept, and each result row is filled from the same row of the source.
    const QImage s = AsPlain32Bit(source);
    QImage result(width, s.height(), s.format());
    for (int y = 0; y < s.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(s.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x)
            to[x] = from[StretchSourceColumn(x, width, s.width(), edge)];
    }
    return result;
}

QPoint CaptionPosition(TTextAlign align, QSize button, QSize caption, QPoint offset, bool pressed) {
    // The offset is added to the aligned position, not used in place of it: a caption 40 by 14
    // centred in a 100 by 30 button with offset 40, 8 starts at 70, 16.
    const int middleY = (button.height() - caption.height()) / 2 + offset.y();
    switch (align) {
    case TTextAlign::taLeft:
        return {1 + offset.x(), middleY};
    case TTextAlign::taCenter:
        return {(button.width() - caption.width()) / 2 + offset.x(), middleY};
    case TTextAlign::taRight:
        return {button.width() - 1 - caption.width() + offset.x(), middleY};
    case TTextAlign::taCustom:
        break;
    }
    // Reached for taCustom, the one alignment that moves by a pixel when pressed.
    const int shift = pressed ? 1 : 0;
    return offset + QPoint(shift, shift);
}

std::vector<int> FadeOpacities(int start, int end, int param, bool fast) {
    // Fast takes half the steps at twice the gain. For 0, 64 and 4 the values run 0, 4, 8 up to
    // 256, clamped to 255; fast, they run 0, 8, 16 and end at the same value after 32 steps.
    const int last = fast ? end / 2 : end;
    const long long gain = fast ? 2LL * param : param;
    std::vector<int> opacities;
    // The 64-bit counter can step past the largest int without overflow. A start beyond the last
    // step gives an empty list.
    for (long long i = start; i <= last; ++i)
        opacities.push_back(static_cast<int>(std::clamp(i * gain, 0LL, 255LL)));
    return opacities;
}

std::vector<QPoint> TilePositions(QSize picture, QSize area) {
    std::vector<QPoint> tiles;
    // A size of zero would keep the loops below from advancing.
    if (picture.width() <= 0 || picture.height() <= 0)
        return tiles;
    // Tiles go column by column and reach past the area: a picture 10 wide over an area 25 wide
    // gives x = 0, 10, 20 and 30.
    for (int x = 0; x < picture.width() + area.width(); x += picture.width())
        for (int y = 0; y < picture.height() + area.height(); y += picture.height())
            tiles.emplace_back(x, y);
    return tiles;
}

void DrawOverColours(QImage& frame, const QImage& overlay, QPoint at) {
    if (frame.isNull() || overlay.isNull())
        return;
    if (!IsPlain32Bit(frame))
        frame = AsPlain32Bit(frame);
    const QImage over = AsPlain32Bit(overlay);
    // Clipping to the frame allows a negative or overhanging position; subtracting the position
    // below finds the matching overlay pixel.
    const QRect area = QRect(at, over.size()).intersected(frame.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* o = reinterpret_cast<const QRgb*>(over.constScanLine(y - at.y()));
        auto* d = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            d[x] = MixColour(d[x], o[x - at.x()], qAlpha(o[x - at.x()]));
    }
}

// Uses the same text flags as the drawing below, so the measured box fits the drawn text.
QSize MeasureCaption(const QString& text, const QFont& font) {
    return QFontMetrics(font).size(Qt::TextSingleLine | Qt::TextExpandTabs, text);
}

void DrawTextIntoColours(QImage& frame, const QString& text, const QFont& font, QColor colour,
                         QPoint at, int scale) {
    if (frame.isNull() || text.isEmpty())
        return;
    if (!IsPlain32Bit(frame))
        frame = AsPlain32Bit(frame);
    // The text is drawn alone first so that its coverage can weight the colour channels
    // while the frame's alpha plane stays untouched.
    QImage coverage(frame.size(), QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        QPainter painter(&coverage);
        // Scaling the painter rather than a finished image draws the glyphs at full resolution,
        // with the position still in 1x units.
        if (scale != 1)
            painter.scale(scale, scale);
        painter.setFont(font);
        // The pen colour does not reach the frame: only the coverage's alpha is read, and the ink
        // colour comes in through MixColour.
        painter.setPen(Qt::white);
        painter.drawText(QRect(at, MeasureCaption(text, font)),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs,
                         text);
    }
    // The painter has ended with its block, so the coverage is complete before its rows are read.
    const QRgb ink = colour.rgb();
    for (int y = 0; y < frame.height(); ++y) {
        const auto* c = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            if (qAlpha(c[x]) != 0)
                d[x] = MixColour(d[x], ink, qAlpha(c[x]));
    }
}

/*
 * Holds the drawing surface and the text handling behind the pictures. The constructor opens the
 * painter on a transparent image, drawings then use it, and finish() closes it, so nothing can be
 * painted afterwards. text() collects strings with missing glyphs along the way.
 */
#include "Sketch.h"

#include <QFontInfo>
#include <QFontMetrics>

namespace {

const QString FontFamily = QStringLiteral("Noto Sans CJK SC");

// Checks whole code points, so a character stored as a surrogate pair is looked up once, not as
// two halves.
bool FontDrawsAll(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    for (const char32_t character : text.toUcs4()) {
        if (!metrics.inFontUcs4(character))
            return false;
    }
    return true;
}

} // namespace

Sketch::Sketch(int width, int height, int scale)
    : m_width(width), m_height(height), m_scale(scale),
      m_image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied) {
    // A new QImage holds undefined pixels until it is filled.
    m_image.fill(Qt::transparent);
    m_painter.begin(&m_image);
    m_painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                             QPainter::SmoothPixmapTransform);
    if (scale != 1)
        m_painter.scale(scale, scale);
}

// Sizes are in 1x pixels; the painter's scale makes 14 into 28 in a 2x picture.
void Sketch::text(const QRectF& box, int alignment, const QString& text, int pixelSize,
                  const QColor& colour, bool bold) {
    const QFont font = ArtFont(pixelSize, bold);
    if (!FontDrawsAll(font, text))
        m_missingGlyphs << text;
    m_painter.save();
    m_painter.setFont(font);
    m_painter.setPen(colour);
    m_painter.drawText(box, alignment, text);
    m_painter.restore();
}

QImage Sketch::finish() {
    m_painter.end();
    return m_image.convertToFormat(QImage::Format_ARGB32);
}

QFont ArtFont(int pixelSize, bool bold) {
    QFont font(FontFamily);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

bool ArtFontIsInstalled() {
    // Qt substitutes another family silently, so the resolved name is compared.
    return QFontInfo(ArtFont(16, false)).family() == FontFamily;
}

QPainterPath RoundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

// The colours of the product's look.
namespace Palette {
inline const QColor Blue(0, 145, 211);
inline const QColor BlueLight(41, 168, 228);
inline const QColor BlueDark(0, 114, 168);
inline const QColor BluePale(226, 242, 251);
inline const QColor Text(75, 75, 75);
inline const QColor TextSoft(138, 146, 153);
inline const QColor Border(208, 215, 222);
inline const QColor Track(226, 231, 236);
inline const QColor Disabled(182, 189, 196);
} // namespace Palette

// One picture being drawn: a transparent ARGB image with an antialiasing painter, and
// the texts that the font could not draw, so the caller can refuse to save tofu. At a
// scale of 2 the image has twice the pixels each way and the painter draws the same
// picture into them: every drawing works in the 1x picture's coordinates, which bounds()
// gives.
class Sketch {
  public:
    Sketch(int width, int height, int scale = 1);

    QPainter& painter() { return m_painter; }
    QRectF bounds() const { return QRectF(0, 0, m_width, m_height); }
    int scale() const { return m_scale; }
    // The pixels, for work that no painter does.
    QImage& image() { return m_image; }

    void text(const QRectF& box, int alignment, const QString& text, int pixelSize,
              const QColor& colour, bool bold = false);

    // Ends the painting and gives the image in 8-bit RGBA with a straight alpha.
    QImage finish();

    const QStringList& missingGlyphs() const { return m_missingGlyphs; }

  private:
    int m_width;
    int m_height;
    int m_scale;
    QImage m_image;
    QPainter m_painter;
    QStringList m_missingGlyphs;
};

// The face every text of the pictures uses.
QFont ArtFont(int pixelSize, bool bold);

// Whether ArtFont resolves to the intended face rather than a fallback.
bool ArtFontIsInstalled();

QPainterPath RoundedRect(const QRectF& rect, qreal radius);

#pragma once

// Pixel work shared by the skinned controls. Every picture of the kit is a QImage in
// Format_ARGB32 (non-premultiplied): three 8-bit colour channels and a separate 8-bit
// alpha plane, so colour and alpha can be treated apart.

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

#include <vector>

// Caption placement rule of the image button.
enum class TTextAlign { taCustom = 0, taLeft = 1, taCenter = 2, taRight = 3 };

// Blends `from` into `to` with opacity 0..255 and writes the result into `target`, over the
// rows and columns that all three images have. Each channel byte becomes
// from * (255 - a) / 255 + to * a / 255, both quotients truncated. The colour channels are
// done first, the alpha plane second; the alpha pass is skipped when any of the three
// images has no alpha plane.
void BlendPixels(const QImage& from, const QImage& to, int opacity, QImage& target);

// Widens or narrows `source` to `width` columns: the first `edge` columns stay, the last
// `edge` columns of the source end the result, and every column between repeats the
// source's column `edge`. Colour and alpha are treated alike. A width of 0 or less gives a
// null image.
QImage StretchColumns(const QImage& source, int width, int edge);

// Top-left corner of a caption of size `caption` on a button of size `button`. `offset` is
// (CaptionLeft, CaptionTop); the pressed shift applies to taCustom only.
QPoint CaptionPosition(TTextAlign align, QSize button, QSize caption, QPoint offset, bool pressed);

// Opacities of the frames of a cross-fade from step `start` to step `end` gaining `param`
// per step; `fast` halves the number of steps and doubles the gain.
std::vector<int> FadeOpacities(int start, int end, int param, bool fast);

// Top-left corners of the tiles that cover an area of size `area` with a picture of size
// `picture`, column after column, each from top to bottom. Empty for an empty picture.
std::vector<QPoint> TilePositions(QSize picture, QSize area);

// Draws `overlay` at `at` into the colour channels of `frame`, weighted by the overlay's
// alpha; the frame's alpha plane is left as it is.
void DrawOverColours(QImage& frame, const QImage& overlay, QPoint at);

// Extent of `text` on one line, tabs expanded, in `font`.
QSize MeasureCaption(const QString& text, const QFont& font);

// Draws `text` on one line with its top-left corner at `at` into the colour channels of
// `frame`; anti-aliased edges blend with the frame's colours, and the frame's alpha plane is
// left as it is, so text over a fully transparent part stays invisible. A frame of `scale`
// times a button's pixels each way (a 2x graphic) gets the text laid out as on the button,
// `at` and the font in the button's units, and drawn at its own pixels.
void DrawTextIntoColours(QImage& frame, const QString& text, const QFont& font, QColor colour,
                         QPoint at, int scale = 1);

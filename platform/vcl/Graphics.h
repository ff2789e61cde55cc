#pragma once

#include <QByteArray>
#include <QColor>
#include <QFlags>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

// Colours, fonts and pictures as the forms and the control kit describe them.

class QPainter;

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A colour as the forms store it: 0x00BBGGRR, or a system colour (0xFF0000nn) that
// stands for one of the desktop's element colours.
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGray = 0x808080;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000Fu);
constexpr TColor clBtnShadow = static_cast<TColor>(0xFF000010u);
constexpr TColor clBtnHighlight = static_cast<TColor>(0xFF000014u);
constexpr TColor clWindow = static_cast<TColor>(0xFF000005u);
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008u);

// The 0x00BBGGRR value of a colour; a system colour resolves to the classic desktop
// scheme, so the windows look the same on every desktop.
TColor ColorToRGB(TColor color);
QColor ToQColor(TColor color);

enum TFontStyle { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontStyles)

constexpr std::uint8_t DEFAULT_CHARSET = 1;

// A font whose size is kept as a height in pixels at 96 pixels per inch: a negative
// height of -N is a character height of N pixels, Size is the same in points.
class TFont : public QObject {
    Q_OBJECT
  public:
    explicit TFont(QObject* owner = nullptr);

    QString Name() const { return name_; }
    void SetName(const QString& name);
    int Height() const { return height_; }
    void SetHeight(int height);
    int Size() const;
    void SetSize(int points);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    std::uint8_t Charset() const { return charset_; }
    void SetCharset(std::uint8_t charset);

    // Copies every property of the source and runs OnChange once.
    void Assign(const TFont* source);

    // The font to draw with: the family, the pixel size and the style. The forms name
    // Windows faces (Tahoma, 宋体), which Linux lacks: once the program has a text face of its
    // own (SetTextFace), that face draws every text, and the host's fonts only the characters
    // it lacks, so that no search for a stand-in runs for a text the face can draw.
    QFont ToQFont() const;

    TNotifyEvent OnChange;

  private:
    void Changed();

    QString name_ = QStringLiteral("Tahoma");
    int height_ = -11;
    TFontStyles style_;
    TColor color_ = clWindowText;
    std::uint8_t charset_ = DEFAULT_CHARSET;
};

// Names the face that TFont::ToQFont draws with in place of the forms' faces; an empty name
// goes back to the faces the forms name.
void SetTextFace(const QString& family);

// A picture: a PNG graphic held as a QImage in Format_ARGB32, whose alpha plane is
// separate from the colour channels (not premultiplied), or in Format_RGB32 when it
// has no alpha plane; or nothing. A picture read from a file keeps its PNG bytes and
// decodes them when its pixels are first asked for, so that the pictures of pages and
// looks not yet shown cost nothing when a window is made.
//
// Beside its graphic a picture may carry a 2x graphic, for screens of twice the density:
// the same drawing at exactly twice the width and height, held and decoded the same way.
// Width and Height are the 1x graphic's whatever the screen; what paints the picture picks
// the graphic that suits the device pixels it lands on (DrawPicture).
class TPicture : public QObject {
    Q_OBJECT
  public:
    explicit TPicture(QObject* owner = nullptr);

    // The graphic, or nullptr when the picture is empty (or its PNG bytes turn out to be
    // damaged past the header). Writing its pixels through this pointer runs no OnChange:
    // the writer repaints what shows the picture.
    QImage* Graphic();
    const QImage* Graphic() const;
    // The 2x graphic, or nullptr when the picture has none; written to like Graphic.
    QImage* Graphic2x();
    const QImage* Graphic2x() const;
    bool Has2x() const { return !graphic_.Empty() && !graphic2x_.Empty(); }
    bool Empty() const { return graphic_.Empty(); }
    int Width() const { return graphic_.Size().width(); }
    int Height() const { return graphic_.Size().height(); }

    // Takes a copy of the source's graphics (nothing when the source is empty or null).
    void Assign(const TPicture* source);
    // Takes a copy of the image in Format_ARGB32 (Format_RGB32 when it has no alpha
    // plane); a null image empties the picture. The picture then has no 2x graphic.
    void SetGraphic(const QImage& image);
    // Takes copies of both graphics; the second is kept only when it is exactly twice the
    // size of the first.
    void SetGraphics(const QImage& image, const QImage& image2x);
    void Clear();

    // Reads a PNG file (chosen by the ".png" extension) whose header names a size, and
    // the file beside it whose name has "@2x" before the extension ("bk@2x.png" beside
    // "bk.png") as its 2x graphic, when there is one of exactly twice the size. On failure
    // to read the first the picture is empty and the result is false.
    bool LoadFromFile(const QString& path);
    // Writes the 1x graphic as PNG; false when the picture is empty or the write fails.
    bool SaveToFile(const QString& path) const;

    TNotifyEvent OnChange;

  private:
    // One graphic: the PNG bytes not yet decoded and the size their header gives, or the
    // pixels.
    struct TGraphic {
        QByteArray encoded;
        QSize encodedSize;
        QImage image;

        bool Empty() const { return image.isNull() && encoded.isEmpty(); }
        QSize Size() const { return encoded.isEmpty() ? image.size() : encodedSize; }
        bool Read(const QString& path);
        void Decode();
        QImage* Pixels();
    };

    void DropUnmatched2x();
    void Changed();

    mutable TGraphic graphic_;
    mutable TGraphic graphic2x_;
};

// The device pixels that one unit of the painter's coordinates covers: the device pixel
// ratio of the screen or image it paints on, times the painter's own scaling.
qreal PaintDensity(const QPainter& painter);

// Draws the picture into `target`, in the painter's coordinates: from its 2x graphic where
// the painter paints more than one device pixel per unit and the picture has one, from its
// 1x graphic otherwise; smoothly scaled where the graphic's density is not the device's (a
// 2x graphic on a screen of 1.5 times the density, say). The second form draws it at its
// own size with its top-left corner at `at`.
void DrawPicture(QPainter& painter, const QRectF& target, const TPicture& picture);
void DrawPicture(QPainter& painter, QPoint at, const TPicture& picture);

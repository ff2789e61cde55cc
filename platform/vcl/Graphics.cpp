/*
 * Turns stored colours, fonts and pictures into what Qt draws with. A setter of a font or picture
 * stores its value and then runs OnChange through Changed, while the text face is one setting for
 * the whole program, read anew by each ToQFont. A picture holds PNG bytes until Pixels decodes
 * them, and LoadFromFile and SetGraphics pass the 1x and 2x graphics through DropUnmatched2x once
 * both are stored. DrawPicture measures the painter's density first and then asks for the graphic
 * that suits it, so the other one can stay undecoded.
 */
#include "Graphics.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <cmath>

namespace {

constexpr std::uint32_t systemColorFlag = 0xFF000000u;

// Each colour here has equal red, green and blue, so the byte order does not matter. An index not
// listed gives black.
TColor SystemColorToRGB(std::uint32_t index) {
    switch (index) {
    case 0x05: // window background
        return 0xFFFFFF;
    case 0x08: // window text
        return 0x000000;
    case 0x0F: // button face
        return 0xF0F0F0;
    case 0x10: // button shadow
        return 0xA0A0A0;
    case 0x14: // button highlight
        return 0xFFFFFF;
    default:
        return 0x000000;
    }
}

constexpr int pixelsPerInch = 96;
constexpr int pointsPerInch = 72;

// Rounds like the classic MulDiv: to the nearest, halves away from zero.
int MulDiv(int number, int numerator, int denominator) {
    // The product is taken in 64 bits, as two large ints could overflow before the division brings
    // the value back into range.
    const long long product = static_cast<long long>(number) * numerator;
    // Integer division cuts toward zero, so the half must carry the product's sign: -11 * 72 =
    // -792, less 48 is -840, and / 96 gives -8.
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

// A picture's pixels: Format_ARGB32, or Format_RGB32 for a graphic without an alpha plane
// (the blend looks at whether it has one), never shared with the caller's image.
QImage ToPictureFormat(const QImage& image) {
    if (image.isNull())
        return QImage();
    QImage converted = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                     : QImage::Format_RGB32);
    // convertToFormat may return an image that shares its pixels when the format already fits;
    // detach gives the picture a buffer of its own.
    converted.detach();
    return converted;
}

// The size that the header of PNG bytes gives; empty when they are no PNG.
QSize PngSize(const QByteArray& bytes) {
    // Asks the reader for the size alone, so LoadFromFile can learn it without decoding the
    // pixels.
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    return reader.canRead() ? reader.size() : QSize();
}

QString& TextFace() {
    // Made on the first call, so it is ready even when another file's static initialiser asks for
    // it.
    static QString family;
    return family;
}

} // namespace

// Runs no font's OnChange: a QFont made earlier keeps its old family until ToQFont is called
// again.
void SetTextFace(const QString& family) {
    TextFace() = family;
}

TColor ColorToRGB(TColor color) {
    const auto value = static_cast<std::uint32_t>(color);
    // The whole top byte must be set: 0xFF00000F looks up index 0x0F and gives 0xF0F0F0, while
    // 0x02123456 only loses its top byte and gives 0x123456.
    if ((value & systemColorFlag) == systemColorFlag)
        return SystemColorToRGB(value & 0xFFu);
    return static_cast<TColor>(value & 0xFFFFFFu);
}

QColor ToQColor(TColor color) {
    const auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
    // Red sits in the lowest byte, so clBlue, 0xFF0000, gives red 0, green 0 and blue 255.
    return QColor(rgb & 0xFFu, (rgb >> 8) & 0xFFu, (rgb >> 16) & 0xFFu);
}

TFont::TFont(QObject* owner) : QObject(owner) {}

void TFont::SetName(const QString& name) {
    // As in the other setters, an equal value returns early, so OnChange runs only for a real
    // change.
    if (name == name_)
        return;
    name_ = name;
    Changed();
}

void TFont::SetHeight(int height) {
    if (height == height_)
        return;
    height_ = height;
    Changed();
}

int TFont::Size() const {
    return -MulDiv(height_, pointsPerInch, pixelsPerInch);
}

// The minus makes the result a character height: 9 points is 864, plus 36 is 900, / 72 is 12, so
// the height becomes -12, which Size turns back into 9.
void TFont::SetSize(int points) {
    SetHeight(-MulDiv(points, pixelsPerInch, pointsPerInch));
}

void TFont::SetStyle(TFontStyles style) {
    if (style == style_)
        return;
    style_ = style;
    Changed();
}

void TFont::SetColor(TColor color) {
    if (color == color_)
        return;
    color_ = color;
    Changed();
}

void TFont::SetCharset(std::uint8_t charset) {
    if (charset == charset_)
        return;
    charset_ = charset;
    Changed();
}

// A null source changes nothing here, whereas TPicture::Assign empties the picture. The values are
// not compared, so OnChange runs even when both fonts were equal; the handler itself is not
// copied.
void TFont::Assign(const TFont* source) {
    if (source == nullptr || source == this)
        return;
    name_ = source->name_;
    height_ = source->height_;
    style_ = source->style_;
    color_ = source->color_;
    charset_ = source->charset_;
    Changed();
}

// Colour and charset are not part of the result, so the painting code must take the colour from
// the font itself. A height of 0 becomes 1 pixel, since Qt accepts only a pixel size above zero.
QFont TFont::ToQFont() const {
    QFont font;
    font.setFamilies({TextFace().isEmpty() ? name_ : TextFace()});
    // A positive height is the cell height; its character height is close enough
    // for the few places that could use it.
    font.setPixelSize(qMax(1, qAbs(height_)));
    font.setBold(style_.testFlag(fsBold));
    font.setItalic(style_.testFlag(fsItalic));
    font.setUnderline(style_.testFlag(fsUnderline));
    font.setStrikeOut(style_.testFlag(fsStrikeOut));
    return font;
}

void TFont::Changed() {
    // Calling an empty std::function throws, so a font without a handler is passed over.
    if (OnChange)
        OnChange(this);
}

TPicture::TPicture(QObject* owner) : QObject(owner) {}

QImage* TPicture::Graphic() {
    return graphic_.Pixels();
}

// Even this const call may decode and so change the mutable graphic. When decoding fails the
// picture turns empty, and Width and Height, until then taken from the header, become 0.
const QImage* TPicture::Graphic() const {
    return graphic_.Pixels();
}

QImage* TPicture::Graphic2x() {
    return Has2x() ? graphic2x_.Pixels() : nullptr;
}

const QImage* TPicture::Graphic2x() const {
    return Has2x() ? graphic2x_.Pixels() : nullptr;
}

void TPicture::Assign(const TPicture* source) {
    if (source == this)
        return;
    // Undecoded bytes are shared as they are: the copy decodes pixels of its own.
    graphic_ = source != nullptr ? source->graphic_ : TGraphic();
    graphic2x_ = source != nullptr ? source->graphic2x_ : TGraphic();
    // Copies the pixels now, so that writing through one picture's Graphic pointer cannot show in
    // the other; a null image stays null.
    graphic_.image = graphic_.image.copy();
    graphic2x_.image = graphic2x_.image.copy();
    Changed();
}

void TPicture::SetGraphic(const QImage& image) {
    SetGraphics(image, QImage());
}

void TPicture::SetGraphics(const QImage& image, const QImage& image2x) {
    // With no encoded bytes, Size reads the image and Decode has nothing to do.
    graphic_ = {QByteArray(), QSize(), ToPictureFormat(image)};
    graphic2x_ = {QByteArray(), QSize(), ToPictureFormat(image2x)};
    DropUnmatched2x();
    Changed();
}

void TPicture::Clear() {
    graphic_ = TGraphic();
    graphic2x_ = TGraphic();
    Changed();
}

// OnChange runs on failure too, as the old graphics are gone by then. True means that the header
// was readable; the pixels are still undecoded.
bool TPicture::LoadFromFile(const QString& path) {
    graphic_ = TGraphic();
    graphic2x_ = TGraphic();
    const QFileInfo file(path);
    if (file.suffix().compare(QStringLiteral("png"), Qt::CaseInsensitive) == 0 &&
        graphic_.Read(path)) {
        const QString name2x = file.completeBaseName() + QStringLiteral("@2x.") + file.suffix();
        graphic2x_.Read(file.dir().filePath(name2x));
        DropUnmatched2x();
    }
    Changed();
    return !graphic_.Empty();
}

// Encodes the current pixels anew, decoding them first if need be, so changes made through Graphic
// are saved. The format is PNG whatever extension the path has.
bool TPicture::SaveToFile(const QString& path) const {
    const QImage* graphic = Graphic();
    if (graphic == nullptr)
        return false;
    QImageWriter writer(path, "png");
    return writer.write(*graphic);
}

void TPicture::DropUnmatched2x() {
    // Sizes may come from headers, so this decodes nothing. A 24x24 graphic keeps a 48x48 partner
    // and loses a 48x47 one; with an empty 1x graphic any 2x pixels go.
    if (graphic2x_.Size() != graphic_.Size() * 2)
        graphic2x_ = TGraphic();
}

void TPicture::Changed() {
    if (OnChange)
        OnChange(this);
}

// Expects a freshly reset graphic: a failed open leaves the old bytes in place, and the image is
// never touched.
bool TPicture::TGraphic::Read(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        encoded = file.readAll();
    encodedSize = PngSize(encoded);
    // A missing file and one that is no PNG end alike, with no bytes kept.
    if (encodedSize.isEmpty())
        encoded.clear();
    return !encoded.isEmpty();
}

void TPicture::TGraphic::Decode() {
    if (encoded.isEmpty())
        return;
    QBuffer buffer;
    buffer.setData(encoded);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    image = ToPictureFormat(reader.read());
    // Cleared even when decoding failed, so it is not tried again and Size changes over to the
    // image.
    encoded.clear();
}

QImage* TPicture::TGraphic::Pixels() {
    Decode();
    return image.isNull() ? nullptr : &image;
}

qreal PaintDensity(const QPainter& painter) {
    const QTransform transform = painter.deviceTransform();
    // The length of a horizontal unit step on the device, which also holds under rotation: at a
    // quarter turn and scale 2, m11 is 0 and m12 is 2 or -2, giving 2.
    return std::hypot(transform.m11(), transform.m12());
}

void DrawPicture(QPainter& painter, const QRectF& target, const TPicture& picture) {
    const qreal density = PaintDensity(painter);
    const QImage* graphic = density > 1 ? picture.Graphic2x() : nullptr;
    const qreal graphicDensity = graphic != nullptr ? 2 : 1;
    if (graphic == nullptr)
        graphic = picture.Graphic();
    if (graphic == nullptr)
        return;
    // At density 1.5 the 2x graphic shrinks to 0.75 of its size, so it takes the smooth path
    // below; at 1 or 2 with the matching graphic no smoothing is asked for.
    if (qFuzzyCompare(density, graphicDensity)) {
        painter.drawImage(target, *graphic);
        return;
    }
    // Keeps the smoothing hint from staying on in the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, *graphic);
    painter.restore();
}

void DrawPicture(QPainter& painter, QPoint at, const TPicture& picture) {
    // The size is the 1x graphic's, so a 48x48 2x graphic of a 24x24 picture still fills 24x24
    // units.
    DrawPicture(painter, QRectF(at, QSizeF(picture.Width(), picture.Height())), picture);
}

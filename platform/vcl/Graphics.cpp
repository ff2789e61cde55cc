#include "Graphics.h"

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

namespace {

constexpr std::uint32_t systemColorFlag = 0xFF000000u;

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
    const long long product = static_cast<long long>(number) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

} // namespace

TColor ColorToRGB(TColor color) {
    const auto value = static_cast<std::uint32_t>(color);
    if ((value & systemColorFlag) == systemColorFlag)
        return SystemColorToRGB(value & 0xFFu);
    return static_cast<TColor>(value & 0xFFFFFFu);
}

QColor ToQColor(TColor color) {
    const auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
    return QColor(rgb & 0xFFu, (rgb >> 8) & 0xFFu, (rgb >> 16) & 0xFFu);
}

TFont::TFont(QObject* owner) : QObject(owner) {}

void TFont::SetName(const QString& name) {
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

QFont TFont::ToQFont() const {
    QFont font(name_);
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
    if (OnChange)
        OnChange(this);
}

TPicture::TPicture(QObject* owner) : QObject(owner) {}

void TPicture::Assign(const TPicture* source) {
    if (source == this)
        return;
    image_ = source != nullptr ? source->image_.copy() : QImage();
    Changed();
}

void TPicture::SetGraphic(const QImage& image) {
    // A picture without an alpha plane keeps none: the blend looks at whether it has one.
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    image_ = image.isNull() ? QImage() : image.convertToFormat(format);
    image_.detach();
    Changed();
}

void TPicture::Clear() {
    image_ = QImage();
    Changed();
}

bool TPicture::LoadFromFile(const QString& path) {
    QImage loaded;
    if (QFileInfo(path).suffix().compare(QStringLiteral("png"), Qt::CaseInsensitive) == 0) {
        QImageReader reader(path, "png");
        reader.setDecideFormatFromContent(false);
        loaded = reader.read();
    }
    SetGraphic(loaded);
    return !loaded.isNull();
}

bool TPicture::SaveToFile(const QString& path) const {
    if (image_.isNull())
        return false;
    QImageWriter writer(path, "png");
    return writer.write(image_);
}

void TPicture::Changed() {
    if (OnChange)
        OnChange(this);
}

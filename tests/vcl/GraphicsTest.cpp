/*
 * Checks colours, fonts and pictures against fixed values and against PNG files written to
 * temporary directories. Picture tests save small known images, load them through TPicture and
 * compare exact pixels, which shows that colour and alpha survive loading, copying and saving. A
 * load takes in the file's bytes and size at once, while the pixels are decoded when Graphic()
 * asks for them, so the order of the checks matters in the tests on size and damage. A file with
 * @2x in its name beside the picture can supply a second graphic of twice the size.
 */
#include "Graphics.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ColorCase {
    TColor color;
    int red, green, blue;
};

TEST(TColorTest, ConvertsBgrValuesAndSystemColoursToRgb) {
    // A TColor holds blue in its high byte, then green, then red: 13865216 = 211 * 65536 + 145 *
    // 256 + 0, hence red 0, green 145, blue 211. The system colours are expected as fixed values,
    // whatever the desktop's theme.
    const ColorCase cases[] = {
        {13865216, 0, 145, 211}, {4934475, 75, 75, 75},      {clRed, 255, 0, 0},
        {clBlue, 0, 0, 255},     {clGray, 128, 128, 128},    {clWhite, 255, 255, 255},
        {clBlack, 0, 0, 0},      {clBtnFace, 240, 240, 240}, {clWindowText, 0, 0, 0},
    };
    for (const ColorCase& c : cases) {
        const QColor color = ToQColor(c.color);
        EXPECT_EQ(QColor(c.red, c.green, c.blue), color)
            << "TColor " << c.color << " gave " << color.name().toStdString();
    }
}

struct FontSizeCase {
    int height;
    int pixelSize;
    int points;
};

TEST(TFontTest, NegativeHeightIsThePixelSizeAndSizeIsItsPoints) {
    // Points are pixels * 72 / 96, rounded to the nearest whole: 11 gives 8.25 and so 8, 14 gives
    // 10.5 and so 11, 17 gives 12.75 and so 13.
    const FontSizeCase cases[] = {
        {-11, 11, 8}, {-12, 12, 9}, {-14, 14, 11}, {-17, 17, 13}, {-21, 21, 16}};
    for (const FontSizeCase& c : cases) {
        TFont font;
        font.SetHeight(c.height);
        EXPECT_EQ(c.pixelSize, font.ToQFont().pixelSize()) << "height " << c.height;
        EXPECT_EQ(c.points, font.Size()) << "height " << c.height;
    }
    TFont font;
    // The way back: 8 * 96 / 72 = 10.67, rounded to 11 and stored as a negative height.
    font.SetSize(8);
    EXPECT_EQ(-11, font.Height()) << "8 points at 96 pixels per inch";
}

TEST(TFontTest, StyleReachesTheQFontAndEveryChangeNotifies) {
    TFont font;
    int changes = 0;
    font.OnChange = [&](TObject* sender) {
        EXPECT_EQ(&font, sender);
        ++changes;
    };
    // Both style flags go in with one call and count as one change; the first SetColor is the
    // second.
    font.SetStyle(fsBold | fsUnderline);
    font.SetColor(clWhite);
    font.SetColor(clWhite);
    EXPECT_EQ(2, changes) << "setting the same colour again is no change";

    const QFont qfont = font.ToQFont();
    EXPECT_TRUE(qfont.bold());
    EXPECT_TRUE(qfont.underline());
    EXPECT_FALSE(qfont.italic());

    TFont copy;
    copy.Assign(&font);
    EXPECT_EQ(font.Style(), copy.Style());
    EXPECT_EQ(clWhite, copy.Color());
    // Neither font was given a name, so this is the default face.
    EXPECT_EQ(QStringLiteral("Tahoma"), copy.Name());
}

// The pixels are chosen to expose premultiplied storage. Red 10 at alpha 40 would be stored as 10
// * 40 / 255, about 2, and come back as about 13, and the colour of the second pixel, at alpha 0,
// would be lost altogether.
QImage TwoPixelImage() {
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(10, 20, 30, 40));
    image.setPixel(1, 0, qRgba(200, 100, 50, 0));
    return image;
}

TEST(TPictureTest, LoadedPngKeepsColourChannelsSeparateFromAlpha) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("two.png"));
    ASSERT_TRUE(TwoPixelImage().save(path, "PNG"));

    TPicture picture;
    ASSERT_TRUE(picture.LoadFromFile(path));
    ASSERT_NE(nullptr, picture.Graphic());
    EXPECT_EQ(QImage::Format_ARGB32, picture.Graphic()->format());
    EXPECT_EQ(2, picture.Width());
    EXPECT_EQ(1, picture.Height());
    const QRgb translucent = picture.Graphic()->pixel(0, 0);
    const QRgb clear = picture.Graphic()->pixel(1, 0);
    EXPECT_EQ(qRgba(10, 20, 30, 40), translucent)
        << "seen " << qRed(translucent) << "," << qGreen(translucent) << "," << qBlue(translucent)
        << "," << qAlpha(translucent);
    EXPECT_EQ(qRgba(200, 100, 50, 0), clear) << "colour under alpha 0 is kept";
}

TEST(TPictureTest, LoadFailureLeavesThePictureEmpty) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("ok.PNG"));
    const QString otherExtension = dir.filePath(QStringLiteral("ok.bmp"));
    const QString notPng = dir.filePath(QStringLiteral("text.png"));
    ASSERT_TRUE(TwoPixelImage().save(png, "PNG"));
    // Valid PNG bytes under another extension, so this load has to fail on the name alone;
    // text.png is the opposite, the right name with the wrong bytes.
    ASSERT_TRUE(QFile::copy(png, otherExtension));
    QFile text(notPng);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    TPicture picture;
    EXPECT_TRUE(picture.LoadFromFile(png)) << "the extension is matched in any case";
    int changes = 0;
    // Installed after the successful load, so that one is not counted. Three rounds of one
    // SetGraphic and one failed load make 6.
    picture.OnChange = [&](TObject*) { ++changes; };
    for (const QString& path : {otherExtension, notPng, dir.filePath(QStringLiteral("no.png"))}) {
        // Fills the picture first, so that Empty() below shows the failed load cleared it.
        picture.SetGraphic(TwoPixelImage());
        EXPECT_FALSE(picture.LoadFromFile(path)) << path.toStdString();
        EXPECT_TRUE(picture.Empty()) << path.toStdString();
        EXPECT_EQ(nullptr, picture.Graphic());
    }
    EXPECT_EQ(6, changes) << "each SetGraphic and each failed load notifies";
}

TEST(TPictureTest, AssignCopiesAndSaveWritesThePng) {
    TPicture source;
    source.SetGraphic(TwoPixelImage());
    TPicture copy;
    int changes = 0;
    copy.OnChange = [&](TObject* sender) {
        EXPECT_EQ(&copy, sender);
        ++changes;
    };
    copy.Assign(&source);
    EXPECT_EQ(1, changes);
    // Writes through the pointer into the source's own image, a change the copy would show if the
    // two shared pixels.
    source.Graphic()->setPixel(0, 0, qRgba(1, 2, 3, 4));
    EXPECT_EQ(qRgba(10, 20, 30, 40), copy.Graphic()->pixel(0, 0))
        << "the copy shares no pixels with its source";

    QImage external = TwoPixelImage();
    copy.SetGraphic(external);
    // QImage copies share their data until one is written to; setPixel detaches this one, so the
    // picture keeps the old pixel.
    external.setPixel(0, 0, qRgba(9, 9, 9, 9));
    EXPECT_EQ(qRgba(10, 20, 30, 40), copy.Graphic()->pixel(0, 0));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("saved.png"));
    ASSERT_TRUE(copy.SaveToFile(path));
    TPicture reloaded;
    ASSERT_TRUE(reloaded.LoadFromFile(path));
    // PNG is lossless, so whole images can be compared exactly, including the colour under alpha
    // 0.
    EXPECT_EQ(*copy.Graphic(), *reloaded.Graphic());

    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
    EXPECT_FALSE(copy.SaveToFile(path)) << "an empty picture writes nothing";
}

TEST(TPictureTest, LoadedPngIsSizedAtOnceAndEachCopyDecodesPixelsOfItsOwn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("two.png"));
    ASSERT_TRUE(TwoPixelImage().save(path, "PNG"));
    TPicture source;
    ASSERT_TRUE(source.LoadFromFile(path));
    // Nothing has been decoded yet, so from here on the pixels can only come from the bytes held
    // in memory.
    ASSERT_TRUE(QFile::remove(path));
    TPicture copy;
    copy.Assign(&source);
    EXPECT_EQ(QSize(2, 1), QSize(copy.Width(), copy.Height())) << "sized before any decoding";
    EXPECT_FALSE(copy.Empty());

    // Decodes and changes the source first. The copy was assigned before that and still has to
    // decode the original pixel.
    source.Graphic()->setPixel(0, 0, qRgba(1, 2, 3, 4));
    ASSERT_NE(nullptr, copy.Graphic()) << "decoded from the bytes read at load";
    EXPECT_EQ(qRgba(10, 20, 30, 40), copy.Graphic()->pixel(0, 0))
        << "the copy shares no pixels with its source";
}

TEST(TPictureTest, PngDamagedPastItsHeaderLoadsButHoldsNoPixels) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("cut.png"));
    QBuffer png;
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    ASSERT_TRUE(TwoPixelImage().save(&png, "PNG"));
    // The end marker chunk is 12 bytes: length, type and checksum without data. Cutting 20
    // therefore also takes the 4-byte checksum of the image data chunk and the last 4 bytes of its
    // data.
    QFile cut(path);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // The image data loses its end (and the end marker): the chunks before it stay whole.
    cut.write(png.data().chopped(20));
    cut.close();

    TPicture picture;
    EXPECT_TRUE(picture.LoadFromFile(path)) << "the header names a size";
    // Asked before Graphic(), while the size still comes from the header. Graphic() then tries to
    // decode and fails, which leaves the picture empty and its width 0.
    EXPECT_EQ(2, picture.Width());
    EXPECT_EQ(nullptr, picture.Graphic());
    EXPECT_TRUE(picture.Empty()) << "empty once the pixels turn out unreadable";
    EXPECT_EQ(0, picture.Width());
}

// What lies beside a picture file "two.png" as "two@2x.png", and whether the picture takes
// it as its 2x graphic.
struct BesideCase {
    const char* name;
    QByteArray beside; // the file's bytes; none: no file
    bool taken;
};

// The returned QByteArray shares the buffer's bytes by reference count, so they outlive the local
// QBuffer.
QByteArray PngOf(const QImage& image) {
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    image.save(&png, "PNG");
    return png.data();
}

// Measures 4 by 2, twice TwoPixelImage each way. The last corner differs from the fill, so reading
// (3, 1) shows that this image arrived at its full size.
QImage FourPixelImage() {
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(qRgba(1, 2, 3, 200));
    image.setPixel(3, 1, qRgba(200, 100, 50, 255));
    return image;
}

class TPicture2xTest : public testing::TestWithParam<BesideCase> {};

TEST_P(TPicture2xTest, AFileBesideNamed2xOfTwiceTheSizeIsThe2xGraphic) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("two.png"));
    ASSERT_TRUE(TwoPixelImage().save(path, "PNG"));
    // A null array, not merely an empty one, means that no file is written.
    if (!GetParam().beside.isNull()) {
        // Lives only in this block: its destructor flushes and closes the file before LoadFromFile
        // looks for it.
        QFile beside(dir.filePath(QStringLiteral("two@2x.png")));
        ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
        beside.write(GetParam().beside);
    }
    TPicture picture;
    ASSERT_TRUE(picture.LoadFromFile(path));
    EXPECT_EQ(QSize(2, 1), QSize(picture.Width(), picture.Height())) << "the 1x size, always";
    EXPECT_EQ(picture.Has2x(), GetParam().taken);
    EXPECT_EQ(picture.Graphic2x() != nullptr, GetParam().taken);
    // Graphic2x() is null for these rows, and the checks below dereference it.
    if (!GetParam().taken)
        return;
    EXPECT_EQ(picture.Graphic2x()->pixel(3, 1), qRgba(200, 100, 50, 255));
    EXPECT_EQ(picture.Graphic2x()->format(), QImage::Format_ARGB32);
    TPicture copy;
    copy.Assign(&picture);
    ASSERT_TRUE(copy.Has2x()) << "a copy carries the 2x graphic";
    picture.Graphic2x()->setPixel(0, 0, qRgba(9, 9, 9, 9));
    EXPECT_EQ(copy.Graphic2x()->pixel(0, 0), qRgba(1, 2, 3, 200)) << "and pixels of its own";
    copy.SetGraphic(TwoPixelImage());
    EXPECT_FALSE(copy.Has2x()) << "a new 1x graphic alone has no 2x graphic";
}

// Only 4 by 2 beside 2 by 1 is taken; 3 by 2 is wrong in its width alone. The row names become
// part of the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Beside, TPicture2xTest,
    testing::Values(BesideCase{"TwiceTheSize", PngOf(FourPixelImage()), true},
                    BesideCase{"AnotherSize", PngOf(FourPixelImage().copy(0, 0, 3, 2)), false},
                    BesideCase{"TheSameSize", PngOf(TwoPixelImage()), false},
                    BesideCase{"NotAPng", QByteArray("not a picture"), false},
                    BesideCase{"None", QByteArray(), false}),
    [](const testing::TestParamInfo<BesideCase>& row) { return std::string(row.param.name); });

TEST(TFontTest, TheTextFaceDrawsInPlaceOfTheFaceTheFormsName) {
    TFont font;
    font.SetName(QStringLiteral("宋体"));
    // The face is not tied to one font: ToQFont() looks it up when called, so a font built and
    // named earlier changes as well.
    SetTextFace(QStringLiteral("Carried"));
    EXPECT_EQ(QStringList{QStringLiteral("Carried")}, font.ToQFont().families());
    EXPECT_EQ(QStringLiteral("宋体"), font.Name()) << "the form's name is kept";
    // Puts the shared setting back, so that later tests get their fonts' own names from ToQFont().
    SetTextFace(QString());
    EXPECT_EQ(QStringList{QStringLiteral("宋体")}, font.ToQFont().families());
}

} // namespace

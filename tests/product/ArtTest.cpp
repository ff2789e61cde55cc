// The pictures of both windows: each one exists with its exact size as an 8-bit RGBA
// PNG, is not blank, and the windows' backgrounds leave their rounded corners clear; each
// also exists at 2x, twice the size, showing the same drawing, its corners cleared as the
// window's outline shows them on a screen of twice the density.

#include "ArtScene.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

struct PictureCase {
    const char* name;
    int width;
    int height;
};

const PictureCase Pictures[] = {
    {"bk.png", 618, 399},
    {"cloud.png", 460, 240},
    {"close_normal.png", 40, 34},
    {"close_hover.png", 40, 34},
    {"close_down.png", 40, 34},
    {"install_normal.png", 162, 79},
    {"install_hover.png", 162, 80},
    {"install_down.png", 162, 80},
    {"install_disabled.png", 162, 80},
    {"check_normal.png", 28, 28},
    {"check_hover.png", 28, 28},
    {"check_down.png", 28, 28},
    {"uncheck_normal.png", 28, 28},
    {"uncheck_hover.png", 28, 28},
    {"uncheck_down.png", 28, 28},
    {"folder_frame.png", 445, 30},
    {"browse_normal.png", 22, 20},
    {"browse_hover.png", 22, 20},
    {"browse_down.png", 22, 20},
    {"browse_disabled.png", 22, 20},
    {"pb_track.png", 550, 10},
    {"pb_fill.png", 550, 10},
    {"finish_normal.png", 162, 80},
    {"finish_hover.png", 162, 80},
    {"finish_down.png", 162, 80},
    {"finish_disabled.png", 162, 80},
    {"welcome.png", 340, 90},
    {"installok.png", 350, 90},
    {"msg_bk.png", 415, 168},
    {"ok_normal.png", 94, 34},
    {"ok_hover.png", 94, 34},
    {"ok_down.png", 94, 34},
    {"un_bk.png", 618, 399},
    {"un_step1.png", 460, 240},
    {"un_step2.png", 460, 240},
    {"un_step3.png", 460, 240},
    {"un_finish_normal.png", 162, 80},
    {"un_finish_hover.png", 162, 80},
    {"un_finish_down.png", 162, 80},
    {"un_finish_disabled.png", 162, 80},
};

QString ArtPath(const char* name) {
    return QDir(QStringLiteral(QM_ART_DIR)).filePath(QString::fromLatin1(name));
}

// "bk.png" at 2x is "bk@2x.png".
QString ArtPath2x(const char* name) {
    return ArtPath(name).replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
}

// The PNG header chunk, read from the file's own bytes.
struct PngHeader {
    quint32 width = 0;
    quint32 height = 0;
    int bitDepth = -1;
    int colourType = -1;
};

bool ReadPngHeader(const QString& path, PngHeader& header) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(29);
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (start.size() < 29 || !start.startsWith(QByteArray(signature, 8)) ||
        start.mid(12, 4) != "IHDR")
        return false;
    header.width = qFromBigEndian<quint32>(start.constData() + 16);
    header.height = qFromBigEndian<quint32>(start.constData() + 20);
    header.bitDepth = static_cast<unsigned char>(start[24]);
    header.colourType = static_cast<unsigned char>(start[25]);
    return true;
}

bool HasVisiblePixel(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

void ExpectRgbaPngOfSize(const QString& path, int width, int height) {
    SCOPED_TRACE(path.toStdString());
    PngHeader header;
    ASSERT_TRUE(ReadPngHeader(path, header)) << "missing or not a PNG";
    EXPECT_EQ(header.width, static_cast<quint32>(width));
    EXPECT_EQ(header.height, static_cast<quint32>(height));
    EXPECT_EQ(header.bitDepth, 8);
    EXPECT_EQ(header.colourType, 6) << "expected colour type 6 (RGBA)";
    EXPECT_TRUE(HasVisiblePixel(QImage(path))) << "the picture is blank";
}

class EveryPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(EveryPicture, IsAnRgbaPngOfItsExactSizeAtBothDensities) {
    ExpectRgbaPngOfSize(ArtPath(GetParam().name), GetParam().width, GetParam().height);
    ExpectRgbaPngOfSize(ArtPath2x(GetParam().name), 2 * GetParam().width, 2 * GetParam().height);
}

// Shrunk to half its size, the 2x picture gives back the 1x one but for the finer edges of
// what was drawn anew (a picture drawn elsewhere in it, or another drawing, differs by far
// more).
TEST_P(EveryPicture, At2xShowsTheSameDrawing) {
    const QImage picture(ArtPath(GetParam().name));
    const QImage picture2x(ArtPath2x(GetParam().name));
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(picture2x.size(), picture.size() * 2);
    const QImage shrunk =
        picture2x.convertToFormat(QImage::Format_ARGB32_Premultiplied)
            .scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(MeanDifference(shrunk, picture), 3.0);
}

INSTANTIATE_TEST_SUITE_P(ArtTest, EveryPicture, testing::ValuesIn(Pictures),
                         [](const testing::TestParamInfo<PictureCase>& row) {
                             return QString::fromLatin1(row.param.name).chopped(4).toStdString();
                         });

TEST(ArtTest, WindowBackgroundsHaveClearCornersAndAnOpaqueBody) {
    for (const char* name : {"bk.png", "msg_bk.png", "un_bk.png"}) {
        for (const QString& path : {ArtPath(name), ArtPath2x(name)}) {
            SCOPED_TRACE(path.toStdString());
            const QImage image(path);
            ASSERT_FALSE(image.isNull());
            const int right = image.width() - 1;
            const int bottom = image.height() - 1;
            // The window's rounded outline decides which pixels near a corner show, and the
            // window tests check that the picture fills it; the outline reaches one pixel beyond
            // the right and bottom edges, so only these three corner pixels are always outside.
            for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom)}) {
                EXPECT_EQ(qAlpha(image.pixel(corner)), 0)
                    << "corner pixel " << corner.x() << "," << corner.y() << " is not clear";
            }
            EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255)
                << "the window's body must be opaque";
            EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, 0)), 255)
                << "only the corners are clear, not the top edge";
        }
    }
}

// On a screen of twice the density the window's outline keeps or drops each 1x pixel as a
// block of 2 by 2 device pixels: the 2x background clears exactly the blocks of the 1x
// pixels that its 1x picture clears.
TEST(ArtTest, At2xBackgroundsClearTheBlocksOfThe1xPixelsTheyClear) {
    for (const char* name : {"bk.png", "msg_bk.png", "un_bk.png"}) {
        SCOPED_TRACE(name);
        const QImage image(ArtPath(name));
        const QImage image2x(ArtPath2x(name));
        ASSERT_EQ(image2x.size(), image.size() * 2);
        QList<QPoint> differing;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool clear = qAlpha(image.pixel(x, y)) == 0;
                const bool blockClear = qAlpha(image2x.pixel(2 * x, 2 * y)) == 0 &&
                                        qAlpha(image2x.pixel(2 * x + 1, 2 * y)) == 0 &&
                                        qAlpha(image2x.pixel(2 * x, 2 * y + 1)) == 0 &&
                                        qAlpha(image2x.pixel(2 * x + 1, 2 * y + 1)) == 0;
                if (clear != blockClear)
                    differing.append(QPoint(x, y));
            }
        }
        EXPECT_TRUE(differing.isEmpty())
            << differing.size() << " 1x pixels whose 2x blocks are cleared otherwise, the first at "
            << differing.value(0).x() << "," << differing.value(0).y();
    }
}

} // namespace

// The kit on screens of any density: each control that shows a picture of the windows (read
// with its 2x graphic beside it, as the programs read them) paints the 1x graphic where a
// device pixel is a pixel, the 2x graphic where there are two device pixels to a pixel, and
// the 2x graphic smoothly scaled between and beyond. Rendered into an image of that device
// pixel ratio, the control must match the right graphic far more closely than the other.

#include "ArtScene.h"
#include "QmVclImageButton.h"
#include "SkinTestEvents.h"
#include "SkinTestPictures.h"
#include "TransPanel.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtMath>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <tuple>

namespace {

QString ArtPath(const QString& name) {
    return QDir(QStringLiteral(QM_ART_DIR)).filePath(name);
}

// What a widget paints over black at a device pixel ratio, its pixels one to one.
QImage Render(QWidget& widget, qreal ratio) {
    QImage image(qCeil(widget.width() * ratio), qCeil(widget.height() * ratio),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    image.setDevicePixelRatio(1);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// `graphic` (or its part `from`) scaled smoothly to `size` and laid over black.
QImage OverBlack(const QImage& graphic, QSize size, QRect from = {}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(), size), graphic, from.isNull() ? graphic.rect() : from);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A control of the kit showing a picture: `shown` is the part of the picture's 1x graphic
// that the control's whole area shows.
struct Shown {
    std::shared_ptr<QWidget> control;
    QRect shown;
};

struct ControlCase {
    const char* name;
    const char* art; // the picture, read as the programs read it
    std::function<Shown(const TPicture&)> make;
};

Shown ShowImage(const TPicture& picture) {
    auto image = std::make_shared<TImage>();
    image->SetAutoSize(true);
    image->SetPicture(&picture);
    return {image, image->rect()};
}

// A transparent panel with a picture of its own and nothing behind it.
Shown ShowPanelPicture(const TPicture& picture) {
    auto panel = std::make_shared<TImagePanel>();
    panel->SetTransparent(true);
    panel->SetAutoSize(true);
    panel->SetPicture(&picture);
    return {panel, panel->rect()};
}

// A transparent page over the window's background picture, as the setup window's pages lie:
// the page shows the background through its own off-screen image.
Shown ShowThroughTransparentPanel(const TPicture& picture) {
    auto window = std::make_shared<QWidget>();
    window->resize(picture.Width(), picture.Height());
    auto* background = new TImage(window.get());
    background->SetAutoSize(true);
    background->SetPicture(&picture);
    auto* page = new TImagePanel(window.get());
    page->SetTransparent(true);
    page->SetBounds(30, 0, 220, 40);
    // The page is what is looked at; the window keeps both alive.
    return {std::shared_ptr<QWidget>(window, page), page->geometry()};
}

Shown ShowButton(const TPicture& picture) {
    auto button = std::make_shared<TQmVclImageButton>();
    button->SetEnableAnimation(false);
    button->SetPicNormal(&picture);
    return {button, button->rect()};
}

// The mouse-on look, blended over the normal look's frames at both densities.
Shown ShowButtonMouseOn(const TPicture& picture) {
    TPicture normal;
    normal.LoadFromFile(ArtPath(QStringLiteral("install_normal.png")));
    auto button = std::make_shared<TQmVclImageButton>();
    button->SetEnableAnimation(false);
    button->SetPicNormal(&normal);
    button->SetPicMouseOn(&picture);
    SendEnter(button.get());
    return {button, button->rect()};
}

// The disabled look, which replaces the shown picture's graphics.
Shown ShowDisabledButton(const TPicture& picture) {
    auto button = std::make_shared<TQmVclImageButton>();
    button->SetPicNormal(&picture);
    button->SetPicDisabled(&picture);
    button->SetEnabled(false);
    return {button, button->rect()};
}

const ControlCase kControls[] = {
    {"Image", "installok.png", ShowImage},
    {"PanelPicture", "welcome.png", ShowPanelPicture},
    {"TransparentPanel", "bk.png", ShowThroughTransparentPanel},
    {"ImageButton", "install_normal.png", ShowButton},
    {"ImageButtonMouseOn", "install_hover.png", ShowButtonMouseOn},
    {"DisabledImageButton", "install_disabled.png", ShowDisabledButton},
};

void PrintTo(const ControlCase& row, std::ostream* out) {
    *out << row.name;
}

struct DensityCase {
    const char* name;
    qreal ratio;
};

void PrintTo(const DensityCase& row, std::ostream* out) {
    *out << "device pixel ratio " << row.ratio;
}

const DensityCase kDensities[] = {{"At1", 1}, {"At1_5", 1.5}, {"At2", 2}, {"At3", 3}};

class ControlAtDensity : public testing::TestWithParam<std::tuple<ControlCase, DensityCase>> {};

TEST_P(ControlAtDensity, PaintsTheGraphicOfTheDevicesDensity) {
    const auto& [control, density] = GetParam();
    TPicture picture;
    ASSERT_TRUE(picture.LoadFromFile(ArtPath(control.art)));
    ASSERT_TRUE(picture.Has2x()) << "the 2x graphic beside " << control.art << " is read too";
    const Shown shown = control.make(picture);
    const QImage seen = Render(*shown.control, density.ratio);

    const QImage& plain = *picture.Graphic();
    const QImage& dense = *picture.Graphic2x();
    const QRect shown2x(shown.shown.topLeft() * 2, shown.shown.size() * 2);
    const bool wants2x = density.ratio > 1;
    const QImage right = wants2x ? OverBlack(dense, seen.size(), shown2x)
                                 : OverBlack(plain, seen.size(), shown.shown);
    const QImage wrong = wants2x ? OverBlack(plain, seen.size(), shown.shown)
                                 : OverBlack(dense, seen.size(), shown2x);
    const double offRight = MeanDifference(seen, right);
    const double offWrong = MeanDifference(seen, wrong);
    // Where device pixels and graphic pixels fall one to one, the match is exact.
    const bool oneToOne = density.ratio == 1 || density.ratio == 2;
    EXPECT_LE(offRight, oneToOne ? 0.0 : 1.0)
        << "off the " << (wants2x ? "2x" : "1x") << " graphic";
    EXPECT_GT(offWrong, 2 * offRight + 0.1)
        << "as near the " << (wants2x ? "1x" : "2x") << " graphic (" << offWrong
        << ") as the right one (" << offRight << ")";
}

INSTANTIATE_TEST_SUITE_P(Kit, ControlAtDensity,
                         testing::Combine(testing::ValuesIn(kControls),
                                          testing::ValuesIn(kDensities)),
                         [](const testing::TestParamInfo<ControlAtDensity::ParamType>& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    std::get<1>(row.param).name;
                         });

// A picture whose 2x file beside it is damaged past its header: it is read (the header
// names twice the size) but holds no pixels, and the controls paint the 1x graphic, enlarged.
TEST(Damaged2xGraphic, LeavesThe1xGraphicPainted) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QImage face = FilledPicture(60, 30, qRgb(200, 30, 40));
    ASSERT_TRUE(face.save(folder.filePath(QStringLiteral("face.png")), "PNG"));
    QBuffer png;
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    ASSERT_TRUE(FilledPicture(120, 60, qRgb(0, 0, 0)).save(&png, "PNG"));
    QFile cut(folder.filePath(QStringLiteral("face@2x.png")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(png.data().chopped(20));
    cut.close();
    TPicture picture;
    ASSERT_TRUE(picture.LoadFromFile(folder.filePath(QStringLiteral("face.png"))));

    TImage image;
    image.SetAutoSize(true);
    image.SetPicture(&picture);
    TQmVclImageButton button;
    button.SetEnableAnimation(false);
    button.SetPicNormal(&picture);
    SendEnter(&button);
    for (QWidget* control : std::initializer_list<QWidget*>{&image, &button}) {
        const QImage seen = Render(*control, 2);
        EXPECT_EQ(seen.pixel(60, 30), qRgb(200, 30, 40)) << control->metaObject()->className();
    }
}

// Where a white caption lies on a button of a face without red (its red channel is the
// caption's coverage), and the share of its pixels only partly covered: its edges.
struct Ink {
    QRect box;
    double edgeShare = 0;
};

Ink InkOf(const QImage& image) {
    Ink ink;
    int inked = 0;
    int edge = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int coverage = qRed(image.pixel(x, y));
            if (coverage < 25)
                continue;
            ink.box |= QRect(x, y, 1, 1);
            ++inked;
            edge += coverage < 230 ? 1 : 0;
        }
    }
    ink.edgeShare = inked == 0 ? 0 : static_cast<double>(edge) / inked;
    return ink;
}

// A button's caption is drawn into each of its looks; on a screen of twice the density it is
// drawn anew at the 2x look's pixels, where the button lays it out: twice the 1x caption's
// place and size, with finer edges than the 1x caption has (enlarged, it would have as
// coarse ones or coarser).
TEST(ImageButtonCaption, IsDrawnAtTheDevicesDensityWhereTheButtonLaysItOut) {
    TPicture face;
    face.SetGraphics(FilledPicture(120, 40, qRgb(0, 145, 211)),
                     FilledPicture(240, 80, qRgb(0, 145, 211)));
    TQmVclImageButton button;
    button.SetEnableAnimation(false);
    button.SetPicNormal(&face);
    button.Font()->SetColor(clWhite);
    button.Font()->SetHeight(-14);
    button.SetCaptionAlign(TTextAlign::taCenter);
    button.SetCaptionLeft(0);
    button.SetCaptionTop(0);
    button.SetCaption(QStringLiteral("一键安装"));

    const Ink plain = InkOf(Render(button, 1));
    const Ink dense = InkOf(Render(button, 2));
    ASSERT_FALSE(plain.box.isEmpty()) << "no caption at 1x";
    ASSERT_FALSE(dense.box.isEmpty()) << "no caption at 2x";
    const QRect twice(plain.box.topLeft() * 2, plain.box.size() * 2);
    for (const auto& [what, seen, wanted] :
         {std::tuple{"left", dense.box.left(), twice.left()},
          std::tuple{"top", dense.box.top(), twice.top()},
          std::tuple{"right", dense.box.right(), twice.right()},
          std::tuple{"bottom", dense.box.bottom(), twice.bottom()}})
        EXPECT_NEAR(seen, wanted, 3) << "the caption's " << what << " edge at 2x";
    EXPECT_LT(dense.edgeShare, 0.85 * plain.edgeShare)
        << "the caption at 2x is no sharper than at 1x";
}

} // namespace

// skin_gallery <outdir>: draws each control of the kit in each of its states onto a small
// window with a gradient background and writes one PNG per state into <outdir>.

#include "QmVclImageButton.h"
#include "QmVclUrllabel.h"
#include "TransPanel.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Painted premultiplied and converted at the end, because the kit's pictures are in Format_ARGB32.
// The painter is ended before the image is read.
QImage RoundButtonImage(QSize size, QColor face) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, face.lighter(130));
    gradient.setColorAt(1, face.darker(120));
    painter.setBrush(gradient);
    painter.setPen(face.darker(160));
    // The half-pixel inset puts the one-pixel outline on pixel centres: at 162 wide it runs from
    // 0.5 to 161.5, so no side is cut off or smeared over two columns.
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 10, 10);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage TickImage() {
    QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 200, 0), 2.5));
    painter.drawPolyline(QPolygonF({{1.5, 6}, {4.5, 9.5}, {10.5, 2}}));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Cells alternate by the parity of column plus row. With a cell of 10, pixel (12, 3) gives 1 + 0,
// odd, and is opaque; (12, 13) gives 1 + 1, even, and is translucent, so what lies under the
// picture shows through. The cell size must not be 0.
QImage CheckerImage(QSize size, int cell) {
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           ((x / cell + y / cell) % 2) != 0 ? qRgba(230, 120, 40, 255)
                                                            : qRgba(250, 230, 140, 180));
    return image;
}

// Callers pass the result's get() straight to a setter. The temporary dies at the end of that
// statement, so the setter has to take what it needs during the call.
std::unique_ptr<TPicture> Picture(const QImage& image) {
    auto picture = std::make_unique<TPicture>();
    picture->SetGraphic(image);
    return picture;
}

// A small window whose gradient background shows where the controls are transparent.
class Stage : public QWidget {
  public:
    explicit Stage(QSize size) { resize(size); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(40, 70, 120));
        gradient.setColorAt(1, QColor(150, 210, 190));
        painter.fillRect(rect(), gradient);
        painter.setPen(QColor(255, 255, 255, 90));
        // Lines at fixed columns make a wrongly placed copy of the background visible as a break
        // at the control's edge.
        for (int x = 0; x < width(); x += 16)
            painter.drawLine(x, 0, x, height());
    }
};

// sendEvent delivers at once and does not take ownership, so an event on the stack will do and the
// control has handled it on return. No real pointer is involved.
void Enter(QWidget* control) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(control, &event);
}

// No release follows, so the control is still held down when the picture is saved.
void Press(QWidget* control) {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(control, &event);
}

// Renders the stage with its child controls into an image. The fill comes first because a new
// QImage has undefined pixels. A failed write is reported and returned, not fatal, so the caller
// can go on with its other shots.
bool Save(QWidget& stage, const QDir& folder, const QString& name) {
    QImage image(stage.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    stage.render(&image);
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (image.save(path))
        return true;
    std::fprintf(stderr, "skin_gallery: cannot write %s\n", qPrintable(path));
    return false;
}

// One picture to write: the file name without its extension, and the step that brings a button
// with the common looks into the wanted state.
struct ButtonShot {
    QString name;
    std::function<void(TQmVclImageButton&)> prepare;
};

void GiveLooks(TQmVclImageButton& button, QSize size) {
    // Save draws straight after a state change, with no event loop run in between in which a fade
    // could advance.
    button.SetEnableAnimation(false);
    button.SetPicNormal(Picture(RoundButtonImage(size, QColor(0, 145, 211))).get());
    button.SetPicMouseOn(Picture(RoundButtonImage(size, QColor(60, 190, 250))).get());
    button.SetPicMouseDown(Picture(RoundButtonImage(size, QColor(0, 90, 150))).get());
    button.SetPicDisabled(Picture(RoundButtonImage(size, QColor(150, 150, 150))).get());
    TFont white;
    white.SetColor(clWhite);
    white.SetHeight(-14);
    white.SetStyle(fsBold);
    button.SetFont(&white);
    button.SetCaption(QStringLiteral("立即安装"));
}

bool RenderButtons(const QDir& folder) {
    const QSize size(162, 48);
    // The shots differ only in their prepare step. Two of them do nothing in it: they record the
    // button as GiveLooks leaves it.
    const ButtonShot shots[] = {
        {QStringLiteral("button-normal"), [](TQmVclImageButton&) {}},
        {QStringLiteral("button-hover"), [](TQmVclImageButton& b) { Enter(&b); }},
        {QStringLiteral("button-pressed"),
         [](TQmVclImageButton& b) {
             // The pointer enters before it presses, as it would in use; the overlay-pressed shot
             // below sends the press alone.
             Enter(&b);
             Press(&b);
         }},
        {QStringLiteral("button-disabled"), [](TQmVclImageButton& b) { b.SetEnabled(false); }},
        {QStringLiteral("button-overlay"),
         [](TQmVclImageButton& b) { b.SetPicSmallNormal(Picture(TickImage()).get()); }},
        {QStringLiteral("button-overlay-pressed"),
         [](TQmVclImageButton& b) {
             b.SetPicSmallNormal(Picture(TickImage()).get());
             Press(&b);
         }},
        {QStringLiteral("button-caption-custom"), [](TQmVclImageButton&) {}},
        {QStringLiteral("button-caption-left"),
         [](TQmVclImageButton& b) {
             b.SetCaptionLeft(4);
             b.SetCaptionTop(0);
             b.SetCaptionAlign(TTextAlign::taLeft);
         }},
        {QStringLiteral("button-caption-center"),
         [](TQmVclImageButton& b) {
             b.SetCaptionLeft(0);
             b.SetCaptionTop(0);
             b.SetCaptionAlign(TTextAlign::taCenter);
         }},
        {QStringLiteral("button-caption-right"),
         [](TQmVclImageButton& b) {
             b.SetCaptionLeft(-4);
             b.SetCaptionTop(0);
             b.SetCaptionAlign(TTextAlign::taRight);
         }},
        {QStringLiteral("button-stretched"),
         [](TQmVclImageButton& b) {
             b.SetCaptionLeft(0);
             b.SetCaptionTop(0);
             b.SetCaptionAlign(TTextAlign::taCenter);
             b.SetNeedStretch(true);
             // The pictures are 162 wide, so 138 more columns have to be filled. Starting at 10
             // the button ends at 310, still inside the stage's 320.
             b.SetWidth(300);
         }},
    };
    bool written = true;
    for (const ButtonShot& shot : shots) {
        // Each shot gets a new stage and button, so no state carries over. The stage is declared
        // first and thus destroyed last; the other way round it would delete a child that lives on
        // the stack.
        Stage stage(QSize(320, 70));
        TQmVclImageButton button(&stage);
        button.SetLeft(10);
        button.SetTop(11);
        GiveLooks(button, size);
        stage.show();
        // Runs after GiveLooks so that the shot's own settings win over the common ones.
        shot.prepare(button);
        // Save stands first in the condition, so the remaining pictures are still written after
        // one has failed.
        written = Save(stage, folder, shot.name) && written;
    }
    return written;
}

bool RenderLinkLabel(const QDir& folder) {
    Stage stage(QSize(200, 40));
    TQmVclUrllabel label(&stage);
    label.SetTransparent(true);
    label.Font()->SetHeight(-16);
    label.SetCaption(QStringLiteral("了解详情"));
    label.SetLeft(10);
    label.SetTop(10);
    stage.show();
    // The normal look has to be saved first, since nothing sends a leave event to undo the hover
    // that follows.
    bool written = Save(stage, folder, QStringLiteral("link-normal"));
    Enter(&label);
    return Save(stage, folder, QStringLiteral("link-hover")) && written;
}

struct PanelShot {
    QString name;
    std::function<void(TImagePanel&)> prepare;
};

bool RenderPanels(const QDir& folder) {
    const PanelShot shots[] = {
        {QStringLiteral("panel-transparent"), [](TImagePanel& p) { p.SetTransparent(true); }},
        {QStringLiteral("panel-opaque"), [](TImagePanel& p) { p.SetColor(13865216); }},
        {QStringLiteral("panel-normal"),
         [](TImagePanel& p) {
             p.SetTransparent(true);
             p.SetPicture(Picture(CheckerImage(QSize(60, 40), 10)).get());
         }},
        {QStringLiteral("panel-stretch"),
         [](TImagePanel& p) {
             // Transparency stays off here, so the translucent cells of the checker show the
             // panel's colour and not the stage.
             p.SetPicture(Picture(CheckerImage(QSize(60, 40), 10)).get());
             p.SetDrawStyle(sStretch);
         }},
        {QStringLiteral("panel-tile"),
         [](TImagePanel& p) {
             p.SetTransparent(true);
             // On the 200 x 100 panel this takes 7 columns, the last cut to 20 pixels, and exactly
             // 5 rows.
             p.SetPicture(Picture(CheckerImage(QSize(30, 20), 5)).get());
             p.SetDrawStyle(sTile);
         }},
        {QStringLiteral("panel-caption-left"),
         [](TImagePanel& p) {
             p.SetTransparent(true);
             p.SetAlignment(taLeftJustify);
         }},
        {QStringLiteral("panel-caption-center"),
         [](TImagePanel& p) {
             p.SetTransparent(true);
             p.SetAlignment(taCenter);
         }},
        {QStringLiteral("panel-caption-right"),
         [](TImagePanel& p) {
             p.SetTransparent(true);
             p.SetAlignment(taRightJustify);
         }},
    };
    bool written = true;
    for (const PanelShot& shot : shots) {
        Stage stage(QSize(260, 140));
        // A sibling created before the panel and reaching under it: 120 x 60 from (5, 5), while
        // the panel starts at (30, 20). It exercises the loop in CopyParentBackground that draws
        // siblings painted by the parent.
        TImage cloud(&stage);
        cloud.SetLeft(5);
        cloud.SetTop(5);
        cloud.SetAutoSize(true);
        cloud.SetPicture(
            Picture(RoundButtonImage(QSize(120, 60), QColor(255, 255, 255, 140))).get());
        TImagePanel panel(&stage);
        panel.SetBounds(30, 20, 200, 100);
        panel.Font()->SetHeight(-15);
        panel.Font()->SetColor(clWhite);
        // The shot's name decides whether there is a caption, so renaming a shot can change its
        // picture.
        if (shot.name.contains(QStringLiteral("caption")))
            panel.SetCaption(QStringLiteral("安装到: /opt/Veilkeep"));
        // A child of the panel, not of the stage, to show a control on top of the panel's
        // background. It is declared after the panel and so destroyed before it.
        TQmVclImageButton button(&panel);
        GiveLooks(button, QSize(94, 34));
        button.SetCaptionAlign(TTextAlign::taCenter);
        button.SetCaptionLeft(0);
        button.SetCaptionTop(0);
        button.SetCaption(QStringLiteral("确定"));
        button.SetLeft(100);
        button.SetTop(60);
        stage.show();
        shot.prepare(panel);
        written = Save(stage, folder, shot.name) && written;
    }
    return written;
}

} // namespace

int main(int argc, char** argv) {
    // Built before the count is checked because QApplication removes Qt's own options from argc
    // and argv: with "-platform offscreen out" only the folder is left.
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: skin_gallery <outdir>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // Creates the folder with its missing parents, and succeeds when it already exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "skin_gallery: cannot make %s\n", argv[1]);
        return 1;
    }
    // The three results are stored before they are combined, so a failure in one group does not
    // skip the others.
    const bool buttons = RenderButtons(folder);
    const bool label = RenderLinkLabel(folder);
    const bool panels = RenderPanels(folder);
    return buttons && label && panels ? 0 : 1;
}

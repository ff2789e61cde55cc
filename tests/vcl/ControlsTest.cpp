/*
 * Checks how image, label and edit controls draw, size themselves, show and raise events, by
 * driving real widgets and reading back the result. Drawing tests set a control on a Backdrop of
 * known colour, take the window's pixels through Rendered and compare them with ExpectNear. Event
 * tests send hand-made Qt events straight to a control and compare what its hooks and handlers
 * recorded. A QApplication has to exist before any widget here is built. Controls live on the
 * stack and are declared after their parent, so they are destroyed first; a parent QWidget deletes
 * the children it still has.
 */
#include "Controls.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A plain window of one colour for controls to sit on.
class Backdrop : public QWidget {
  public:
    // autoFillBackground makes Qt paint the palette's Window colour before the children are drawn,
    // so the pixels under a control are known. The size has to hold every position a test samples;
    // the label drawing test enlarges it for its text.
    explicit Backdrop(QColor color) {
        setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, color);
        setPalette(palette);
        resize(20, 20);
    }
};

// ARGB32 keeps colour and alpha unmultiplied, so even a translucent value reads back exactly. The
// fill is needed because a new QImage starts with uninitialised pixels.
QImage FilledImage(int width, int height, QRgb argb) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(argb);
    return image;
}

std::string Describe(QRgb pixel) {
    return std::to_string(qRed(pixel)) + "," + std::to_string(qGreen(pixel)) + "," +
           std::to_string(qBlue(pixel)) + "," + std::to_string(qAlpha(pixel));
}

// Allows a difference of 2 in red, green and blue, which absorbs rounding in blending. Alpha
// appears in the message but is not compared.
void ExpectNear(QRgb expected, QRgb seen, const char* where) {
    const bool near = qAbs(qRed(expected) - qRed(seen)) <= 2 &&
                      qAbs(qGreen(expected) - qGreen(seen)) <= 2 &&
                      qAbs(qBlue(expected) - qBlue(seen)) <= 2;
    EXPECT_TRUE(near) << where << ": expected " << Describe(expected) << ", seen "
                      << Describe(seen);
}

// grab() paints the widget and its children without the window being shown, so the drawing tests
// need no show(). The tests use widget coordinates as pixel positions, which holds at a device
// pixel ratio of 1.
QImage Rendered(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(TImageTest, DrawsItsPictureByAlphaOverWhatTheParentPainted) {
    Backdrop parent(QColor(200, 0, 0));
    TImage image(&parent);
    image.SetBounds(4, 4, 8, 8);
    image.Picture()->SetGraphic(FilledImage(8, 8, qRgba(0, 0, 255, 128)));

    const QImage shot = Rendered(parent);
    // Blending with alpha 128 of 255 leaves red at 200 * 127 / 255 = 99.6, about 100, and gives
    // blue 255 * 128 / 255 = 128.
    ExpectNear(qRgb(100, 0, 128), shot.pixel(6, 6), "half-transparent blue over red");
    ExpectNear(qRgb(200, 0, 0), shot.pixel(2, 2), "beside the picture");
}

TEST(TImageTest, DrawsAtItsTopLeftCornerClippedToItsBounds) {
    Backdrop parent(QColor(200, 0, 0));
    TImage image(&parent);
    image.SetBounds(2, 2, 3, 3);
    QImage picture = FilledImage(8, 8, qRgb(0, 255, 0));
    picture.setPixel(0, 0, qRgb(0, 0, 255));
    image.Picture()->SetGraphic(picture);

    // The bounds start at 2 and are 3 long, so they cover 2 to 4 both ways: (4, 4) is the last
    // pixel inside, (5, 5) the first outside. Unclipped, the 8 by 8 picture would reach to 9 and
    // turn both outside points green.
    const QImage shot = Rendered(parent);
    ExpectNear(qRgb(0, 0, 255), shot.pixel(2, 2), "the picture's first pixel at the corner");
    ExpectNear(qRgb(0, 255, 0), shot.pixel(4, 4), "inside the bounds");
    ExpectNear(qRgb(200, 0, 0), shot.pixel(5, 5), "past the bounds");
    ExpectNear(qRgb(200, 0, 0), shot.pixel(7, 3), "past the right edge");
    EXPECT_EQ(3, image.Width()) << "without AutoSize the picture does not size the control";
}

// Counts calls of the BoundsChanged hook, so a test can tell a real change of bounds from a setter
// that left them alone.
class BoundsCountingImage : public TImage {
  public:
    using TImage::TImage;
    int boundsChanges = 0;

  protected:
    void BoundsChanged() override { ++boundsChanges; }
};

TEST(TImageTest, AutoSizeFollowsEveryNewPicture) {
    Backdrop parent(Qt::white);
    BoundsCountingImage image(&parent);
    image.SetBounds(5, 6, 1, 1);
    // Drops the count left by SetBounds, so the totals below cover only what follows.
    image.boundsChanges = 0;
    image.Picture()->SetGraphic(FilledImage(7, 5, qRgb(1, 2, 3)));
    EXPECT_EQ(QRect(5, 6, 1, 1), image.geometry()) << "AutoSize is off";

    image.SetAutoSize(true);
    EXPECT_EQ(QRect(5, 6, 7, 5), image.geometry());
    image.Picture()->SetGraphic(FilledImage(3, 9, qRgb(1, 2, 3)));
    EXPECT_EQ(QRect(5, 6, 3, 9), image.geometry());
    image.Picture()->Clear();
    EXPECT_EQ(QRect(5, 6, 3, 9), image.geometry()) << "an empty picture keeps the size";
    // One change from 1 by 1 to 7 by 5 when AutoSize came on, and one to 3 by 9 for the next
    // picture. The picture set while AutoSize was off and the Clear add none.
    EXPECT_EQ(2, image.boundsChanges);
    image.SetLeft(9);
    EXPECT_EQ(3, image.boundsChanges) << "a move is a change of bounds too";
}

// Records each hook before passing the call on to TImage, so the list shows the order in which
// hooks are entered, even where one leads to another. The forwarding matters: the test also
// expects the matching On... events, which are raised by the base methods.
class RecordingImage : public TImage {
  public:
    using TImage::TImage;
    std::vector<std::string> notifications;

  protected:
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
        notifications.push_back("down");
        TImage::MouseDown(b, s, x, y);
    }
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
        notifications.push_back("up");
        TImage::MouseUp(b, s, x, y);
    }
    void Click() override {
        notifications.push_back("click");
        TImage::Click();
    }
};

void SendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button) {
    // The buttons of a QMouseEvent are the state after the event: a press includes its own button,
    // a release no longer does. This holds for one button at a time.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons();
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event can live on the stack and the caller can
    // check the effects at once.
    QApplication::sendEvent(&widget, &event);
}

struct MouseCase {
    const char* name;
    Qt::MouseButton button;
    // In the control's own coordinates. The control is 10 by 10, so {30, 5} lies past its right
    // edge.
    QPoint release;
    std::vector<std::string> expected;
};

TEST(TControlTest, ClickComesBetweenDownAndUpOnlyForAReleaseInside) {
    const MouseCase cases[] = {
        {"release inside", Qt::LeftButton, {5, 5}, {"down", "click", "up"}},
        {"release outside", Qt::LeftButton, {30, 5}, {"down", "up"}},
        {"right button", Qt::RightButton, {5, 5}, {"down", "up"}},
    };
    // Each row gets a new parent and control, so no pressed state or recorded call carries over.
    for (const MouseCase& c : cases) {
        Backdrop parent(Qt::white);
        RecordingImage image(&parent);
        image.SetBounds(0, 0, 10, 10);
        std::vector<std::string> events;
        image.OnMouseDown = [&](TObject* sender, TMouseButton, TShiftState, int x, int y) {
            EXPECT_EQ(&image, sender);
            events.push_back("OnMouseDown " + std::to_string(x) + "," + std::to_string(y));
        };
        image.OnClick = [&](TObject*) { events.push_back("OnClick"); };
        image.OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) {
            events.push_back("OnMouseUp");
        };

        SendMouse(image, QEvent::MouseButtonPress, {3, 4}, c.button);
        SendMouse(image, QEvent::MouseButtonRelease, c.release, c.button);
        EXPECT_EQ(c.expected, image.notifications) << c.name;
        // Stops the test here, because front() on an empty vector is undefined.
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ("OnMouseDown 3,4", events.front()) << c.name;
        EXPECT_EQ(c.expected.size(), events.size()) << c.name << ": every hook raises its event";
    }
}

TEST(TControlTest, EnterAndLeaveRaiseTheirEvents) {
    Backdrop parent(Qt::white);
    TImage image(&parent);
    std::vector<std::string> events;
    image.OnMouseEnter = [&](TObject*) { events.push_back("enter"); };
    image.OnMouseLeave = [&](TObject*) { events.push_back("leave"); };
    // Built by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&image, &enter);
    QApplication::sendEvent(&image, &leave);
    EXPECT_EQ((std::vector<std::string>{"enter", "leave"}), events);
}

TEST(TControlTest, VisibleIsTheControlsOwnFlag) {
    // Declared before the controls because two of them move here later: stack objects are
    // destroyed in reverse order, so both parents outlive the controls they hold.
    Backdrop other(Qt::black);
    Backdrop parent(Qt::white);
    TImage shown(&parent);
    TImage hidden(&parent);
    hidden.SetVisible(false);
    // The parent is not shown yet, so Qt's isVisible() would be false here; Visible() answers for
    // the control's own setting alone.
    EXPECT_TRUE(shown.Visible()) << "a control shows with its parent by default";
    EXPECT_FALSE(hidden.Visible());

    parent.show();
    TImage late(&parent);
    EXPECT_TRUE(late.isVisible()) << "a control made on a showing window shows at once";
    late.setVisible(false);
    EXPECT_FALSE(late.Visible()) << "the lower-case setter is seen too";

    other.show();
    // QWidget's setParent hides the widget it moves, so a control whose flag is set has to be
    // shown again on the new parent, and one whose flag is off must not be.
    shown.SetParent(&other);
    EXPECT_TRUE(shown.isVisible()) << "a visible control keeps showing on its new parent";
    hidden.SetParent(&other);
    EXPECT_FALSE(hidden.isVisible());
}

// Builds the expected font through TFont itself, so the extent the label test computes follows the
// face and metrics of the machine it runs on.
QFont LabelFont() {
    TFont font;
    font.SetHeight(-12);
    return font.ToQFont();
}

TEST(TLabelTest, AutoSizeMeasuresTheTextAndKeepsTheRightEdgeOfARightAlignedLabel) {
    Backdrop parent(Qt::white);
    TLabel label(&parent);
    label.Font()->SetHeight(-12);
    label.SetAlignment(taRightJustify);
    // Puts the right edge at 561 + 24 = 585. AutoSize is not switched on here, so the test relies
    // on it being the default; the caption's width then moves Left to 585 minus that width.
    label.SetBounds(561, 314, 24, 12);
    label.SetCaption(QStringLiteral("0%"));

    const QSize extent = QFontMetrics(LabelFont()).size(Qt::TextSingleLine, QStringLiteral("0%"));
    EXPECT_EQ(extent, label.size());
    EXPECT_EQ(561 + 24, label.Left() + label.Width()) << "the right edge stays";

    // Keeps the default alignment, where the left edge stays and only the width changes, from 100
    // to that of the text.
    TLabel left(&parent);
    left.SetBounds(10, 10, 100, 5);
    left.SetCaption(QStringLiteral("正在安装"));
    EXPECT_EQ(10, left.Left());
    EXPECT_GT(left.Width(), 0);
    EXPECT_NE(100, left.Width());
}

TEST(TLabelTest, TransparentLabelDrawsOnlyItsTextAndAHiddenOneNothing) {
    Backdrop parent(QColor(0, 0, 200));
    parent.resize(120, 30);
    TLabel label(&parent);
    label.SetTransparent(true);
    label.Font()->SetColor(clWhite);
    label.Font()->SetHeight(-20);
    label.SetBounds(0, 0, 120, 30);
    label.SetCaption(QStringLiteral("HHHH"));

    // The background has red 0 and the text red 255, so red above 128 marks pixels that the text
    // covers by more than about half.
    auto countWhite = [](const QImage& shot) {
        int white = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                white += qRed(shot.pixel(x, y)) > 128 ? 1 : 0;
        return white;
    };
    const QImage shown = Rendered(parent);
    EXPECT_GT(countWhite(shown), 0) << "the text is drawn";
    ExpectNear(qRgb(0, 0, 200), shown.pixel(shown.width() - 1, shown.height() - 1),
               "the background shows beside the text");

    label.SetVisible(false);
    EXPECT_EQ(0, countWhite(Rendered(parent))) << "a hidden label draws nothing";
}

TEST(TEditTest, EveryChangeOfTheTextRunsOnChange) {
    TEdit edit;
    // Holds the text as read inside the handler, which shows that Text() is already new when
    // OnChange runs. Three SetText calls give two entries, since the repeated one changes nothing.
    std::vector<QString> seen;
    edit.OnChange = [&](TObject* sender) {
        EXPECT_EQ(&edit, sender);
        seen.push_back(edit.Text());
    };
    edit.SetText(QStringLiteral("/opt/Veilkeep"));
    edit.SetText(QStringLiteral("/opt/Veilkeep"));
    edit.SetText(QString());
    EXPECT_EQ((std::vector<QString>{QStringLiteral("/opt/Veilkeep"), QString()}), seen);
}

} // namespace

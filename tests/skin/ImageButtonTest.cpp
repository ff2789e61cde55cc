/*
 * Sends pointer events to a TQmVclImageButton, writes its properties and compares the picture it
 * then shows with expected pixels. Two fixtures hold shared state: ImageButtonEvents turns
 * animation off and logs each event with the look on display, while ImageButtonFade leaves it on
 * and logs the opacity and one pixel of each frame. Their state pictures are flat colours, so one
 * pixel tells which look is up. Tests that need other pictures, an overlay, a caption or a parent
 * build their own button. Results are read right after the call that causes them, without waiting.
 */
#include "QmVclImageButton.h"
#include "SkinTestEvents.h"
#include "SkinTestPictures.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const QRgb kNormal = qRgba(255, 0, 0, 255);
const QRgb kMouseOn = qRgba(0, 255, 0, 255);
const QRgb kMouseDown = qRgba(0, 0, 255, 255);
const QRgb kDisabled = qRgba(128, 128, 128, 255);
const QRgb kSmall = qRgba(255, 255, 0, 255);

// An unknown colour comes back as its hexadecimal value, so a blended or misplaced pixel stays
// readable in a failed comparison. kSmall is not in the map and would print as ffffff00.
std::string LookName(QRgb pixel) {
    static const std::map<QRgb, std::string> names = {{kNormal, "normal"},
                                                      {kMouseOn, "mouse-on"},
                                                      {kMouseDown, "mouse-down"},
                                                      {kDisabled, "disabled"}};
    const auto found = names.find(pixel);
    return found != names.end() ? found->second : QString::number(pixel, 16).toStdString();
}

// Callers pass `.get()` of the result straight to a setter, so the picture is destroyed at the end
// of that statement. The tests therefore rely on the button keeping its own copy of the graphic,
// not the pointer.
std::unique_ptr<TPicture> Picture(const QImage& image) {
    auto picture = std::make_unique<TPicture>();
    picture->SetGraphic(image);
    return picture;
}

// A button with the four state pictures, each one flat colour, that records every event
// it raises together with the look it showed at that moment.
class ImageButtonEvents : public testing::Test {
  protected:
    void SetUp() override {
        // With animation off a look change shows one frame at full opacity, so Record meets no
        // half-blended colour that LookName cannot name.
        button.SetEnableAnimation(false);
        button.SetPicNormal(Picture(FilledPicture(60, 30, kNormal)).get());
        button.SetPicMouseOn(Picture(FilledPicture(60, 30, kMouseOn)).get());
        button.SetPicMouseDown(Picture(FilledPicture(60, 30, kMouseDown)).get());
        button.SetPicDisabled(Picture(FilledPicture(60, 30, kDisabled)).get());
        button.OnMouseEnter = [this](TObject*) { Record("enter"); };
        button.OnMouseLeave = [this](TObject*) { Record("leave"); };
        button.OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) {
            Record("down");
        };
        button.OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) { Record("up"); };
        button.OnClick = [this](TObject*) { Record("click"); };
    }

    // Runs inside the button's handler, so the entry holds the look at the moment the event is
    // raised. "down:mouse-down" thus proves that the redraw comes before the handler call.
    void Record(const std::string& event) { events.push_back(event + ":" + Shown()); }
    std::string Shown() const {
        // The graphic is null until something has been drawn. Pixel (30, 25) must lie inside the
        // pictures, which are 60 by 30 here.
        const QImage* shown = button.Picture()->Graphic();
        return shown != nullptr ? LookName(shown->pixel(30, 25)) : "nothing";
    }

    TQmVclImageButton button;
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

// A left release inside raises the click first and the up second, and both handlers already see
// the normal look.
TEST_F(ImageButtonEvents, ClickShowsEachLookBeforeItsEventAndEndsOnTheNormalLook) {
    SendEnter(&button);
    SendPress(&button, {5, 5});
    SendRelease(&button, {6, 6});
    EXPECT_EQ(events, (Events{"enter:mouse-on", "down:mouse-down", "click:normal", "up:normal"}));
    EXPECT_EQ(Shown(), "normal") << "the normal look stays although the pointer is over it";
    SendLeave(&button);
    SendEnter(&button);
    EXPECT_EQ(Shown(), "mouse-on") << "the next entry shows the mouse-on look again";
}

// The leave arrives while the button is held and draws the normal look at once. The release at
// (200, 200) lies outside the 60 by 30 button, so it raises an up without a click, and it draws
// the mouse-on look although the pointer is gone.
TEST_F(ImageButtonEvents, PressInsideReleaseOutsideIsNoClickAndLeavesTheMouseOnLook) {
    SendEnter(&button);
    SendPress(&button, {5, 5});
    SendLeave(&button);
    SendRelease(&button, {200, 200});
    EXPECT_EQ(events, (Events{"enter:mouse-on", "down:mouse-down", "leave:normal", "up:mouse-on"}));
    EXPECT_EQ(Shown(), "mouse-on");
}

// An X server reports the leave of a held button only after its release.
TEST_F(ImageButtonEvents, DragOutAndReleaseInXServerOrderEndsOnTheMouseOnLook) {
    SendEnter(&button);
    SendPress(&button, {5, 5});
    // (30, 20) is still inside and adds no event. The move to (200, 200) has to raise the leave by
    // itself, because no leave has come from the window system yet.
    SendDrag(&button, {30, 20});
    SendDrag(&button, {200, 200});
    SendRelease(&button, {200, 200});
    // The button already counts the pointer as outside, so this must neither log a second "leave"
    // nor draw the normal look over the mouse-on one.
    SendLeave(&button);
    EXPECT_EQ(events, (Events{"enter:mouse-on", "down:mouse-down", "leave:normal", "up:mouse-on"}));
    EXPECT_EQ(Shown(), "mouse-on") << "the late leave changes nothing";
}

TEST_F(ImageButtonEvents, DraggingBackInWhileHeldEntersAgainAndClicks) {
    SendEnter(&button);
    SendPress(&button, {5, 5});
    SendDrag(&button, {200, 200});
    // Coming back shows the mouse-on look, not mouse-down, though the button is still held. The
    // press stays pending during the trip outside, so a release inside completes the click.
    SendDrag(&button, {10, 10});
    SendRelease(&button, {10, 10});
    EXPECT_EQ(events, (Events{"enter:mouse-on", "down:mouse-down", "leave:normal", "enter:mouse-on",
                              "click:normal", "up:normal"}));
}

// With no click to end on the normal look, the release returns to mouse-on, unlike a left release
// at the same place.
TEST_F(ImageButtonEvents, RightButtonDrawsTheLooksButGivesNoClick) {
    SendEnter(&button);
    SendPress(&button, {5, 5}, Qt::RightButton);
    SendRelease(&button, {5, 5}, Qt::RightButton);
    EXPECT_EQ(events, (Events{"enter:mouse-on", "down:mouse-down", "up:mouse-on"}));
}

TEST_F(ImageButtonEvents, DisabledButtonShowsItsPictureAndIgnoresTheMouse) {
    // Qt delivers no mouse events to a disabled QWidget, so the button keeps a flag of its own and
    // filters the events itself.
    button.SetEnabled(false);
    EXPECT_EQ(Shown(), "disabled");
    EXPECT_TRUE(button.isEnabled()) << "the control itself stays enabled to see the mouse";
    SendEnter(&button);
    SendPress(&button, {5, 5});
    SendRelease(&button, {5, 5});
    SendLeave(&button);
    EXPECT_TRUE(events.empty()) << "events raised while disabled: " << events.size();
    EXPECT_EQ(Shown(), "disabled");
    EXPECT_EQ(button.Cursor(), crDefault) << "pointer entry sets the arrow";

    button.SetEnabled(true);
    EXPECT_EQ(Shown(), "normal");
    EXPECT_EQ(button.Cursor(), crDefault) << "enabling again does not restore the hand";
}

TEST_F(ImageButtonEvents, PropertyWriteWhileHoveringShowsTheNormalLook) {
    SendEnter(&button);
    // The new mouse-on picture has the mouse-down colour on purpose: had the setter redrawn at
    // once, Shown() would answer "mouse-down".
    button.SetPicMouseOn(Picture(FilledPicture(60, 30, kMouseDown)).get());
    EXPECT_EQ(Shown(), "mouse-on") << "a new mouse-on picture waits for the next look change";
    // Writing a caption property does redraw, and it starts over from the normal look without
    // regard to the hovering pointer.
    button.SetCaptionLeft(3);
    EXPECT_EQ(Shown(), "normal");
}

// A state picture without an alpha plane leaves the shown alpha alone: the blend skips
// its alpha pass, so the normal picture's alpha stays.
TEST(ImageButton, StatePictureWithoutAlphaKeepsTheNormalPicturesAlpha) {
    TQmVclImageButton button;
    button.SetEnableAnimation(false);
    button.SetPicNormal(Picture(FilledPicture(20, 10, qRgba(255, 0, 0, 90))).get());
    QImage opaqueGreen(20, 10, QImage::Format_RGB32);
    opaqueGreen.fill(qRgb(0, 255, 0));
    button.SetPicMouseOn(Picture(opaqueGreen).get());
    // If the setter converted the picture to a format with alpha, its pixels would count as
    // opaque, and the blend at full opacity would replace the 90 checked below by 255.
    EXPECT_FALSE(button.PicMouseOn()->Graphic()->hasAlphaChannel()) << "no alpha plane gained";
    SendEnter(&button);
    const QRgb shown = button.Picture()->Graphic()->pixel(5, 5);
    EXPECT_EQ(qGreen(shown), 255) << "the colours are the mouse-on picture's";
    EXPECT_EQ(qAlpha(shown), 90) << "the alpha is the normal picture's";
}

TEST(ImageButton, StartValues) {
    TQmVclImageButton button;
    EXPECT_EQ(button.Picture()->Graphic(), nullptr) << "construction draws nothing";
    EXPECT_TRUE(button.AutoSize());
    EXPECT_EQ(button.Cursor(), crHandPoint);
    EXPECT_TRUE(button.Enabled());
    EXPECT_FALSE(button.NeedStretch());
    EXPECT_TRUE(button.EnableAnimation());
    EXPECT_EQ(button.CaptionAlign(), TTextAlign::taCustom);
    EXPECT_EQ(QPoint(button.CaptionLeft(), button.CaptionTop()), QPoint(40, 8));
    EXPECT_EQ(QPoint(button.PicSmallPosLeft(), button.PicSmallPosTop()), QPoint(10, 7));
    // Steps 0 to 64 at 4 apiece give 65 opacities: 0, 4, 8 and so on to 252, then 256 held to 255.
    EXPECT_EQ(button.AnimationStart(), 0);
    EXPECT_EQ(button.AnimationEnd(), 64);
    EXPECT_EQ(button.AnimationParam(), 4);
    for (const TFont* font : {button.Font(), button.FontDisable()}) {
        EXPECT_EQ(font->Name(), QStringLiteral("Tahoma"));
        // In the VCL a negative height means the character height without internal leading, so the
        // sign matters as much as the number.
        EXPECT_EQ(font->Height(), -11);
        EXPECT_EQ(font->Style(), TFontStyles(fsBold));
    }
    EXPECT_EQ(button.Font()->Color(), clBlack);
    EXPECT_EQ(button.FontDisable()->Color(), clGray);
}

// The normal picture is the base of the drawing. While it is empty, pictures for other states, an
// overlay and a caption together still produce no graphic.
TEST(ImageButton, EmptyNormalPictureShowsNothingInAnyState) {
    TQmVclImageButton button;
    button.SetEnableAnimation(false);
    button.SetPicMouseOn(Picture(FilledPicture(20, 20, kMouseOn)).get());
    button.SetPicDisabled(Picture(FilledPicture(20, 20, kDisabled)).get());
    button.SetPicSmallNormal(Picture(FilledPicture(4, 4, kSmall)).get());
    button.SetCaption(QStringLiteral("OK"));
    SendEnter(&button);
    EXPECT_EQ(button.Picture()->Graphic(), nullptr);
    button.SetEnabled(false);
    EXPECT_EQ(button.Picture()->Graphic(), nullptr);
}

TEST(ImageButton, NormalPictureSizesTheButtonAlsoWhenCopiedStraightIntoIt) {
    TQmVclImageButton button;
    // Setting the picture resizes the button and turns AutoSize off, which is on after
    // construction.
    button.SetPicNormal(Picture(FilledPicture(94, 34, kNormal)).get());
    EXPECT_EQ(button.size(), QSize(94, 34));
    EXPECT_FALSE(button.AutoSize());

    TQmVclImageButton copy;
    copy.SetEnableAnimation(false);
    // Assign works on the picture object the button hands out and goes past SetPicNormal. The
    // button must still notice the change, as both its size and the shown picture have to follow.
    // Pixel (93, 33) below is the last one of 94 by 34.
    copy.PicNormal()->Assign(button.PicNormal());
    EXPECT_EQ(copy.size(), QSize(94, 34));
    ASSERT_NE(copy.Picture()->Graphic(), nullptr);
    EXPECT_EQ(copy.Picture()->Graphic()->pixel(93, 33), kNormal);
}

TEST(ImageButton, OverlayIsDrawnOnEnabledLooksAndMovesWhenPressed) {
    TQmVclImageButton button;
    button.SetEnableAnimation(false);
    button.SetPicNormal(Picture(FilledPicture(40, 30, qRgba(0, 0, 0, 100))).get());
    button.SetPicSmallNormal(Picture(FilledPicture(3, 3, kSmall)).get());
    const QImage* shown = button.Picture()->Graphic();
    // The 3 by 3 overlay covers columns 10 to 12 and rows 7 to 9. It is opaque, yet the shown
    // alpha stays 100 because the overlay changes colours only.
    EXPECT_EQ(shown->pixel(10, 7), qRgba(255, 255, 0, 100)) << "overlay at (10, 7), alpha kept";
    EXPECT_EQ(shown->pixel(9, 7), qRgba(0, 0, 0, 100));
    SendPress(&button, {1, 1});
    // The graphic is fetched again, since the press redraws it and the earlier pointer may be
    // stale. The overlay now covers columns 11 to 13 and rows 8 to 10, so (10, 7) shows the base
    // again and (13, 10) is newly covered. No mouse-down picture is set, so that base is still the
    // normal picture.
    shown = button.Picture()->Graphic();
    EXPECT_EQ(shown->pixel(10, 7), qRgba(0, 0, 0, 100)) << "pressed: moved one pixel";
    EXPECT_EQ(shown->pixel(13, 10), qRgba(255, 255, 0, 100));
}

TEST(ImageButton, DisabledLookUsesItsOwnOverlayAndWithoutPictureShowsThePlainNormal) {
    TQmVclImageButton button;
    button.SetEnableAnimation(false);
    button.SetPicNormal(Picture(FilledPicture(40, 30, kNormal)).get());
    button.SetPicSmallNormal(Picture(FilledPicture(3, 3, kSmall)).get());
    button.SetCaption(QStringLiteral("MMMM"));
    button.SetEnabled(false);
    EXPECT_EQ(*button.Picture()->Graphic(), FilledPicture(40, 30, kNormal))
        << "no disabled picture: the normal picture without overlay or caption";

    button.SetCaption(QString());
    button.SetPicDisabled(Picture(FilledPicture(40, 30, kDisabled)).get());
    button.SetPicSmallDisabled(Picture(FilledPicture(3, 3, qRgba(0, 0, 255, 255))).get());
    // (11, 8) is the middle of the overlay at its start position (10, 7). Blue there means that
    // the disabled overlay was drawn, not the yellow one of the enabled looks.
    EXPECT_EQ(button.Picture()->Graphic()->pixel(11, 8), qRgba(0, 0, 255, 255));
}

// The frame a caption must give: the picture with the caption drawn in at `at`.
QImage ExpectedCaptionFrame(const QImage& picture, const QString& text, const TFont& font,
                            QPoint at) {
    // The deep copy keeps the picture, which all cases share, free of text. Since the expected
    // text is drawn with a helper from the skin code, the comparison checks place, font and
    // colour, not the shape of the glyphs.
    QImage frame = picture.copy();
    DrawTextIntoColours(frame, text, font.ToQFont(), ToQColor(font.Color()), at);
    return frame;
}

// One placement to check: `offset` goes into CaptionLeft and CaptionTop, and `expected` works out
// the position. It is a function because the extent of the text depends on the machine's fonts and
// is known only at run time.
struct CaptionPlacement {
    TTextAlign align;
    QPoint offset;
    bool pressed;
    std::function<QPoint(QSize button, QSize caption)> expected;
};

TEST(ImageButton, CaptionIsPlacedByItsAlignmentAndOnlyCustomMovesWhenPressed) {
    const QImage picture = FilledPicture(162, 41, qRgba(255, 255, 255, 255));
    const QString text = QStringLiteral("安装 OK");
    // Left adds a margin of 1 to the offset, so 2 becomes x = 3. Right takes the margin from the
    // far side: 162 - 1 - text width - 2. Both are centred vertically before the top offset is
    // added.
    const CaptionPlacement cases[] = {
        {TTextAlign::taCustom, {40, 8}, false, [](QSize, QSize) { return QPoint(40, 8); }},
        {TTextAlign::taCustom, {40, 8}, true, [](QSize, QSize) { return QPoint(41, 9); }},
        {TTextAlign::taCenter,
         {0, 0},
         false,
         [](QSize b, QSize c) {
             return QPoint((b.width() - c.width()) / 2, (b.height() - c.height()) / 2);
         }},
        {TTextAlign::taCenter,
         {0, 0},
         true,
         [](QSize b, QSize c) {
             return QPoint((b.width() - c.width()) / 2, (b.height() - c.height()) / 2);
         }},
        {TTextAlign::taLeft,
         {2, 1},
         true,
         [](QSize b, QSize c) { return QPoint(3, (b.height() - c.height()) / 2 + 1); }},
        {TTextAlign::taRight,
         {-2, 0},
         false,
         [](QSize b, QSize c) {
             return QPoint(b.width() - 1 - c.width() - 2, (b.height() - c.height()) / 2);
         }},
    };
    for (const CaptionPlacement& c : cases) {
        TQmVclImageButton button;
        button.SetEnableAnimation(false);
        button.SetPicNormal(Picture(picture).get());
        // The mouse-down picture equals the normal one, so a press can change the frame only by
        // moving the caption.
        button.SetPicMouseDown(Picture(picture).get());
        button.SetCaptionAlign(c.align);
        button.SetCaptionLeft(c.offset.x());
        button.SetCaptionTop(c.offset.y());
        button.SetCaption(text);
        if (c.pressed)
            SendPress(&button, {1, 1});
        const QSize extent = MeasureCaption(text, button.Font()->ToQFont());
        const QPoint at = c.expected(button.size(), extent);
        EXPECT_EQ(*button.Picture()->Graphic(),
                  ExpectedCaptionFrame(picture, text, *button.Font(), at))
            << "align " << static_cast<int>(c.align) << ", pressed " << c.pressed
            << ": caption not at (" << at.x() << "," << at.y() << ")";
    }
}

TEST(ImageButton, CaptionOverTransparentPartsIsInvisible) {
    QWidget parent;
    parent.resize(100, 40);
    // The parent paints a solid colour behind the button, and render() puts the two together as on
    // screen. Looking at the button's graphic alone would not do: text colours are written under
    // transparent pixels too and vanish only once the alpha is applied.
    parent.setAutoFillBackground(true);
    parent.setPalette(QPalette(QColor(10, 200, 30)));
    TQmVclImageButton button(&parent);
    button.SetEnableAnimation(false);
    // Transparent left half, opaque white right half.
    const QImage picture = PatternPicture(100, 40, [](int x, int) {
        return x < 50 ? qRgba(255, 255, 255, 0) : qRgba(255, 255, 255, 255);
    });
    button.SetPicNormal(Picture(picture).get());
    button.SetCaptionAlign(TTextAlign::taLeft);
    button.SetCaptionLeft(0);
    button.SetCaptionTop(0);
    // Twenty wide letters from the left edge run through the transparent half into the opaque one,
    // so both halves have text to test.
    button.SetCaption(QStringLiteral("MMMMMMMMMMMMMMMMMMMM"));

    QImage screen(100, 40, QImage::Format_ARGB32);
    parent.render(&screen);
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) {
            const QRgb seen = screen.pixel(x, y);
            if (x < 50)
                ASSERT_EQ(seen, qRgb(10, 200, 30)) << "caption shows through at " << x << "," << y;
            else if (seen != qRgb(255, 255, 255))
                ++inked;
        }
    // The limit is low because the number of inked pixels varies with the font.
    EXPECT_GT(inked, 20) << "the caption shows over the opaque half";
}

// Logs a fade frame by frame: entry i of `opacities` belongs to entry i of `frames`. Animation
// keeps its start value, which is on.
class ImageButtonFade : public testing::Test {
  protected:
    void SetUp() override {
        button.SetPicNormal(Picture(FilledPicture(20, 10, qRgba(200, 200, 200, 200))).get());
        button.SetPicMouseOn(Picture(FilledPicture(20, 10, qRgba(100, 0, 50, 255))).get());
        button.SetPicMouseDown(Picture(FilledPicture(20, 10, qRgba(0, 0, 0, 0))).get());
        // Attached after the pictures are set, so frames drawn during the set-up are not logged.
        button.OnFrameShown = [this](TObject*, int opacity) {
            opacities.push_back(opacity);
            frames.push_back(button.Picture()->Graphic()->pixel(5, 5));
        };
    }

    TQmVclImageButton button;
    std::vector<int> opacities;
    std::vector<QRgb> frames;
};

// Restates the blend formula, so the expected values do not come from the code under test. Each
// product is truncated on its own: 200 to 100 at opacity 4 gives 196 + 1 = 197, and 200 to 200
// gives 196 + 3 = 199, one less than either end.
int Blend(int from, int to, int opacity) {
    return from * (255 - opacity) / 255 + to * opacity / 255;
}

TEST_F(ImageButtonFade, FirstEntryFadesFromNormalToMouseOnInSixtyFiveFrames) {
    SendEnter(&button);
    // The count is right as soon as SendEnter returns, so the whole fade has run within that call.
    ASSERT_EQ(frames.size(), 65u);
    for (size_t i = 0; i < frames.size(); ++i) {
        const int a = opacities[i];
        const QRgb want =
            qRgba(Blend(200, 100, a), Blend(200, 0, a), Blend(200, 50, a), Blend(200, 255, a));
        ASSERT_EQ(frames[i], want) << "frame " << i << " at opacity " << a;
    }
    EXPECT_EQ(opacities.front(), 0);
    EXPECT_EQ(opacities[1], 4);
    EXPECT_EQ(opacities.back(), 255);
}

TEST_F(ImageButtonFade, ClickFadesInThirtyThreeFramesAndEveryFadeStartsFromNormal) {
    SendEnter(&button);
    frames.clear();
    opacities.clear();
    // The mouse-on look is on display at this point, yet the first frame of the press fade is the
    // normal picture.
    SendPress(&button, {1, 1});
    ASSERT_EQ(frames.size(), 65u);
    EXPECT_EQ(frames.front(), qRgba(200, 200, 200, 200)) << "the press fades from normal";
    EXPECT_EQ(frames.back(), qRgba(0, 0, 0, 0));
    frames.clear();
    // One release runs two fades in a row: a fast one for the click, then one at the usual pace.
    SendRelease(&button, {1, 1});
    EXPECT_EQ(frames.size(), 33u + 65u) << "click: 33 frames, then the release: 65";
}

TEST_F(ImageButtonFade, NoFadeBeforeTheFirstEntryOrWhenAnimationIsOff) {
    // The first pointer entry arms the fading. Before it, a property write draws a single frame at
    // full opacity.
    button.SetCaptionTop(3);
    EXPECT_EQ(opacities, std::vector<int>{255}) << "not armed yet: one frame";
    SendEnter(&button);
    button.SetEnableAnimation(false);
    // Cleared after the switch, so a frame drawn by SetEnableAnimation would not count. The leave
    // and the entry then add one frame each.
    opacities.clear();
    SendLeave(&button);
    SendEnter(&button);
    EXPECT_EQ(opacities, (std::vector<int>{255, 255}));
}

TEST_F(ImageButtonFade, ArmedPropertyWriteFadesToo) {
    SendEnter(&button);
    opacities.clear();
    // The same write gives one frame before the first entry and a full fade after it.
    button.SetCaptionTop(3);
    EXPECT_EQ(opacities.size(), 65u);
}

TEST_F(ImageButtonFade, EndBeforeStartShowsNoFrameAndKeepsTheNormalPicture) {
    button.SetAnimationStart(10);
    button.SetAnimationEnd(5);
    // There is no step from 10 to 5, so no frame carries the mouse-on look to the screen, although
    // the entry itself takes place.
    SendEnter(&button);
    EXPECT_TRUE(frames.empty()) << frames.size() << " frames shown";
    EXPECT_EQ(button.Picture()->Graphic()->pixel(5, 5), qRgba(200, 200, 200, 200));
}

TEST(ImageButton, StretchKeepsBothEndsOfEveryStatePicture) {
    TQmVclImageButton button;
    button.SetEnableAnimation(false);
    const QImage picture = PatternPicture(162, 80, ColumnCode);
    button.SetPicNormal(Picture(picture).get());
    button.SetPicMouseOn(Picture(picture).get());
    button.SetPicDisabled(Picture(picture).get());
    button.SetNeedStretch(true);
    button.SetWidth(300);
    EXPECT_EQ(button.size(), QSize(300, 80));
    EXPECT_TRUE(button.PicMouseDown()->Empty()) << "an empty picture stays empty";
    for (const TPicture* stretched :
         {button.PicNormal(), button.PicMouseOn(), button.PicDisabled()}) {
        ASSERT_EQ(stretched->Width(), 300);
        const QImage& image = *stretched->Graphic();
        for (int x = 0; x < 300; ++x) {
            // From 162 to 300 columns: 0 to 39 stay as they are, 40 to 259 repeat source column
            // 40, and 260 to 299 show source columns 122 to 161.
            const int column = x < 40 ? x : x < 260 ? 40 : 162 - (300 - x);
            ASSERT_EQ(image.pixel(x, 79), ColumnCode(column, 79)) << "column " << x;
        }
    }
    EXPECT_EQ(button.Picture()->Width(), 300) << "the shown picture is the stretched one";
}

TEST(ImageButton, StretchToNarrowOrZeroWidthDoesNotBreakTheButton) {
    TQmVclImageButton button;
    button.SetEnableAnimation(false);
    button.SetPicNormal(Picture(PatternPicture(162, 20, ColumnCode)).get());
    button.SetNeedStretch(true);
    // 30 is less than one 40-column end, so the right end wins and the first column shown is 162 -
    // 30 = 132.
    button.SetWidth(30);
    EXPECT_EQ(button.PicNormal()->Width(), 30);
    EXPECT_EQ(button.PicNormal()->Graphic()->pixel(0, 0), ColumnCode(132, 0));
    // A stretch to 0 would leave nothing to stretch from later. Because the 30-column pictures are
    // kept, the next width of 100 works again.
    button.SetWidth(0);
    EXPECT_EQ(button.PicNormal()->Width(), 30) << "width 0 keeps the pictures";
    button.SetWidth(100);
    EXPECT_EQ(button.PicNormal()->Width(), 100);
}

} // namespace

/*
 * Sends mouse events to a link label and checks what it opens, in which order its callbacks run
 * and which colour its text has. The LinkLabel fixture replaces the label's ShellOpen with a
 * recorder, so a click ends in the fixture's lists and starts no program. The colour tests use
 * labels of their own and read the font, or the rendered pixels, after the pointer enters and
 * leaves. A final test checks that a check box picture list keeps separate copies of its pictures.
 */
#include "Process.h"
#include "QmVclCheckBoxPicList.h"
#include "QmVclUrllabel.h"
#include "SkinTestEvents.h"
#include "SkinTestPictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One recorded call, with the fields in the order of ShellOpen's arguments, because SetUp fills it
// by position.
struct ShellCall {
    QString verb, file, parameters, directory;
    int show;
};

// A label whose shell-open operation only records what it is given.
class LinkLabel : public testing::Test {
  protected:
    void SetUp() override {
        label.SetCaption(QStringLiteral("了解详情"));
        // Both callbacks append to `order`, which is how a test sees their sequence. `shellResult`
        // is read when the call happens, so a test can still change it after SetUp.
        label.ShellOpen = [this](const QString& verb, const QString& file,
                                 const QString& parameters, const QString& directory, int show) {
            calls.push_back({verb, file, parameters, directory, show});
            order.push_back("shell");
            return shellResult;
        };
        label.OnClick = [this](TObject*) { order.push_back("click"); };
    }

    // A click takes both events; the release is at the point of the press, inside the label.
    void ClickLabel() {
        SendPress(&label, {2, 2});
        SendRelease(&label, {2, 2});
    }

    TQmVclUrllabel label;
    std::vector<ShellCall> calls;
    std::vector<std::string> order;
    // As with ShellExecute, a value above 32 means success.
    int shellResult = 42;
};

TEST_F(LinkLabel, BlankAddressOnlyRaisesOnClick) {
    // QString::trimmed would not remove U+0001, so a blank address here includes control
    // characters as well as white space.
    for (const QString& url : {QString(), QStringLiteral("   "), QStringLiteral("\t\r\n \x01")}) {
        // `order` starts afresh for each address, while `calls` collects over the whole loop and
        // is checked once at the end.
        order.clear();
        label.SetURL(url);
        ClickLabel();
        EXPECT_EQ(order, std::vector<std::string>{"click"})
            << "URL \"" << url.toStdString() << "\" must start nothing";
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(LinkLabel, AddressGoesToTheShellUntrimmedBeforeOnClick) {
    label.SetURL(QStringLiteral(" https://example.invalid/license-agreement.htm "));
    shellResult = 2; // the shell failed: OnClick follows all the same
    ClickLabel();
    EXPECT_EQ(order, (std::vector<std::string>{"shell", "click"}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, QStringLiteral("open"));
    EXPECT_EQ(calls[0].file, QStringLiteral(" https://example.invalid/license-agreement.htm "));
    EXPECT_TRUE(calls[0].parameters.isEmpty());
    EXPECT_TRUE(calls[0].directory.isEmpty());
    EXPECT_EQ(calls[0].show, SW_SHOW);
}

TEST_F(LinkLabel, DisabledLabelGetsNoClick) {
    // With a usable address an enabled label would record both "shell" and "click", so an empty
    // list shows that disabling held back both.
    label.SetURL(QStringLiteral("https://example.invalid/"));
    label.SetEnabled(false);
    ClickLabel();
    EXPECT_TRUE(order.empty()) << order.size() << " calls while disabled";
}

TEST(LinkLabelColours, StartValuesTurnRedOnEntryAndBlueOnLeave) {
    TQmVclUrllabel label;
    EXPECT_EQ(label.Font()->Style(), TFontStyles(fsUnderline));
    EXPECT_EQ(label.Cursor(), crHandPoint);
    EXPECT_TRUE(label.URL().isEmpty());
    // The colour checks between the events prove that enter and leave reached the label, so a
    // count of zero is not just a sign of events that got lost.
    int events = 0;
    label.OnMouseEnter = [&](TObject*) { ++events; };
    label.OnMouseLeave = [&](TObject*) { ++events; };
    EXPECT_EQ(label.Font()->Color(), clBlue);
    SendEnter(&label);
    EXPECT_EQ(label.Font()->Color(), clRed);
    SendLeave(&label);
    EXPECT_EQ(label.Font()->Color(), clBlue);
    EXPECT_EQ(events, 0) << "the label raises no enter or leave events";
}

TEST(LinkLabelColours, LinkColourWrittenWhileHoveringShowsAtOnce) {
    TQmVclUrllabel label;
    // The pointer has to be inside first: the test is about colours written while the hover colour
    // is showing.
    SendEnter(&label);
    label.SetFontLinkColor(13865216);
    EXPECT_EQ(label.Font()->Color(), 13865216);
    label.SetFontHoverColor(clBlack);
    EXPECT_EQ(label.Font()->Color(), 13865216) << "the hover colour is only stored";
    // The stored hover colour is applied on entry, so the pointer must leave and come back before
    // it shows.
    SendLeave(&label);
    SendEnter(&label);
    EXPECT_EQ(label.Font()->Color(), clBlack);
}

// Counts the rendered pixels that are clearly of the given hue.
int PixelsOfHue(const QImage& image, QRgb hue) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Each channel may be off by less than 60. Glyph edges blended halfway with white are
            // left out: half blue is about (128, 128, 255), 128 away from pure blue.
            const auto near = [](int a, int b) { return qAbs(a - b) < 60; };
            if (near(qRed(p), qRed(hue)) && near(qGreen(p), qGreen(hue)) &&
                near(qBlue(p), qBlue(hue)))
                ++count;
        }
    return count;
}

TEST(LinkLabelColours, TextIsDrawnInTheHoverColour) {
    QWidget parent;
    parent.resize(200, 40);
    // The label is transparent, so the parent has to supply the backdrop. White is far from both
    // hues and adds nothing to either count.
    parent.setAutoFillBackground(true);
    parent.setPalette(QPalette(Qt::white));
    TQmVclUrllabel label(&parent);
    label.SetTransparent(true);
    label.Font()->SetHeight(-20);
    label.SetCaption(QStringLiteral("WWWW安装"));
    QImage screen(200, 40, QImage::Format_RGB32);
    parent.render(&screen);
    EXPECT_GT(PixelsOfHue(screen, qRgb(0, 0, 255)), 10);
    EXPECT_EQ(PixelsOfHue(screen, qRgb(255, 0, 0)), 0);
    SendEnter(&label);
    // The image is reused. The parent's fill covers the first rendering, so blue found now would
    // have been drawn by the label in this pass.
    parent.render(&screen);
    EXPECT_GT(PixelsOfHue(screen, qRgb(255, 0, 0)), 10);
    EXPECT_EQ(PixelsOfHue(screen, qRgb(0, 0, 255)), 0);
}

using PictureGetter = TPicture* (TQmVclCheckBoxPicList::*)() const;
using PictureSetter = void (TQmVclCheckBoxPicList::*)(const TPicture*);

TEST(CheckBoxPicList, EachOfTheTwelvePicturesIsItsOwnCopy) {
    // Pairing each getter with its setter lets one loop cover all the slots, and the index in the
    // array identifies the picture.
    const std::pair<PictureGetter, PictureSetter> pictures[] = {
        {&TQmVclCheckBoxPicList::PicCheckedNormal, &TQmVclCheckBoxPicList::SetPicCheckedNormal},
        {&TQmVclCheckBoxPicList::PicCheckedMouseOn, &TQmVclCheckBoxPicList::SetPicCheckedMouseOn},
        {&TQmVclCheckBoxPicList::PicCheckedDisabled, &TQmVclCheckBoxPicList::SetPicCheckedDisabled},
        {&TQmVclCheckBoxPicList::PicCheckedMouseDown,
         &TQmVclCheckBoxPicList::SetPicCheckedMouseDown},
        {&TQmVclCheckBoxPicList::PicGrayedNormal, &TQmVclCheckBoxPicList::SetPicGrayedNormal},
        {&TQmVclCheckBoxPicList::PicGrayedMouseOn, &TQmVclCheckBoxPicList::SetPicGrayedMouseOn},
        {&TQmVclCheckBoxPicList::PicGrayedDisabled, &TQmVclCheckBoxPicList::SetPicGrayedDisabled},
        {&TQmVclCheckBoxPicList::PicGrayedMouseDown, &TQmVclCheckBoxPicList::SetPicGrayedMouseDown},
        {&TQmVclCheckBoxPicList::PicUnCheckedNormal, &TQmVclCheckBoxPicList::SetPicUnCheckedNormal},
        {&TQmVclCheckBoxPicList::PicUnCheckedMouseOn,
         &TQmVclCheckBoxPicList::SetPicUnCheckedMouseOn},
        {&TQmVclCheckBoxPicList::PicUnCheckedDisabled,
         &TQmVclCheckBoxPicList::SetPicUnCheckedDisabled},
        {&TQmVclCheckBoxPicList::PicUnCheckedMouseDown,
         &TQmVclCheckBoxPicList::SetPicUnCheckedMouseDown},
    };
    TQmVclCheckBoxPicList list;
    TPicture source;
    for (size_t i = 0; i < std::size(pictures); ++i) {
        // The index becomes the red channel, so slot 3 must later read (3, 0, 0). A setter that
        // wrote to a neighbour's slot would leave a wrong number behind.
        source.SetGraphic(FilledPicture(12, 12, qRgb(static_cast<int>(i), 0, 0)));
        (list.*pictures[i].second)(&source);
    }
    // Changing the shared source after the last write exposes a list that kept a reference to it:
    // its slots would turn white.
    source.SetGraphic(FilledPicture(12, 12, qRgb(255, 255, 255)));
    for (size_t i = 0; i < std::size(pictures); ++i) {
        const TPicture* held = (list.*pictures[i].first)();
        ASSERT_FALSE(held->Empty()) << "picture " << i;
        EXPECT_EQ(held->Graphic()->pixel(11, 11), qRgb(static_cast<int>(i), 0, 0))
            << "picture " << i << " is not the copy written to it";
    }
    // Emptying a picture leaves the others as they are, as a list with empty grayed
    // pictures is.
    list.SetPicGrayedNormal(nullptr);
    // A null argument empties the slot, yet the getter still returns a picture object that can be
    // asked.
    EXPECT_TRUE(list.PicGrayedNormal()->Empty());
    EXPECT_FALSE(list.PicGrayedMouseOn()->Empty());
}

} // namespace

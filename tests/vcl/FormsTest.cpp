/*
 * Checks forms and the application: closing, order of creation, the main run, modal runs, posted
 * messages, placement and rounded window shapes. Tests that enter an event loop arrange beforehand
 * what should end it, then start a Watchdog, so Run or ShowModal returns either by the tested path
 * or by the timeout, and Fired() tells which. Handlers note what happened in locals or form
 * members, which are checked once the loop has returned. Some callbacks reach the application
 * through the global Application, so a test that needs one builds its TApplication first.
 */
#include "Forms.h"
#include "WindowRoutines.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Ends a run that would otherwise never end, so a broken modal loop fails the test
// instead of hanging it.
class Watchdog {
  public:
    // Fired() depends on the single shot: such a timer turns inactive once it times out, while a
    // repeating one would stay active. The 5000 ms count from here, so build the object just
    // before entering the loop, which is what delivers the timeout.
    Watchdog() {
        QObject::connect(&timer_, &QTimer::timeout, [] { Application->Terminate(); });
        timer_.setSingleShot(true);
        timer_.start(5000);
    }
    bool Fired() const { return !timer_.isActive(); }

  private:
    // Stops when the Watchdog is destroyed, so a test that ends in time leaves no Terminate()
    // pending for the next one.
    QTimer timer_;
};

TEST(TFormTest, CloseRunsOnCloseAndCaNoneKeepsTheFormOpen) {
    TApplication application;
    TForm form;
    // The handler captures this by reference, so assigning it later changes the reply without
    // installing a new handler.
    TCloseAction answer = caNone;
    int closes = 0;
    form.OnClose = [&](TObject* sender, TCloseAction& action) {
        EXPECT_EQ(&form, sender);
        EXPECT_EQ(caHide, action) << "the default action";
        action = answer;
        ++closes;
    };
    form.Show();

    form.Close();
    EXPECT_TRUE(form.isVisible()) << "caNone keeps the form open";
    form.close();
    EXPECT_EQ(2, closes) << "the desktop's close request reaches OnClose too";
    EXPECT_TRUE(form.isVisible());

    answer = caHide;
    form.Close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(application.Terminated()) << "the form is not the main form";
}

class CreateProbe : public TForm {
  public:
    // Static because CreateForm builds the object itself and leaves no way to pass this in. It
    // must be set before CreateForm, since OnCreate dereferences it.
    static inline CreateProbe** reference = nullptr;
    // Both flags start at the value the test rejects, so an OnCreate that never runs fails the
    // test too.
    bool referenceSetDuringCreate = false;
    bool mainFormSetDuringCreate = true;

    CreateProbe() {
        OnCreate = [this](TObject* sender) {
            // True only if CreateForm has stored the new form in the caller's variable before it
            // raises OnCreate.
            referenceSetDuringCreate = sender == this && *reference == this;
            mainFormSetDuringCreate = Application->MainForm() != nullptr;
        };
    }
};

TEST(TApplicationTest, CreateFormSetsTheReferenceBeforeOnCreateAndThenTheMainForm) {
    TApplication application;
    CreateProbe* form = nullptr;
    CreateProbe::reference = &form;
    application.CreateForm(form);
    ASSERT_NE(nullptr, form);
    EXPECT_TRUE(form->referenceSetDuringCreate);
    EXPECT_FALSE(form->mainFormSetDuringCreate) << "the main form is registered after OnCreate";
    EXPECT_EQ(form, application.MainForm());

    CreateProbe* second = nullptr;
    CreateProbe::reference = &second;
    application.CreateForm(second);
    EXPECT_EQ(form, application.MainForm()) << "only the first form becomes the main form";
}

TEST(TApplicationTest, ClosingTheMainFormEndsTheRunWithTheExitCode) {
    TApplication application;
    application.Initialize();
    TForm* form = nullptr;
    application.CreateForm(form);
    int shows = 0;
    form->OnShow = [&](TObject*) {
        ++shows;
        // Queued rather than called directly, so the close comes on a later turn of the loop,
        // after OnShow has returned. With the form as context, the call is dropped if the form is
        // destroyed first.
        QTimer::singleShot(0, form, [form] { form->Close(); });
    };
    application.SetExitCode(5);
    Watchdog watchdog;
    EXPECT_EQ(5, application.Run());
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(1, shows) << "Run shows the main form";
    EXPECT_TRUE(application.Terminated());
}

TEST(TApplicationTest, HideApplicationWindowKeepsTheMainFormFromShowing) {
    TApplication application;
    TForm* form = nullptr;
    application.CreateForm(form);
    HideApplicationWindow(true);
    int shows = 0;
    form->OnShow = [&](TObject*) { ++shows; };
    // A main form that is not shown gives no OnShow to close it from, so the run is ended by a
    // call queued for the loop.
    QTimer::singleShot(0, [] { Application->Terminate(); });
    Watchdog watchdog;
    application.Run();
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(0, shows) << "the run went by without showing the main form";
    EXPECT_FALSE(form->isVisible());
}

// A form that records the messages posted to it, and closes itself on one of them.
class MessageForm : public TForm {
  public:
    static constexpr unsigned closeMessage = WM_USER + 1;
    struct Received {
        TMessage message;
        bool duringModalRun;
    };
    std::vector<Received> received;
    // Borrowed, not owned: the form whose modal run is being watched. While it is null,
    // duringModalRun is recorded as false.
    TForm* modal = nullptr;

  protected:
    void WndProc(TMessage& message) override {
        // The close message is neither recorded nor passed on to TForm, so received holds only the
        // other messages.
        if (message.Msg == closeMessage) {
            Close();
            return;
        }
        // Copied before TForm sees it, since the base takes a non-const reference. Visibility is
        // sampled on delivery because the modal form is already closed when the test looks.
        received.push_back({message, modal != nullptr && modal->isVisible()});
        TForm::WndProc(message);
    }
};

TEST(TFormTest, ShowModalEndsWhenTheFormClosesAndPostedMessagesArriveMeanwhile) {
    TApplication application;
    MessageForm main;
    MessageForm dialog;
    main.modal = &dialog;
    int closes = 0;
    dialog.OnClose = [&](TObject*, TCloseAction&) { ++closes; };

    // Both messages wait until ShowModal runs its loop. Their order matters: the one for main is
    // queued ahead of the one that closes the dialog, so it arrives while the dialog is still
    // visible.
    PostMessageW(main.Handle(), WM_USER + 247, 3, 4);
    PostMessageW(dialog.Handle(), MessageForm::closeMessage, 0, 0);
    Watchdog watchdog;
    EXPECT_EQ(mrCancel, dialog.ShowModal());

    EXPECT_FALSE(watchdog.Fired()) << "the modal run ended by the close, not by the watchdog";
    EXPECT_EQ(1, closes);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(1u, main.received.size()) << "the other window's message was delivered";
    EXPECT_EQ(WM_USER + 247, main.received[0].message.Msg);
    EXPECT_EQ(3u, main.received[0].message.WParam);
    EXPECT_EQ(4, main.received[0].message.LParam);
    EXPECT_TRUE(main.received[0].duringModalRun);
}

TEST(TFormTest, ShowModalStaysWhileOnCloseAnswersCaNone) {
    TApplication application;
    MessageForm dialog;
    int closes = 0;
    dialog.OnClose = [&](TObject*, TCloseAction& action) {
        // Only the first close is refused; the second leaves the action as it came, so ShowModal
        // can return. That is why two close messages are queued.
        if (++closes == 1)
            action = caNone;
    };
    PostMessageW(dialog.Handle(), MessageForm::closeMessage, 0, 0);
    PostMessageW(dialog.Handle(), MessageForm::closeMessage, 0, 0);
    Watchdog watchdog;
    dialog.ShowModal();
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(2, closes) << "the first close was refused, the second ended the run";
}

TEST(TFormTest, OnCanResizeCanRefuseEverySizeChange) {
    TForm form;
    form.SetClientWidth(618);
    form.SetClientHeight(399);
    // Installed after the client size is set, because it refuses each size change from then on.
    // The position is not part of the refusal: SetBounds still moves the form to (10, 20).
    form.OnCanResize = [](TObject*, int&, int&, bool& resize) { resize = false; };
    form.SetBounds(10, 20, 300, 200);
    EXPECT_EQ(QSize(618, 399), form.size());
    EXPECT_EQ(QPoint(10, 20), form.pos());
}

TEST(TFormTest, DesktopCentredFormIsPlacedInTheScreensMiddleOnFirstShow) {
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetPosition(poDesktopCenter);
    form.SetClientWidth(200);
    form.SetClientHeight(100);
    form.Show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // center() rounds to whole pixels, hence the slack of 2. On an 800 by 600 area the centre is
    // (399, 299), and a 200 by 100 form at (300, 250) has that same centre, a distance of 0.
    EXPECT_LE((form.geometry().center() - screen.center()).manhattanLength(), 2);
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST(RoundWindowCornersTest, MaskLeavesTheCornersOutAndTheRestIn) {
    TForm form;
    form.SetClientWidth(618);
    form.SetClientHeight(399);
    RoundWindowCorners(&form, 11);
    const QRegion mask = form.mask();
    // The points fit corner arcs of diameter 11. In row 0 the pixel centres lie 5 above the arc's
    // centre, where its half-width is sqrt(5.5 * 5.5 - 5 * 5), about 2.3. The arc so starts at x =
    // 3.2, which leaves out pixel 2 (centre 2.5) and takes in pixel 3 (centre 3.5).
    for (const QPoint corner : {QPoint(0, 0), QPoint(617, 0), QPoint(0, 398), QPoint(617, 398),
                                QPoint(1, 1), QPoint(2, 0)})
        EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    for (const QPoint inside : {QPoint(309, 199), QPoint(309, 0), QPoint(0, 199), QPoint(617, 199),
                                QPoint(309, 398), QPoint(3, 0), QPoint(5, 5)})
        EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
}

TEST(RoundWindowCornersTest, RegionIsSymmetricAndRadiusZeroIsTheWholeRectangle) {
    // The first two arguments are the last column and row, not a size: 10 and 5 give 11 by 6
    // pixels.
    EXPECT_EQ(QRegion(0, 0, 11, 6), RoundRectRegion(10, 5, 0));
    const QRegion region = RoundRectRegion(40, 30, 9);
    // Compares each point with the one opposite it through the centre, so (0, 0) pairs with (40,
    // 30). ASSERT stops at the first mismatch instead of reporting up to 41 * 31 = 1271 of them.
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 41; ++x)
            ASSERT_EQ(region.contains(QPoint(x, y)), region.contains(QPoint(40 - x, 30 - y)))
                << x << "," << y;
}

} // namespace

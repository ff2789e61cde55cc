/*
 * Checks that messages posted by a worker thread reach a Qt object complete and in order, both
 * straight through PostMessageW and through TMessagePacer. The receiver collects them while its
 * event loop runs on the test's thread; the worker's final message ends that loop, and the test
 * then compares the record with what was sent. Other tests cover the pacer's timing and its
 * destruction, a null window, and closing a thread handle.
 */
#include "Messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

constexpr unsigned WM_TEST_PROGRESS = WM_USER + 247;
constexpr unsigned WM_TEST_DONE = WM_USER + 100;

// Stands for a window: records every message it is handed, on its own thread.
class Receiver : public QObject {
  public:
    bool event(QEvent* event) override {
        // Other events, such as those Qt sends on its own, keep their usual handling and stay out
        // of the record.
        if (event->type() != TMessageEvent::EventType())
            return QObject::event(event);
        const TMessage& message = static_cast<TMessageEvent*>(event)->Message();
        received.push_back(message);
        if (message.Msg == WM_TEST_DONE)
            loop.quit();
        return true;
    }

    std::vector<TMessage> received;
    QEventLoop loop;
};

TEST(PostMessage, EveryMessageOfAWorkerArrivesInOrderWithTheFinalOneLast) {
    constexpr int kCount = 200000;
    Receiver window;
    // The worker may post before the loop below runs. The loop is ended on delivery, not on
    // posting, so an early final message is not missed.
    HANDLE worker = CreateThread([&window] {
        for (int i = 0; i < kCount; ++i)
            PostMessageW(&window, WM_TEST_PROGRESS, 0, i);
        PostMessageW(&window, WM_TEST_DONE, 1, 0);
        return 0u;
    });
    ASSERT_TRUE(worker);
    // Only a lost final message could keep the loop running this long.
    QTimer::singleShot(std::chrono::minutes(2), &window.loop, &QEventLoop::quit);
    window.loop.exec();
    CloseHandle(worker);
    // Delivers whatever is still queued after the loop has ended, so that a message behind the
    // final one shows up as a wrong count.
    QCoreApplication::processEvents();

    ASSERT_EQ(window.received.size(), static_cast<size_t>(kCount + 1)) << "messages were lost";
    for (int i = 0; i < kCount; ++i) {
        const TMessage& m = window.received[static_cast<size_t>(i)];
        ASSERT_TRUE(m.Msg == WM_TEST_PROGRESS && m.WParam == 0 && m.LParam == i)
            << "message " << i << " is out of order: Msg " << m.Msg << ", lParam " << m.LParam;
    }
    const TMessage& last = window.received.back();
    EXPECT_EQ(last.Msg, WM_TEST_DONE);
    EXPECT_EQ(last.WParam, 1u);
}

// Hands every message the window receives to a filter first, as a test or a recorder would.
class FilterCount : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        // Returning false lets the event go on to the window, so counting does not change what
        // arrives.
        seen += event->type() == TMessageEvent::EventType() ? 1 : 0;
        return false;
    }
    int seen = 0;
};

TEST(MessagePacer, EveryMessageOfAWorkerArrivesInOrderThroughTheWindowsFilters) {
    constexpr int kCount = 200000;
    Receiver window;
    FilterCount filter;
    window.installEventFilter(&filter);
    TMessagePacer pacer(&window, 10);
    HANDLE worker = CreateThread([&pacer] {
        for (int i = 0; i < kCount; ++i)
            pacer.Post(WM_TEST_PROGRESS, 0, i);
        pacer.Post(WM_TEST_DONE, 1, 0);
        return 0u;
    });
    ASSERT_TRUE(worker);
    QTimer::singleShot(std::chrono::minutes(2), &window.loop, &QEventLoop::quit);
    window.loop.exec();
    // The worker holds a reference to the pacer, so its end must be awaited before the pacer
    // leaves scope.
    CloseHandle(worker);

    ASSERT_EQ(window.received.size(), static_cast<size_t>(kCount + 1)) << "messages were lost";
    // 200000 progress messages and the final one make 200001 events. A message that went past the
    // filters would be missing here.
    EXPECT_EQ(filter.seen, kCount + 1);
    for (int i = 0; i < kCount; ++i) {
        const TMessage& m = window.received[static_cast<size_t>(i)];
        ASSERT_TRUE(m.Msg == WM_TEST_PROGRESS && m.LParam == i)
            << "message " << i << " is out of order: Msg " << m.Msg << ", lParam " << m.LParam;
    }
    EXPECT_EQ(window.received.back().Msg, WM_TEST_DONE);
}

TEST(MessagePacer, AMessageAfterAQuietSpellArrivesWithoutWaitingForTheInterval) {
    Receiver window;
    // With an interval of a minute, a message held back for it could not arrive in the single
    // round of event handling below.
    TMessagePacer pacer(&window, 60000);
    pacer.Post(WM_TEST_PROGRESS, 0, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.received.size(), 1u) << "the first report shows at once";
}

TEST(MessagePacer, GoingAwayWithMessagesStillQueuedDeliversNothingMore) {
    Receiver window;
    {
        // The pacer is destroyed at the end of this block, before any event handling could deliver
        // its message.
        TMessagePacer pacer(&window, 10);
        pacer.Post(WM_TEST_PROGRESS, 0, 1);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.received.empty());
}

TEST(PostMessage, NoWindowIsRefused) {
    EXPECT_FALSE(PostMessageW(nullptr, WM_USER, 0, 0));
}

TEST(CreateThread, RunsAtOnceAndClosingWaitsForTheEnd) {
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    HANDLE worker = CreateThread([&] {
        started = true;
        // Holds the thread open, so that it cannot have finished before the test sets release.
        while (!release)
            std::this_thread::yield();
        finished = true;
        return 0u;
    });
    ASSERT_TRUE(worker);
    while (!started)
        std::this_thread::yield();
    release = true;
    CloseHandle(worker);
    EXPECT_TRUE(finished) << "CloseHandle returned before the thread had ended";
    // CloseHandle empties the variable it is given; the call after this one closes an already
    // empty handle.
    EXPECT_FALSE(worker);
    CloseHandle(worker);
}

} // namespace

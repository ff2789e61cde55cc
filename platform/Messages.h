#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Window messages and worker threads.
//
// A window is any QObject living on the window's thread; a posted message reaches it
// as a TMessageEvent through Qt's event queue, which keeps the order of posting and
// has no fixed size, so no message is ever dropped. Forms hand such events to their
// WndProc (see the VCL layer).

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using HWND = QObject*;

struct TMessage {
    unsigned Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
};

class TMessageEvent : public QEvent {
  public:
    explicit TMessageEvent(const TMessage& message);
    static QEvent::Type EventType();
    const TMessage& Message() const { return message_; }

  private:
    TMessage message_;
};

constexpr unsigned WM_USER = 0x0400;

// Posts the message to the window's thread and returns at once; false when there is
// no window.
bool PostMessageW(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam);

// Posting for a worker that reports very often, such as once per file: its messages wait
// in a queue of the window's own, and the window's thread is woken for them at most once
// per interval instead of once per message. Each message then reaches the window on its
// own (through its event filters, as a posted one would), in the order of posting, and
// none is dropped. Made on the window's thread and gone before the window; Post may be
// called from any thread.
class TMessagePacer : public QObject {
  public:
    TMessagePacer(HWND window, int intervalMilliseconds);

    void Post(unsigned msg, WPARAM wParam, LPARAM lParam);

  protected:
    bool event(QEvent* event) override;

  private:
    void DeliverQueued();
    bool TakeNext(TMessage& message);

    HWND window_;
    int interval_;
    std::mutex mutex_;
    std::deque<TMessage> queue_;
    bool woken_ = false; // a delivery is under way or due: no further wake-up is needed
};

// A worker thread that runs at once. The handle's owner closes it when the worker has
// reported its end; closing joins the thread.
class TThreadHandle;
using HANDLE = std::shared_ptr<TThreadHandle>;

HANDLE CreateThread(std::function<unsigned()> routine);

// Waits for the thread to end and releases it. Closing an empty handle does nothing.
void CloseHandle(HANDLE& handle);

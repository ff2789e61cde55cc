/*
 * Carries messages to window objects as Qt events and runs worker threads behind shared handles. A
 * direct post queues one event per message. The pacer collects messages in a queue instead: a Post
 * from idle wakes the pacer's thread, which sends them one by one and looks again after each
 * interval until a round finds nothing. The mutex guards both the queue and woken_.
 */
#include "Messages.h"

#include <QCoreApplication>
#include <QTimer>

#include <utility>

#include <system_error>
#include <thread>

TMessageEvent::TMessageEvent(const TMessage& message) : QEvent(EventType()), message_(message) {}

QEvent::Type TMessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool PostMessageW(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr)
        return false;
    QCoreApplication::postEvent(window, new TMessageEvent({msg, wParam, lParam}));
    return true;
}

namespace {

const QEvent::Type kWakeUp = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

TMessagePacer::TMessagePacer(HWND window, int intervalMilliseconds)
    : window_(window), interval_(intervalMilliseconds) {}

void TMessagePacer::Post(unsigned msg, WPARAM wParam, LPARAM lParam) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({msg, wParam, lParam});
        // exchange returns the old flag: of three posts in a row from idle, only the first gets
        // wake = true.
        wake = !std::exchange(woken_, true);
    }
    if (wake)
        QCoreApplication::postEvent(this, new QEvent(kWakeUp));
}

bool TMessagePacer::event(QEvent* event) {
    if (event->type() != kWakeUp)
        return QObject::event(event);
    DeliverQueued();
    return true;
}

// The lock ends with this call, before the message is sent, so a handler may itself call Post
// without deadlock.
bool TMessagePacer::TakeNext(TMessage& message) {
    std::lock_guard lock(mutex_);
    if (queue_.empty())
        return false;
    message = queue_.front();
    queue_.pop_front();
    return true;
}

void TMessagePacer::DeliverQueued() {
    TMessage message;
    bool delivered = false;
    // One at a time: a handler that runs the event loop may deliver the next ones itself.
    while (TakeNext(message)) {
        TMessageEvent event(message);
        QCoreApplication::sendEvent(window_, &event);
        delivered = true;
    }
    if (delivered) {
        // What arrives meanwhile waits for this round, which wakes nobody.
        QTimer::singleShot(interval_, this, [this] { DeliverQueued(); });
        return;
    }
    // A Post since the last TakeNext found woken_ still true and sent no wake-up. Testing the
    // queue and clearing the flag under one lock keeps that message from being stranded.
    std::lock_guard lock(mutex_);
    if (queue_.empty())
        woken_ = false;
    else
        QTimer::singleShot(0, this, [this] { DeliverQueued(); });
}

class TThreadHandle {
  public:
    explicit TThreadHandle(std::function<unsigned()> routine)
        : thread_([routine = std::move(routine)] { routine(); }) {}
    ~TThreadHandle() { Join(); }
    TThreadHandle(const TThreadHandle&) = delete;
    TThreadHandle& operator=(const TThreadHandle&) = delete;

    void Join() {
        // Not joinable after an earlier join or detach, so the destructor may repeat the call.
        if (!thread_.joinable())
            return;
        // A worker that closes its own handle cannot wait for itself.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }

  private:
    std::thread thread_;
};

HANDLE CreateThread(std::function<unsigned()> routine) {
    try {
        return std::make_shared<TThreadHandle>(std::move(routine));
    } catch (const std::system_error&) {
        return nullptr;
    }
}

void CloseHandle(HANDLE& handle) {
    // Joins even while other copies of the handle exist, when reset alone would not wait.
    if (handle)
        handle->Join();
    handle.reset();
}

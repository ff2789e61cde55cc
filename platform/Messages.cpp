#include "Messages.h"

#include <QCoreApplication>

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

class TThreadHandle {
  public:
    explicit TThreadHandle(std::function<unsigned()> routine)
        : thread_([routine = std::move(routine)] { routine(); }) {}
    ~TThreadHandle() { Join(); }
    TThreadHandle(const TThreadHandle&) = delete;
    TThreadHandle& operator=(const TThreadHandle&) = delete;

    void Join() {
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
    if (handle)
        handle->Join();
    handle.reset();
}

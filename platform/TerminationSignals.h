#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP, which would end the process on the spot, become a call on
// the thread that made this object, from its event loop. While the object lives the
// signals no longer end the process; its end gives them their default action back. One
// object at a time.
class TTerminationSignals : public QObject {
  public:
    explicit TTerminationSignals(std::function<void()> onSignal);
    ~TTerminationSignals() override;
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

  private:
    void Drain();

    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

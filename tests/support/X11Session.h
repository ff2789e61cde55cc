#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A private X server for a test that drives a real program's windows with real pointer and
// key events: Xvfb on a free display and, when asked, the light window manager openbox
// (moving a window and Alt+F4 are a window manager's work). Both end with the session,
// whatever the test's outcome. Windows are found by their title and driven with xdotool.
// The screen is 1024 by 768 pixels unless the test asks for another size (room for a window
// drawn at twice the scale, say).
class TX11Session {
  public:
    explicit TX11Session(bool withWindowManager = false, QSize screen = QSize(1024, 768));
    ~TX11Session();
    TX11Session(const TX11Session&) = delete;
    TX11Session& operator=(const TX11Session&) = delete;

    // False when the server (or the window manager) could not be started; Error() says why.
    bool IsValid() const { return error_.isEmpty(); }
    QString Error() const { return error_; }
    QString Display() const { return display_; }
    // The X server's process, for a test that waits for all its other children.
    qint64 ServerPid() const { return server_ ? server_->processId() : 0; }

    // `base` with DISPLAY set to this session and Qt told to use it.
    QProcessEnvironment Environment(QProcessEnvironment base) const;

    // The shown windows whose title is exactly `title`, waiting up to `timeoutMs` until
    // there are at least `atLeast` of them.
    QStringList Windows(const QString& title, int atLeast = 1, int timeoutMs = 20000) const;
    // The shown window with the title and the client size; empty when none appears in time.
    QString FindWindow(const QString& title, QSize size, int timeoutMs = 20000) const;
    // The shown window with the title that is none of `others`; empty when none appears.
    QString FindOtherWindow(const QString& title, const QStringList& others,
                            int timeoutMs = 20000) const;
    // True once the window is no longer shown.
    bool WaitUntilGone(const QString& window, int timeoutMs = 20000) const;
    // The window's place on the screen and its size; an empty rectangle when unknown.
    QRect Geometry(const QString& window) const;

    // A left click at a position in the window's client area.
    bool Click(const QString& window, QPoint at) const;
    // Presses the left button at `from` in the window, moves to `to` in ten steps and
    // releases there. `onStep`, when given, runs before the press (step 0) and after each
    // step (1 to 10).
    bool Drag(const QString& window, QPoint from, QPoint to,
              const std::function<void(int step)>& onStep = {}) const;
    // Gives the window the keyboard and presses the keys, as xdotool names them ("Return",
    // "alt+F4", "ctrl+a").
    bool Key(const QString& window, const QString& keys) const;
    // Gives the window the keyboard and types the text.
    bool Type(const QString& window, const QString& text) const;
    // Saves a picture of the window (or of the whole screen for "root") as PNG.
    bool Screenshot(const QString& window, const QString& path) const;
    // Saves a picture of the window once its painting has settled, and gives it: not black
    // at `probe` (in the picture's pixels), as a window not yet painted is, and the same in
    // two pictures taken a moment apart. A null image when it does not settle in time.
    QImage SettledScreenshot(const QString& window, const QString& path, QPoint probe,
                             int timeoutMs = 20000) const;

  private:
    bool StartServer(QSize screen);
    bool StartWindowManager();
    bool Xdotool(const QStringList& arguments, QString* output = nullptr) const;
    bool Focus(const QString& window) const;

    std::unique_ptr<QProcess> server_;
    std::unique_ptr<QProcess> windowManager_;
    QString display_;
    QString error_;
};

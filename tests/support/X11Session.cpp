/*
 * Runs Xvfb and, when asked, openbox as child processes, and drives windows on that display
 * through short-lived xdotool, xprop and screenshot processes. The server has to start first,
 * because it yields display_, which Environment hands to the later children. Windows are passed
 * around as the id texts that xdotool prints: the finders poll for them, and the input, geometry
 * and picture methods take them back. A failed start leaves its reason in error_, which also
 * decides IsValid.
 */
#include "X11Session.h"

#include "Polling.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>

namespace {

constexpr int kStartTimeoutMs = 15000;

// Ends a process of the session: asked first, then forced.
void Stop(std::unique_ptr<QProcess>& process) {
    // Covers a session without a window manager, whose pointer is null, and a process that has
    // already ended.
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

// xdotool's window names are POSIX extended regular expressions.
QString ExactNamePattern(const QString& title) {
    // The anchors keep longer titles from matching, and special characters are escaped: "Setup
    // (1)" becomes "^Setup \(1\)$".
    QString pattern = QStringLiteral("^");
    for (const QChar c : title) {
        if (QStringLiteral(".[]()*+?{}|^$\\").contains(c))
            pattern += u'\\';
        pattern += c;
    }
    return pattern + u'$';
}

} // namespace

TX11Session::TX11Session(bool withWindowManager, QSize screen) {
    if (StartServer(screen) && withWindowManager)
        StartWindowManager();
}

TX11Session::~TX11Session() {
    // The manager is a client of the server, so it is ended while its display still exists.
    Stop(windowManager_);
    Stop(server_);
}

// Descriptor 1 is the server's standard output, which is read below. With -noreset the server does
// not reset itself when its last client leaves, as can happen between two xdotool calls.
bool TX11Session::StartServer(QSize screen) {
    server_ = std::make_unique<QProcess>();
    const QString geometry = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    // The server writes the number of the free display it took to the descriptor given.
    server_->start(QStringLiteral("Xvfb"),
                   {"-displayfd", "1", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"});
    if (!server_->waitForStarted(kStartTimeoutMs)) {
        error_ = QStringLiteral("Xvfb cannot be started: ") + server_->errorString();
        return false;
    }
    QByteArray output;
    // The number may arrive in pieces, so the output is gathered until a newline shows that it is
    // complete.
    const bool announced = WaitUntil(
        [&] {
            server_->waitForReadyRead(50);
            output += server_->readAllStandardOutput();
            return output.contains('\n');
        },
        kStartTimeoutMs);
    if (!announced) {
        error_ = QStringLiteral("Xvfb did not say which display it took: ") +
                 QString::fromLocal8Bit(server_->readAllStandardError());
        return false;
    }
    // An output of "99" and a newline gives the display ":99".
    display_ = u':' + QString::fromLatin1(output.trimmed());
    return true;
}

bool TX11Session::StartWindowManager() {
    windowManager_ = std::make_unique<QProcess>();
    windowManager_->setProcessEnvironment(Environment(QProcessEnvironment::systemEnvironment()));
    windowManager_->start(QStringLiteral("openbox"), {"--sm-disable"});
    if (!windowManager_->waitForStarted(kStartTimeoutMs)) {
        error_ = QStringLiteral("openbox cannot be started: ") + windowManager_->errorString();
        return false;
    }
    // The manager is ready once it announces itself on the root window.
    const bool ready = WaitUntil(
        [this] {
            // The property is printed with a window id only once it is set, so each ask runs a new
            // xprop and looks for those words.
            QProcess probe;
            probe.setProcessEnvironment(Environment(QProcessEnvironment::systemEnvironment()));
            probe.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
            probe.waitForFinished(5000);
            return probe.readAllStandardOutput().contains("window id");
        },
        kStartTimeoutMs);
    if (!ready)
        error_ = QStringLiteral("openbox did not take over the display");
    return ready;
}

// Without WAYLAND_DISPLAY, a program that would prefer a Wayland desktop does not find one and
// stays on this X server.
QProcessEnvironment TX11Session::Environment(QProcessEnvironment base) const {
    base.insert(QStringLiteral("DISPLAY"), display_);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return base;
}

// The output is handed over before the exit code is judged, so the searches can read it and ignore
// the result. After a timeout it is left untouched.
bool TX11Session::Xdotool(const QStringList& arguments, QString* output) const {
    QProcess tool;
    tool.setProcessEnvironment(Environment(QProcessEnvironment::systemEnvironment()));
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(20000)) {
        tool.kill();
        tool.waitForFinished(3000);
        return false;
    }
    if (output != nullptr)
        *output = QString::fromUtf8(tool.readAllStandardOutput());
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QStringList TX11Session::Windows(const QString& title, int atLeast, int timeoutMs) const {
    QStringList found;
    // The wait's result is not used: when time runs out, the windows of the last search are
    // returned, possibly fewer than asked for.
    WaitUntil(
        [&] {
            QString output;
            Xdotool({"search", "--onlyvisible", "--name", ExactNamePattern(title)}, &output);
            found = output.split(u'\n', Qt::SkipEmptyParts);
            return found.size() >= atLeast;
        },
        timeoutMs);
    return found;
}

QString TX11Session::FindWindow(const QString& title, QSize size, int timeoutMs) const {
    QString window;
    WaitUntil(
        [&] {
            // A timeout of 0 makes Windows search just once, so the outer wait alone keeps the
            // time. The size is checked again at every ask, which also finds a window that is
            // resized after it appears. Of several matches the last one wins.
            for (const QString& candidate : Windows(title, 1, 0)) {
                if (Geometry(candidate).size() == size)
                    window = candidate;
            }
            return !window.isEmpty();
        },
        timeoutMs);
    return window;
}

QString TX11Session::FindOtherWindow(const QString& title, const QStringList& others,
                                     int timeoutMs) const {
    QString window;
    WaitUntil(
        [&] {
            // Windows with equal titles are told apart by id: with "12" in the others and "12" and
            // "15" shown, the answer is "15".
            for (const QString& candidate : Windows(title, 1, 0)) {
                if (!others.contains(candidate))
                    window = candidate;
            }
            return !window.isEmpty();
        },
        timeoutMs);
    return window;
}

bool TX11Session::WaitUntilGone(const QString& window, int timeoutMs) const {
    return WaitUntil(
        [&] {
            QString output;
            // The pattern "." matches any name that is not empty, so the window is looked up by id
            // among the shown ones, whatever its title is by now.
            Xdotool({"search", "--onlyvisible", "--name", "."}, &output);
            return !output.split(u'\n', Qt::SkipEmptyParts).contains(window);
        },
        timeoutMs);
}

QRect TX11Session::Geometry(const QString& window) const {
    QString output;
    if (!Xdotool({"getwindowgeometry", "--shell", window}, &output))
        return {};
    // The tool prints lines of name and value: "WIDTH=640" is stored as 640 under WIDTH. A name
    // that is absent reads as 0 below.
    QMap<QString, int> values;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts))
        values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
    return {values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT")};
}

bool TX11Session::Click(const QString& window, QPoint at) const {
    if (!Xdotool(
            {"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y())}))
        return false;
    // The program sees the pointer arrive before the button goes down, as with a hand.
    QThread::msleep(100);
    return Xdotool({"click", "1"});
}

bool TX11Session::Drag(const QString& window, QPoint from, QPoint to,
                       const std::function<void(int step)>& onStep) const {
    const QRect place = Geometry(window);
    // An empty rectangle means the window's place is unknown, and the screen positions below could
    // not be worked out.
    if (place.isEmpty() || !Xdotool({"mousemove", "--window", window, QString::number(from.x()),
                                     QString::number(from.y())}))
        return false;
    QThread::msleep(100);
    if (onStep)
        onStep(0);
    if (!Xdotool({"mousedown", "1"}))
        return false;
    // The steps use screen positions fixed before the press. The window may follow the pointer
    // during the drag, and positions relative to it would then shift with every step.
    const QPoint start = place.topLeft() + from;
    const QPoint end = place.topLeft() + to;
    constexpr int kSteps = 10;
    for (int step = 1; step <= kSteps; ++step) {
        // Worked out from the start each time, so rounding does not add up and the tenth step
        // lands exactly on the end. From x 100 to 150, step 3 gives 115.
        const QPoint at = start + (end - start) * step / kSteps;
        Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        if (onStep)
            onStep(step);
        QThread::msleep(30);
    }
    // A failed move does not leave the loop, so the button is released here in any case.
    return Xdotool({"mouseup", "1"});
}

bool TX11Session::Focus(const QString& window) const {
    // With --sync the tool returns only after the focus has changed, so keys sent next do not go
    // to the window that had it before.
    return Xdotool({"windowfocus", "--sync", window});
}

bool TX11Session::Key(const QString& window, const QString& keys) const {
    // The keys are sent without naming a window and go to whichever has the focus, so nothing is
    // pressed when Focus fails.
    return Focus(window) && Xdotool({"key", "--clearmodifiers", keys});
}

bool TX11Session::Type(const QString& window, const QString& text) const {
    return Focus(window) && Xdotool({"type", "--delay", "20", text});
}

bool TX11Session::Screenshot(const QString& window, const QString& path) const {
    // Without one, Qt makes the tool a runtime folder in the temporary folder, which may be a
    // sandbox's that a test looks into; this one goes with the tool.
    const QTemporaryDir runtime;
    QProcessEnvironment environment = Environment(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess shot;
    shot.setProcessEnvironment(environment);
    shot.start(QStringLiteral(QM_X11_SCREENSHOT), {window, path});
    if (!shot.waitForFinished(20000)) {
        shot.kill();
        shot.waitForFinished(3000);
        return false;
    }
    return shot.exitCode() == 0;
}

// Pictures are compared in pairs: if the shots are black, A, B and B, the fourth is returned. The
// file at the path is overwritten at each ask, so in the end it holds the last shot saved.
QImage TX11Session::SettledScreenshot(const QString& window, const QString& path, QPoint probe,
                                      int timeoutMs) const {
    QImage earlier;
    QImage settled;
    WaitUntil(
        [&] {
            // A failed screenshot becomes a null image, in which no probe is valid. It also
            // replaces the earlier picture, so two good ones in a row are needed again.
            const QImage shot = Screenshot(window, path) ? QImage(path) : QImage();
            const bool painted = shot.valid(probe) && qRgb(0, 0, 0) != shot.pixel(probe);
            if (painted && shot == earlier)
                settled = shot;
            earlier = shot;
            return !settled.isNull();
        },
        timeoutMs, 100);
    return settled;
}

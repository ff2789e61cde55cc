// Saves a window of the X server named by DISPLAY as PNG: x11_screenshot <id|root> <file>.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The picture has the screen's own pixels, whatever scale the programs looked at use.
    qunsetenv("QT_SCALE_FACTOR");
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: x11_screenshot <window id|root> <file.png>\n", stderr);
        return 2;
    }
    const QString window = QString::fromLocal8Bit(argv[1]);
    const WId id = window == QStringLiteral("root") ? 0 : window.toULongLong(nullptr, 0);
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(id);
    return !picture.isNull() && picture.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}

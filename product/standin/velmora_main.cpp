/*
 * Leaves a start-up trace in the product log, then shows a small window with the product's name
 * and version. The trace comes first and decides the status: if it cannot be written the program
 * ends with 1, while a start without a display ends with 0 and shows nothing.
 */
#include "ProductLog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <string_view>

namespace {

constexpr auto ProductName = "Veilkeep";
constexpr auto ProductVersion = "5.2";

// An empty value counts as unset: "DISPLAY=" gives false, just as a missing DISPLAY does.
bool EnvironmentIsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Without a display Qt's window system plug-ins abort the program; a headless start
// (the setup program's tests, a silent run on a server) only leaves its trace.
bool HasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && std::string_view(platform) == "offscreen")
        return false;
    return EnvironmentIsSet("DISPLAY") || EnvironmentIsSet("WAYLAND_DISPLAY");
}

QWidget* CreateProductWindow() {
    auto* window = new QWidget;
    // The window has no parent to free it, so closing it must delete it; the labels go with it as
    // its children.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString::fromLatin1(ProductName));
    auto* name = new QLabel(QString::fromLatin1(ProductName));
    QFont nameFont = name->font();
    nameFont.setPixelSize(28);
    nameFont.setBold(true);
    name->setFont(nameFont);
    QPalette namePalette = name->palette();
    namePalette.setColor(QPalette::WindowText, QColor(0, 145, 211));
    name->setPalette(namePalette);
    auto* version = new QLabel(QStringLiteral("%1 %2").arg(QString::fromUtf8("版本"),
                                                           QString::fromLatin1(ProductVersion)));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(name, 0, Qt::AlignCenter);
    layout->addWidget(version, 0, Qt::AlignCenter);
    window->resize(320, 160);
    return window;
}

} // namespace

int main(int argc, char** argv) {
    if (!AppendProgramStart("velmora.exe", argc, argv))
        return 1;
    if (!HasDisplay())
        return 0;
    QApplication app(argc, argv);
    // Qt also takes the platform from the -platform argument, which HasDisplay cannot see, so the
    // choice is checked again once it is made.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return 0;
    CreateProductWindow()->show();
    return app.exec();
}

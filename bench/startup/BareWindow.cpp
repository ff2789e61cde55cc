// The yardsticks for the setup program's start: a bare Qt window of the same size, and with
// "label" the same window showing one Chinese label in the desktop's font, which costs
// the font set-up that any window with a text pays.
//   bench_bare_window [label]

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(618, 399);
    if (argc > 1 && std::strcmp(argv[1], "label") == 0)
        (new QLabel(QStringLiteral("自定义安装"), &window))->move(376, 260);
    window.show();
    return application.exec();
}

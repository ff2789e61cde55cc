// The yardstick for the setup program's start: a bare Qt window of the same size.

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(618, 399);
    window.show();
    return application.exec();
}

// A bare Qt window of the same size, up to its first paint.

#include "FirstPaint.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(694, 419);
    omba::bench::FirstPaintProbe probe(&window);
    window.show();
    return QApplication::exec();
}

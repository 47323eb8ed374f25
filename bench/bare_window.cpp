// The yardstick for the tool's start-up: a Qt program that shows one empty window, measured the
// same way until that window's first frame.
#include "firstframe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    bench::StartClock clock(argc, argv);
    QApplication app(argc, argv);
    clock.mark("app");

    QWidget window;
    bench::FirstFrame frame(window, clock);
    window.show();
    clock.mark("show");
    return app.exec();
}

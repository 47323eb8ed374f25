// A second yardstick, for reading the start-up numbers: one window showing one line of text, so it
// pays for font set-up as any window with text does, which the empty window never needs.
#include "firstframe.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    bench::StartClock clock(argc, argv);
    QApplication app(argc, argv);
    clock.mark("app");

    QLabel window(QStringLiteral("Adatbázis létrehozás"));
    bench::FirstFrame frame(window, clock);
    window.show();
    clock.mark("show");
    return app.exec();
}

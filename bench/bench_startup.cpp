// The tool's start-up as shell/main.cpp does it, reporting the time from launch until the main
// window's first frame (and the steps on the way), then ending. Built with FENKARD_SPLASH_MS=0,
// so the splash window still opens and closes but does not wait.
#include "Unit0_creat.h"
#include "appearance.h"
#include "firstframe.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    bench::StartClock clock(argc, argv);
    QApplication app(argc, argv);
    clock.mark("app");
    fenkard::prepareAppearance(app);
    clock.mark("appearance");

    TForm1 form;
    Form1 = &form;
    clock.mark("form"); // the window built, the splash shown and gone, the server connected
    if (form.startupEnded()) {
        std::fprintf(stderr, "bench_startup: the tool could not connect to the server\n");
        return 1;
    }
    bench::FirstFrame frame(form, clock);
    form.show();
    clock.mark("show");
    return app.exec();
}

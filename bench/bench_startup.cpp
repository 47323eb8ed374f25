// The tool's start-up as shell/main.cpp does it, reporting the time from launch until a window's
// first frame (and the steps on the way), then ending. Built with FENKARD_SPLASH_MS=0, so the
// splash window still opens and closes but does not wait.
//   bench_startup            until the main window's first frame
//   bench_startup --splash   until the splash window's first frame, the first thing the user sees
#include "Unit0_creat.h"
#include "Unit1_creat.h"
#include "appearance.h"
#include "firstframe.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Marks the splash window's steps. Without a first frame to wait for, it marks when the window
// has gone again; otherwise when it shows (built, not yet drawn), and then times its first frame
// and ends the process there. Its tick is stopped then: at 0 ms it would close the window before
// it is ever drawn, which the tool's 3 s never do.
class SplashWatch : public QObject {
public:
    SplashWatch(bench::StartClock &clock, bool untilFirstFrame)
        : m_clock(clock), m_untilFirstFrame(untilFirstFrame)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *splash = qobject_cast<TAboutBox1 *>(watched);
        if (!splash || m_done)
            return QObject::eventFilter(watched, event);
        if (m_untilFirstFrame && event->type() == QEvent::Show) {
            m_done = true;
            m_clock.mark("shown");
            if (auto *tick =
                    splash->findChild<QTimer *>(QStringLiteral("Timer1"), Qt::FindDirectChildrenOnly))
                tick->stop();
            m_frame = std::make_unique<bench::FirstFrame>(*splash, m_clock, [] { std::_Exit(0); });
        } else if (!m_untilFirstFrame && event->type() == QEvent::Hide) {
            m_done = true;
            m_clock.mark("splash");
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bench::StartClock &m_clock;
    bool m_untilFirstFrame;
    bool m_done = false;
    std::unique_ptr<bench::FirstFrame> m_frame;
};

} // namespace

int main(int argc, char *argv[])
{
    bench::StartClock clock(argc, argv);
    const bool splashOnly = argc > 1 && std::strcmp(argv[1], "--splash") == 0;
    QApplication app(argc, argv);
    clock.mark("app");
    SplashWatch splash(clock, splashOnly);
    fenkard::prepareAppearance(app);
    clock.mark("appearance");

    TForm1 form;
    Form1 = &form;
    if (splashOnly) {
        std::fprintf(stderr, "bench_startup: the splash window was never drawn\n");
        return 1;
    }
    clock.mark("form"); // the controls built and the server connected, side by side
    if (form.startupEnded()) {
        std::fprintf(stderr, "bench_startup: the tool could not connect to the server\n");
        return 1;
    }
    bench::FirstFrame frame(form, clock);
    form.show();
    clock.mark("show");
    return app.exec();
}

// The start-up splash window offscreen: its look, its three seconds, and its place in start-up.
#include "Unit0_creat.h"
#include "Unit1_creat.h"
#include "appearance.h"
#include "modal.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <dlfcn.h>

namespace {

// In milliseconds. Written out here instead of taken from FENKARD_SPLASH_MS, so that
// timerAsDesigned can hold the macro against a value that does not move with it.
constexpr int releaseInterval = 3000;

// A bench build shortens the splash; its timing is only checked in the build that ships.
bool benchBuild()
{
    // Any other value counts as a bench build, a longer one too; only exactly 3000 runs the timing
    // tests.
    return FENKARD_SPLASH_MS != releaseInterval;
}

// The splash keeps its timer to itself, so the tests reach it by object name. The result is null
// when there is no such child, which timerAsDesigned checks.
QTimer *timerOf(TAboutBox1 *splash)
{
    return splash->findChild<QTimer *>(QStringLiteral("Timer1"), Qt::FindDirectChildrenOnly);
}

} // namespace

class TestSplash : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void windowAsDesigned();
    void panelAsDesigned();
    void labelsAsDesigned_data();
    void labelsAsDesigned();
    void textsFitTheirLabels();
    void timerAsDesigned();
    void leftAloneItClosesAndGoesAfterThreeSeconds();
    void closedEarlyStartupGoesOnButItLivesToItsTick();
    void escapeDoesNotCloseIt();
    void destructionClearsAboutBox1();
    void mainWindowShowsItBeforeConnecting();
};

void TestSplash::initTestCase()
{
    // Done once, before the first splash is built, because the tests compare a window's fonts and
    // colours with what the application has at that moment.
    fenkard::prepareAppearance(*qApp);
}

void TestSplash::windowAsDesigned()
{
    TAboutBox1 splash;
    QCOMPARE(splash.windowTitle(), QString::fromUtf8("Betöltés..."));
    QCOMPARE(splash.size(), QSize(443, 318));
    // Minimum and maximum both equal to the size make the window impossible to resize.
    QCOMPARE(splash.minimumSize(), QSize(443, 318));
    QCOMPARE(splash.maximumSize(), QSize(443, 318));
    QCOMPARE(splash.parentWidget(), nullptr);
    // Closing may only hide the window. closedEarlyStartupGoesOnButItLivesToItsTick relies on it
    // outliving its close, and the splash here is on the stack, where a delete would be fatal.
    QVERIFY(!splash.testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(splash.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(splash.font().pointSize(), 8);
    QCOMPARE(splash.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));

    const Qt::WindowFlags flags = splash.windowFlags();
    // Compared as a whole type: Qt::Dialog shares its bits with other window types, so testing it
    // as a flag would let some of those pass.
    QCOMPARE(splash.windowType(), Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));

    // An icon of its own, and nothing visible in it.
    const QIcon icon = splash.windowIcon();
    // Checked before the pixels: a null icon gives an empty image, and the loops below would then
    // pass without comparing anything.
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(qAlpha(image.pixel(x, y)), 0);

    // The constructor has to place the window, as it is never shown here. On an 800 by 600 screen
    // the centre is (399, 299), which puts the top left corner at (178, 141).
    QCOMPARE(splash.geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
}

void TestSplash::panelAsDesigned()
{
    TAboutBox1 splash;
    auto *panel = splash.findChild<QFrame *>(QStringLiteral("Panel1"));
    QVERIFY(panel);
    QCOMPARE(panel->parentWidget(), &splash);
    // The margins are uneven: 8 pixels left and above, but 443 - 433 = 10 on the right and 318 -
    // 305 = 13 below.
    QCOMPARE(panel->geometry(), QRect(8, 8, 425, 297));
    // Without this a child widget leaves its background to its parent, and the lime in its palette
    // would not be painted.
    QVERIFY(panel->autoFillBackground());
    QCOMPARE(panel->palette().color(QPalette::Window), QColor(0x00, 0xFF, 0x00));

    // grab() paints the window without showing it. The coordinates below count on one image pixel
    // per widget pixel.
    const QImage image = splash.grab().toImage();
    const auto at = [&image](int x, int y) { return image.pixel(x, y); };
    // The labels start 88 pixels or more from the panel's left edge, so 20 pixels in there is only
    // background.
    QCOMPARE(at(8 + 20, 8 + 280), qRgb(0x00, 0xFF, 0x00));              // the panel's face
    QCOMPARE(at(4, 4), splash.palette().color(QPalette::Window).rgb()); // the dialog's face

    // Lowered outer bevel, raised inner bevel.
    const QRgb shadow = panel->palette().color(QPalette::Dark).rgb();
    const QRgb highlight = panel->palette().color(QPalette::Light).rgb();
    // The panel's last pixel column and row, 432 and 304, since the first ones are at 8.
    const int right = 8 + 425 - 1;
    const int bottom = 8 + 297 - 1;
    // Each edge is probed 100 pixels along, away from the corners where the two colours meet. The
    // outermost pixel is dark above and left and light below and right; one pixel further in, it
    // is the other way round.
    QCOMPARE(at(8 + 100, 8), shadow);
    QCOMPARE(at(8 + 100, 9), highlight);
    QCOMPARE(at(8, 8 + 100), shadow);
    QCOMPARE(at(9, 8 + 100), highlight);
    QCOMPARE(at(8 + 100, bottom), highlight);
    QCOMPARE(at(8 + 100, bottom - 1), shadow);
    QCOMPARE(at(right, 8 + 100), highlight);
    QCOMPARE(at(right - 1, 8 + 100), shadow);
}

void TestSplash::labelsAsDesigned_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("exact"); // false: the text starts with it
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<int>("colourRole"); // -1: the fixed black
    QTest::addColumn<bool>("opaque");

    // The row's name is also the label's object name: labelsAsDesigned finds the widget by its
    // data tag.
    const auto row = [](const char *name, QRect geometry, const char *text, bool exact, bool bold,
                        int pointSize, int role, bool opaque = false) {
        QTest::newRow(name) << geometry << QString::fromUtf8(text) << exact << bold << pointSize << role
                            << opaque;
    };
    // The label colours come from the Base, Text and HighlightedText roles. QPalette::Window is
    // another colour, the dialog's face. They are ints to fit the column, which also has to hold
    // -1.
    const int window = QPalette::Base;
    const int windowText = QPalette::Text;
    const int captionText = QPalette::HighlightedText;
    row("Version", {136, 40, 210, 24}, "Fenkard ", true, true, 14, -1);
    row("Label1", {176, 64, 82, 16}, "Versió: 3.01", true, true, 10, window);
    row("Label2", {200, 80, 37, 16}, "2008.", true, true, 10, window);
    row("Label8", {96, 96, 254, 16}, "Fenkard  adadbázis létrehozása ", true, true, 10, windowText, true);
    row("Label11", {184, 120, 41, 13}, "Ralvo Bt", true, false, 8, windowText);
    row("Label3", {88, 160, 251, 16}, "Készítette: Tekvar Számítástechnika", true, true, 10, window);
    row("Label4", {112, 176, 195, 16}, "Programozó: ", false, true, 10, window);
    // With an empty beginning any text passes except an empty one, because the label's text must
    // be longer than the one given.
    row("Label5", {112, 192, 204, 16}, "", false, true, 10, window);
    row("Label6", {128, 208, 154, 16}, "Telefon: +36 ", false, true, 10, window);
    row("Label9", {136, 224, 151, 16}, "Mobil: +36 ", false, true, 10, window);
    row("Label7", {128, 240, 161, 16}, "E-mail: ", false, true, 10, captionText);
    row("Label10", {136, 264, 145, 24}, "", false, true, 14, windowText);
}

void TestSplash::labelsAsDesigned()
{
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, exact);
    QFETCH(bool, bold);
    QFETCH(int, pointSize);
    QFETCH(int, colourRole);
    QFETCH(bool, opaque);

    TAboutBox1 splash;
    auto *label = splash.findChild<QLabel *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(label);
    // The geometry in the table is therefore relative to the panel, not to the window.
    QCOMPARE(label->parentWidget()->objectName(), QStringLiteral("Panel1"));
    QCOMPARE(label->geometry(), geometry);
    if (exact)
        QCOMPARE(label->text(), text);
    else
        QVERIFY2(label->text().startsWith(text) && label->text().size() > text.size(),
                 qPrintable(label->text()));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // Only the horizontal part is fixed; the vertical alignment is left open.
    QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QVERIFY(!label->wordWrap());
    QVERIFY(!label->text().contains(QLatin1Char('\n')));

    QCOMPARE(label->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(label->font().bold(), bold);
    QCOMPARE(label->font().pointSize(), pointSize);

    // The colour the text is really drawn in: the palette entry of whichever role the label uses.
    const QColor shown = label->palette().color(label->foregroundRole());
    if (colourRole < 0) {
        QCOMPARE(shown, QColor(Qt::black));
    } else {
        QCOMPARE(label->foregroundRole(), QPalette::ColorRole(colourRole));
        QCOMPARE(shown, QApplication::palette().color(QPalette::ColorRole(colourRole)));
    }

    QCOMPARE(label->autoFillBackground(), opaque);
    if (opaque) {
        // Painted in the dialog's face, not in the panel's lime.
        const QColor face = splash.palette().color(QPalette::Window);
        QCOMPARE(label->palette().color(label->backgroundRole()), face);
        const QImage image = splash.grab().toImage();
        // For Label8 this is (8 + 96 + 1, 8 + 96 + 1) = (105, 105) in the window's coordinates.
        const QPoint corner = label->mapTo(&splash, QPoint(1, 1));
        QCOMPARE(image.pixel(corner), face.rgb());
    }
}

void TestSplash::textsFitTheirLabels()
{
    TAboutBox1 splash;
    const auto labels = splash.findChildren<QLabel *>();
    // As many as labelsAsDesigned_data has rows; a new label needs a row there and a new count
    // here.
    QCOMPARE(labels.size(), 12);
    for (const QLabel *label : labels) {
        // Measured in the label's own font. The labels do not wrap, so a wider text would be cut
        // off.
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        const QString why =
            QStringLiteral("%1: %2 > %3").arg(label->objectName()).arg(needed).arg(label->width());
        QVERIFY2(needed <= label->width(), qPrintable(why));
    }
    // The contact details are placeholders on reserved numbers and names.
    const auto text = [&splash](const char *name) {
        return splash.findChild<QLabel *>(QString::fromLatin1(name))->text();
    };
    QVERIFY(text("Label6").contains(QStringLiteral(" 555 ")));
    QVERIFY(text("Label9").contains(QStringLiteral(" 555 ")));
    QVERIFY(text("Label7").endsWith(QStringLiteral("@example.com")));
    QVERIFY(text("Label10").endsWith(QStringLiteral("example.com")));
}

void TestSplash::timerAsDesigned()
{
    TAboutBox1 splash;
    QTimer *timer = timerOf(&splash);
    QVERIFY(timer);
    QVERIFY(timer->isSingleShot());
    QVERIFY(timer->isActive()); // counting before the window shows
    QVERIFY(!splash.isVisible());
    QCOMPARE(timer->interval(), FENKARD_SPLASH_MS);
    if (benchBuild())
        QSKIP("bench build: FENKARD_SPLASH_MS is not the release interval");
    QCOMPARE(timer->interval(), releaseInterval);
}

void TestSplash::leftAloneItClosesAndGoesAfterThreeSeconds()
{
    // 2.8 to 4 s in the release build; a bench build must not hold start-up longer than it says.
    const int earliest = FENKARD_SPLASH_MS - 200;
    const int latest = FENKARD_SPLASH_MS + 1000;
    QElapsedTimer clock;
    clock.start();
    // Nothing here deletes the splash; the pointer turns null when it has released itself.
    QPointer<TAboutBox1> splash = new TAboutBox1;
    QSignalSpy ticks(timerOf(splash), &QTimer::timeout);
    bool shownModal = false;
    // Runs inside exec()'s event loop. With a bench interval under 200 ms the splash may be gone
    // first and the call dropped, which is why shownModal only counts in the release build.
    QTimer::singleShot(200, splash, [&] {
        shownModal = splash->isVisible() && QApplication::activeModalWidget() == splash;
    });

    splash->exec();
    const qint64 returnedAt = clock.elapsed();
    if (!benchBuild())
        QVERIFY(shownModal);
    QVERIFY2(returnedAt >= earliest && returnedAt <= latest, qPrintable(QString::number(returnedAt)));
    QCOMPARE(ticks.count(), 1);

    // No event loop has run since exec() returned, so a pending deferred delete is delivered here
    // by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 500);
    QTest::qWait(200);
    QCOMPARE(ticks.count(), 1);
}

void TestSplash::closedEarlyStartupGoesOnButItLivesToItsTick()
{
    // The limits of 1000, 2800 and 3500 ms below only fit an interval of 3000.
    if (benchBuild())
        QSKIP("bench build: FENKARD_SPLASH_MS is not the release interval");
    QElapsedTimer clock;
    clock.start();
    QPointer<TAboutBox1> splash = new TAboutBox1;
    QSignalSpy ticks(timerOf(splash), &QTimer::timeout);
    qint64 destroyedAt = -1;
    connect(splash, &QObject::destroyed, this, [&] { destroyedAt = clock.elapsed(); });
    QTimer::singleShot(300, splash, [&] { splash->close(); });

    splash->exec();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

    // Waits until one second after the start, well before the tick. If exec() returned at 310 ms,
    // this waits 690.
    QTest::qWait(int(1000 - clock.elapsed()));
    QVERIFY(!splash.isNull());
    QVERIFY(!splash->isVisible());
    QCOMPARE(ticks.count(), 0);

    // The timeout is what remains until 3500 ms from the start, about 2500 at this point.
    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 3500 - int(clock.elapsed()));
    QVERIFY2(destroyedAt >= 2800 && destroyedAt <= 3500, qPrintable(QString::number(destroyedAt)));
    QCOMPARE(ticks.count(), 1);
}

void TestSplash::escapeDoesNotCloseIt()
{
    QPointer<TAboutBox1> splash = new TAboutBox1;
    timerOf(splash)->stop(); // only the key may close it here
    bool stillUp = false;
    QTimer::singleShot(100, splash, [&] {
        // QDialog rejects itself on Escape by default, so this fails if the splash leaves that
        // handling in place. The wait after it lets a delayed close take effect before the window
        // is looked at.
        QTest::keyClick(splash, Qt::Key_Escape);
        QTest::qWait(50);
        stillUp = splash->isVisible();
        splash->close();
    });
    splash->exec();
    QVERIFY(stillUp);
    // With its timer stopped the splash gets no tick to release it, so the test has to.
    delete splash;
}

void TestSplash::destructionClearsAboutBox1()
{
    QCOMPARE(AboutBox1, nullptr);
    auto *other = new TAboutBox1;
    AboutBox1 = new TAboutBox1;
    delete other; // not the one it points at
    QVERIFY(AboutBox1);
    delete AboutBox1;
    QCOMPARE(AboutBox1, nullptr);
}

// Whether this process has the client library or libcrypto mapped; nothing is loaded by asking.
bool clientLibraryLoaded()
{
    for (const char *name : {"libmariadb.so.3", "libcrypto.so.3"}) {
        // RTLD_NOLOAD gives a handle only for a library already mapped, but still counts a
        // reference, which dlclose() gives back.
        if (void *handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(handle);
            return true;
        }
    }
    return false;
}

void TestSplash::mainWindowShowsItBeforeConnecting()
{
    if (benchBuild())
        QSKIP("bench build: the splash closes before it can be seen");
    QVERIFY(!AboutBox1);
    fenkard::ConnectionProfile profile;
    // A path that cannot exist makes the connect fail at the socket, after the client library has
    // been loaded.
    profile.unixSocket = "/nonexistent/x.sock";

    struct Seen {
        QString className;
        QString title;
        qint64 at;
    };
    QList<Seen> seen;
    QElapsedTimer clock;
    const auto record = [&seen, &clock](QWidget *modal) {
        seen << Seen{QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(),
                     clock.elapsed()};
    };
    bool splashWasAboutBox1 = false;
    bool splashWent = false;
    // Starts as true so that the check at the end cannot pass unless the splash was really seen.
    bool libraryLoadedDuringSplash = true;
    // A std::function because it has to name itself, to be armed again for the next window.
    std::function<void(QWidget *)> answer = [&](QWidget *modal) {
        record(modal);
        if (qobject_cast<TAboutBox1 *>(modal)) {
            splashWasAboutBox1 = AboutBox1 == modal;
            // The client library (and the libcrypto it brings) load on the first connect only.
            libraryLoadedDuringSplash = clientLibraryLoaded();
            // Answered by waiting: its own tick closes it.
            QPointer<QWidget> guard = modal;
            // Keeps the event loop turning so that the splash's tick can arrive. The guard covers
            // a splash that is deleted, not just hidden, in the meantime.
            splashWent = QTest::qWaitFor([&guard] { return !guard || !guard->isVisible(); }, 5000);
            whenModalShows(answer);
        } else {
            modal->close();
        }
    };
    whenModalShows(answer);

    clock.start();
    // The constructor runs the whole start-up, both modal windows included, so everything has been
    // recorded when it returns.
    TForm1 form(TForm1::Options{profile, true});
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].className, QStringLiteral("TAboutBox1"));
    QCOMPARE(seen[0].title, QString::fromUtf8("Betöltés..."));
    QVERIFY(splashWasAboutBox1);
    QVERIFY(splashWent);
    QVERIFY(seen[0].at < 1000);
    QCOMPARE(seen[1].className, QStringLiteral("QMessageBox"));
    QCOMPARE(seen[1].title, QStringLiteral("Confirm"));
    if (!benchBuild())
        QVERIFY2(seen[1].at >= 2800, qPrintable(QString::number(seen[1].at)));
    QVERIFY(!form.startupEnded());
    QVERIFY(!form.connection().connected());
    QVERIFY(!libraryLoadedDuringSplash);
    QVERIFY(clientLibraryLoaded()); // the connect tried, and failed only at the socket

    QTRY_VERIFY_WITH_TIMEOUT(!AboutBox1, 1000); // released by then
}

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"

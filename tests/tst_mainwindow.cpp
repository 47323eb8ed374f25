// The main window offscreen: its controls, keys, start-up against the server and its dialogs.
#include "Unit0_creat.h"
#include "appearance.h"
#include "applicationicon.h"
#include "base/errors.h"
#include "base/failurehint.h"
#include "guard.h"
#include "messageboxes.h"
#include "modal.h"
#include "programtitle.h"
#include "quickstart.h"
#include "testserver.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// Runs the main window in the test's own process against a live test server and checks its layout,
// keyboard handling, start-up and boxes. A modal box holds up the code that opens it, so a test
// that expects one first registers an answer with whenModalShows or sets up a ModalCloser, and
// only then builds the form or calls the function. The registered answer records what it needs
// while the box is up, then closes it, and the checks run on that record afterwards. Connection
// failures are provoked through the profile given to quickStart: this one points at a socket that
// does not exist.
fenkard::ConnectionProfile unreachable()
{
    fenkard::ConnectionProfile profile;
    profile.unixSocket = "/nonexistent/fenkard-test.sock";
    return profile;
}

// Compared whole with the main text of the box by two tests, so spelling and line breaks count.
// The reason and the commands belong to the informative text and are checked separately.
const QString failureText = QString::fromUtf8("Hiba. A MySQL adatbáziskezelöt nem találja.\n"
                                              "A program müködéséhez szükséges.\n"
                                              "Telepítés lépései:\n"
                                              "1.MySQL telepítés\n"
                                              "2.Ezen program futtatás.");

// The commands of a box's informative text that do not stand whole on one line of it, as the
// label lays it out at its width; empty when every one does.
QStringList brokenCommands(QWidget *modal, const QStringList &commands)
{
    // QMessageBox has no accessor for this label, so it is found by the object name Qt gives it.
    auto *label = modal->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    // The entry returned here makes the list non-empty, so a box without informative text fails
    // the callers' isEmpty() check instead of passing it.
    if (!label || !label->isVisible())
        return {"no informative text"};
    // QLabel does not tell where its lines break. The same text is therefore laid out again with
    // the label's font and inner width, and with no margin, since a QTextDocument's default margin
    // would narrow the lines.
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    document.setHtml(label->text());
    document.setTextWidth(label->contentsRect().width());
    // A QTextDocument is laid out lazily. Asking for its size forces the layout, without which the
    // blocks may have no lines to look up below.
    static_cast<void>(document.size()); // laid out now
    QStringList broken;
    for (const QString &command : commands) {
        // The search runs over the document's text, not its HTML, so tags around a command do not
        // hide it.
        const QTextCursor found = document.find(command);
        if (found.isNull()) {
            broken << command + " (missing)";
            continue;
        }
        const QTextBlock block = found.block();
        const QTextLayout *layout = block.layout();
        // Cursor positions count from the start of the document, layout positions from the start
        // of the block. selectionEnd() lies one past the last character, hence the - 1 below: a
        // 10-character command at 50 in a block starting at 40 is looked up at 10 and 19.
        const QTextLine first = layout->lineForTextPosition(found.selectionStart() - block.position());
        const QTextLine last = layout->lineForTextPosition(found.selectionEnd() - block.position() - 1);
        // Tested first because the other branches read from both lines.
        if (!first.isValid() || !last.isValid())
            broken << command + " (not laid out)";
        else if (first.lineNumber() != last.lineNumber())
            broken << command;
        else if (first.naturalTextWidth() > document.textWidth() + 1)
            broken << command + " (cut off)";
    }
    return broken;
}

} // namespace

// QtTest runs the private slots in the order declared, initTestCase before the others. A slot
// ending in _data is no test of its own: it fills the table for the slot it is named after, which
// then runs once per row.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void windowAsDesigned();
    void controlsAsDesigned_data();
    void controlsAsDesigned();
    void hintOnCreateButtonOnly();
    void keysReachTheButtons();
    void progressLineTakesWidthOfItsText();
    void errorBoxTextRule_data();
    void errorBoxTextRule();
    void programTitleRule_data();
    void programTitleRule();
    void startsConnectedWithoutANotice();
    void closingTheWindowClosesTheConnection();
    void connectionFailureYesEndsStartup_data();
    void connectionFailureYesEndsStartup();
    void connectionFailureClosedGoesOn();
    void connectionFailureSaysWhyAndWhatToDo_data();
    void connectionFailureSaysWhyAndWhatToDo();
    void stoppedServerAtStartupEndsInConfirm();
    void escapeDoesNotAnswerConnectionFailure();
    void failureOfAnActionShowsErrorBox();
    void plainNoticeShowsLinesAndOk();
};

void TestMainWindow::initTestCase()
{
    // A failure in initTestCase makes QtTest skip the remaining tests, so without the server none
    // of them runs.
    QVERIFY(testserver::available());
    // Works on the application object all the tests share, so it comes before the first form is
    // built.
    fenkard::prepareAppearance(*qApp);
}

void TestMainWindow::windowAsDesigned()
{
    TForm1 form(quickStart());
    // 26 blanks and the 23 characters of the name make the 49 checked next.
    QCOMPARE(form.windowTitle(),
             QString(26, QLatin1Char(' ')) + QString::fromUtf8("Tekvar Számitástechnika"));
    QCOMPARE(form.windowTitle().size(), 49);
    QCOMPARE(form.size(), QSize(442, 251));
    QCOMPARE(form.font().family(), QStringLiteral("MS Sans Serif"));
    QVERIFY(form.windowIcon().availableSizes().contains(QSize(48, 48)));
    const QImage icon = form.windowIcon().pixmap(48, 48).toImage();
    QVERIFY(icon.hasAlphaChannel());
    // Rows count downwards, so (0, 47) is the bottom left pixel of the 48 by 48 image and (24, 24)
    // lies at its middle.
    QCOMPARE(icon.pixelColor(0, 47).alpha(), 0); // a transparent corner
    QVERIFY(icon.pixelColor(24, 24).alpha() == 255);
    // The sizes the build rendered for it.
    QCOMPARE(form.windowIcon().availableSizes(), fenkard::applicationIcon().availableSizes());
}

void TestMainWindow::controlsAsDesigned_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pointSize");
    // The row name doubles as the object name by which the test finds the control. A label's width
    // in the table is not compared, as it follows from the font; only the buttons are checked for
    // their full size.
    const auto row = [](const char *name, QRect geometry, const char *text, int pointSize = 8) {
        QTest::newRow(name) << geometry << QString::fromUtf8(text) << pointSize;
    };
    row("Label55", {8, 16, 271, 24}, "Fenkard  adatbázis létrehozása ", 16);
    row("Label11", {72, 48, 41, 13}, "Ralvo Bt");
    row("Button1", {72, 72, 75, 25}, "Létrehoz");
    row("Button3", {272, 72, 99, 25}, "Adatbásis törlése");
    row("Label1", {16, 112, 9, 13}, "1.");
    row("Label2", {16, 128, 9, 13}, "2.");
    row("Label3", {16, 144, 9, 13}, "3.");
    row("Label4", {16, 160, 9, 13}, "4.");
    row("Label5", {16, 176, 9, 13}, "5.");
    // Blanks at either end of a text belong to it: they are compared and count towards the label's
    // width.
    row("Label77", {264, 136, 115, 13}, "Törlés után az adatokat ");
    row("Label9", {264, 152, 113, 13}, " nem lehet visszaállitani!");
}

void TestMainWindow::controlsAsDesigned()
{
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(int, pointSize);
    TForm1 form(quickStart());
    auto *control = form.findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    // Position and height are fixed for both kinds of control; the width is checked per kind
    // further down.
    QCOMPARE(control->pos(), geometry.topLeft());
    QCOMPARE(control->height(), geometry.height());
    QCOMPARE(control->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(control->font().pointSize(), pointSize);
    // A row is either a label or a button; anything else fails at the cast in the other branch.
    if (auto *label = qobject_cast<QLabel *>(control)) {
        QCOMPARE(label->text(), text);
        // Auto-sizing: exactly as wide as its text in the font at hand.
        QCOMPARE(label->width(), label->fontMetrics().horizontalAdvance(text));
        if (pointSize > 8) { // the bitmap font has no large sizes: an outline face stands in
            QCOMPARE(label->font().styleStrategy(), QFont::ForceOutline);
            // At 96 dots per inch, 16 points are 16 * 96 / 72 = 21.3 pixels, which gives 21.
            QCOMPARE(QFontInfo(label->font()).pixelSize(), 21);
        }
        QVERIFY(label->autoFillBackground()); // opaque
        // Labels that take no focus leave only the two buttons for Tab and the arrow keys, which
        // keysReachTheButtons depends on.
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!label->wordWrap());
    } else {
        auto *button = qobject_cast<QPushButton *>(control);
        QVERIFY(button);
        QCOMPARE(button->size(), geometry.size());
        QCOMPARE(button->text(), text);
        QVERIFY(!button->text().contains(QLatin1Char('&'))); // no accelerator
    }
}

void TestMainWindow::hintOnCreateButtonOnly()
{
    TForm1 form(quickStart());
    // Finds children at every depth, so a tooltip on a nested widget would be noticed too.
    const auto widgets = form.findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (widget->objectName() == QLatin1String("Button1")) {
            QCOMPARE(widget->toolTip(), QString::fromUtf8("A kezdö adatbázis létrehozása"));
            // Set on the widget itself, in milliseconds. The delay before a tooltip appears,
            // checked at the end, belongs to the application's style and so holds for all widgets.
            QCOMPARE(widget->toolTipDuration(), 2500);
        } else {
            QVERIFY2(widget->toolTip().isEmpty(), qPrintable(widget->objectName()));
        }
    }
    QCOMPARE(qApp->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
}

void TestMainWindow::keysReachTheButtons()
{
    // Each press ends at once in an error box (the password setting is contradictory), closed here.
    qputenv("FENKARD_SERVICE_PASSWORD", "x");
    // Either variable alone would be a usable setting; only the two together make the
    // contradiction.
    qputenv("FENKARD_SERVICE_PASSWORD_FILE", "/nonexistent");
    // A failed QVERIFY or QCOMPARE returns from the test at once. The guard clears the variables
    // on that path too, so that later tests do not run into the contradiction.
    const auto restore = qScopeGuard([] {
        qunsetenv("FENKARD_SERVICE_PASSWORD");
        qunsetenv("FENKARD_SERVICE_PASSWORD_FILE");
    });
    // Has to be in place before the first key press, because each press opens a box that blocks
    // until something closes it.
    ModalCloser closer;
    TForm1 form(quickStart());
    auto *create = form.findChild<QPushButton *>("Button1");
    auto *remove = form.findChild<QPushButton *>("Button3");
    QVERIFY2(create && remove, "no Button1 or Button3 in the window");
    QSignalSpy created(create, &QPushButton::clicked);
    QSignalSpy removed(remove, &QPushButton::clicked);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The window must be active before a widget in it can have the focus, and the focus may arrive
    // a little later, hence the retrying check.
    QTRY_VERIFY(create->hasFocus());

    // The key goes straight to the widget named, whether or not the window is active. The three
    // presses therefore need no reactivation between them, while the focus check after them does.
    QTest::keyClick(create, Qt::Key_Return);
    QTest::keyClick(create, Qt::Key_Enter);
    QTest::keyClick(create, Qt::Key_Space);
    QCOMPARE(created.count(), 3);
    form.activateWindow(); // the offscreen platform does not hand activation back after a modal box
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_VERIFY(create->hasFocus());

    // One key press and the button that must hold the focus after it.
    struct Move {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QPushButton *then;
    };
    // Each row starts where the one before left the focus, beginning at Button1. With two stops
    // every move leads to the other button, and Tab wraps round at the end. The seventh move ends
    // on Button3, where the next presses need the focus, so rows cannot be added or reordered
    // freely.
    const Move moves[] = {
        {Qt::Key_Tab, Qt::NoModifier, remove},        {Qt::Key_Tab, Qt::NoModifier, create},
        {Qt::Key_Backtab, Qt::ShiftModifier, remove}, {Qt::Key_Right, Qt::NoModifier, create},
        {Qt::Key_Down, Qt::NoModifier, remove},       {Qt::Key_Left, Qt::NoModifier, create},
        {Qt::Key_Up, Qt::NoModifier, remove}};
    for (const Move &move : moves) {
        // Sent to whichever widget has the focus, so one wrong move also shows up in the moves
        // that follow.
        QTest::keyClick(QApplication::focusWidget(), move.key, move.modifiers);
        QTRY_COMPARE(QApplication::focusWidget(), move.then);
    }
    QTest::keyClick(remove, Qt::Key_Return);
    QCOMPARE(removed.count(), 1);
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(QApplication::focusWidget(), remove);

    // Escape must neither close the window, move the focus nor click a button: the total stays at
    // the three clicks of Button1 plus the one of Button3.
    QTest::keyClick(remove, Qt::Key_Escape);
    QVERIFY(form.isVisible());
    QCOMPARE(QApplication::focusWidget(), remove);
    QCOMPARE(created.count() + removed.count(), 4);
}

void TestMainWindow::progressLineTakesWidthOfItsText()
{
    TForm1 form(quickStart());
    // Lines are numbered from 1, so this is Label3 at (16, 144).
    QLabel *line = form.progressLabel(3);
    QCOMPARE(line->text(), QStringLiteral("3."));
    // The blank at the end counts towards the width expected below.
    const std::string text = "3. Partner tábla létrehozva ";
    form.setProgressLine(3, text);
    QCOMPARE(line->text(), QString::fromStdString(text));
    QCOMPARE(line->pos(), QPoint(16, 144));
    QCOMPARE(line->width(), line->fontMetrics().horizontalAdvance(QString::fromStdString(text)));
    QCOMPARE(line->height(), 13);

    // An empty line keeps its place and height and shrinks to the width of one blank, not to zero.
    form.setProgressLine(3, "");
    QCOMPARE(line->text(), QString());
    QCOMPARE(line->width(), line->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    QCOMPARE(line->pos(), QPoint(16, 144));

    // Numbers just below and above the five lines yield a null pointer, so a caller with a
    // computed number has to check the result.
    QCOMPARE(form.progressLabel(0), nullptr);
    QCOMPARE(form.progressLabel(6), nullptr);
}

void TestMainWindow::errorBoxTextRule_data()
{
    // The rows fit a rule on the last character's code: one above that of the period, such as a
    // letter or the slash directly after it, gets a period added. The period itself and characters
    // below it, such as a blank, comma, parenthesis or exclamation mark, leave the text unchanged.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "x"
                            << "x.";
    QTest::newRow("period") << "x."
                            << "x.";
    QTest::newRow("exclamation") << "x!"
                                 << "x!";
    QTest::newRow("parenthesis") << "x)"
                                 << "x)";
    QTest::newRow("comma") << "x,"
                           << "x,";
    QTest::newRow("blank") << "x "
                           << "x ";
    QTest::newRow("accented") << QString::fromUtf8("gé") << QString::fromUtf8("gé.");
    QTest::newRow("slash") << "a/"
                           << "a/.";
    // The last character is the parenthesis, so nothing is added. Messages that end in an error
    // number in brackets take this path.
    QTest::newRow("digit") << "(2)"
                           << "(2)";
    // There is no last character to look at, and the text stays empty.
    QTest::newRow("empty") << ""
                           << "";
}

void TestMainWindow::errorBoxTextRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(fenkard::errorBoxText(message), shown);
}

void TestMainWindow::programTitleRule_data()
{
    // The title is the last part of the path, cut at its first dot, with the first letter kept and
    // the rest in lower case: "/opt/FENKARD.EXE" gives "FENKARD" and then "Fenkard".
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("installed") << "/usr/bin/fenkard-setup"
                               << "fenkard-setup";
    QTest::newRow("upper case") << "/opt/FENKARD.EXE"
                                << "Fenkard";
    QTest::newRow("first dot") << "Setup.Tool.bin"
                               << "Setup";
    // The first letter is kept as it is, not raised, so a small one stays small.
    QTest::newRow("mixed") << "./aBC"
                           << "abc";
    QTest::newRow("capital kept") << "./Fenkard-Setup.exe"
                                  << "Fenkard-setup";
    QTest::newRow("accented") << QString::fromUtf8("/tmp/ÁRVÍZ.x") << QString::fromUtf8("Árvíz");
    // The cut at the first dot leaves nothing, and the title is empty.
    QTest::newRow("dot first") << "/tmp/.hidden"
                               << "";
}

void TestMainWindow::programTitleRule()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(fenkard::programTitleFor(path), title);
}

void TestMainWindow::startsConnectedWithoutANotice()
{
    TForm1 form(quickStart());
    // The constructor has already made the connection when it returns, so the state can be read at
    // once.
    QVERIFY(!form.startupEnded());
    QVERIFY(form.connection().connected());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestMainWindow::closingTheWindowClosesTheConnection()
{
    // Counts the connections of the whole server, including one used for this very query. Only
    // differences are compared, so that one cancels out, but another client connecting meanwhile
    // would upset the test.
    const auto connected = [] {
        return testserver::value("SELECT variable_value FROM information_schema.global_status "
                                 "WHERE variable_name = 'THREADS_CONNECTED'")
            .toInt();
    };
    const int before = connected();
    {
        // The inner scope destroys the form, and its connection with it, before the last count.
        TForm1 form(quickStart());
        QVERIFY(form.connection().connected());
        QCOMPARE(connected(), before + 1);
    }
    // The server may lower its count a moment after the client has gone, so the check is retried.
    QTRY_COMPARE(connected(), before);
}

void TestMainWindow::connectionFailureYesEndsStartup_data()
{
    // 0 stands for a mouse click, any other value is the key to press.
    QTest::addColumn<int>("way");
    QTest::newRow("click") << 0;
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Y") << int(Qt::Key_Y);
}

void TestMainWindow::connectionFailureYesEndsStartup()
{
    QFETCH(int, way);
    SeenBox seen;
    // The box appears inside the form's constructor, which returns only once it is answered, so
    // the answer has to be registered first.
    whenModalShows([&seen, way](QWidget *modal) {
        seen = describe(modal);
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || box->buttons().isEmpty())
            failAnswer(modal, QStringLiteral("message box button"), __FILE__, __LINE__);
        else if (way == 0)
            box->buttons().first()->click();
        else
            QTest::keyClick(box->focusWidget(), Qt::Key(way)); // where the keyboard goes
    });
    TForm1 form(quickStart(unreachable()));
    QVERIFY(seen.seen);
    QCOMPARE(seen.title, QStringLiteral("Confirm"));
    QCOMPARE(seen.icon, QMessageBox::Question);
    // Yes is the only button. Its ampersand makes Y the mnemonic, which a message box accepts
    // without Alt, as the "Y" row shows.
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("&Yes")});
    QCOMPARE(seen.text, failureText);
    // Answering with Yes ends the start-up; connectionFailureClosedGoesOn shows that closing the
    // box does not.
    QVERIFY(form.startupEnded());
    QVERIFY(!form.isVisible());
    QVERIFY(!form.connection().connected());
}

void TestMainWindow::connectionFailureSaysWhyAndWhatToDo_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("socket");
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("commands");
    // The advice depends on whether the machine runs systemd, so the expected command is chosen
    // from the same thisMachine() data and the test passes on both kinds.
    const QString startServer =
        fenkard::thisMachine().systemd ? "sudo systemctl start mariadb" : "sudo service mariadb start";
    QTest::newRow("no server") << ""
                               << "/nonexistent/fenkard-test.sock"
                               << "" << QString::fromUtf8("Nem válaszol MariaDB-kiszolgáló")
                               << QStringList{startServer, "sudo apt install mariadb-server"};
    // Here the server is reached and turns the login down, so the advice is about the login and
    // not about starting a server.
    QTest::newRow("login refused") << "no_such_login"
                                   << ""
                                   << "" << QString::fromUtf8("A kiszolgáló nem engedi be")
                                   << QStringList{"sudo fenkard-setup-cli grant-login"};
    // The client library cannot be loaded, so the attempt fails before any server is contacted.
    QTest::newRow("library missing") << ""
                                     << ""
                                     << "libfenkard-missing.so.7"
                                     << QString::fromUtf8("Hiányzik a MariaDB kliens könyvtára")
                                     << QStringList{"sudo apt install libmariadb3"};
}

void TestMainWindow::connectionFailureSaysWhyAndWhatToDo()
{
    QFETCH(QString, user);
    QFETCH(QString, socket);
    QFETCH(QString, library);
    QFETCH(QString, reason);
    QFETCH(QStringList, commands);
    // Starts from the settings of the test server and changes only what the row names. An empty
    // socket or library column leaves the profile's own value, while the user is set on every row.
    fenkard::ConnectionProfile profile = testserver::profile();
    profile.user = user.toStdString();
    if (!user.isEmpty())
        profile.password = "wrong"; // no anonymous login stands in for it
    if (!socket.isEmpty())
        profile.unixSocket = socket.toStdString();
    if (!library.isEmpty())
        profile.libraryNames = {library.toStdString()};
    SeenBox seen;
    QStringList broken;
    whenModalShows([&](QWidget *modal) {
        seen = describe(modal);
        // Has to run while the box is up, because brokenCommands needs the label visible and at
        // its real width; after the click it is too late.
        broken = brokenCommands(modal, commands);
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || box->buttons().isEmpty())
            failAnswer(modal, QStringLiteral("message box button"), __FILE__, __LINE__);
        else
            box->buttons().first()->click();
    });
    TForm1 form(quickStart(profile));
    QVERIFY(form.startupEnded());
    // The notice as it always was, and below it the reason and what to do.
    QCOMPARE(seen.title, QStringLiteral("Confirm"));
    QCOMPARE(seen.text, failureText);
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("&Yes")});
    // The informative text is HTML. Turning it into plain text lets the reason be compared without
    // regard to the tags around it.
    QTextDocument informative;
    informative.setHtml(seen.informativeText);
    QVERIFY2(informative.toPlainText().startsWith(reason), qPrintable(informative.toPlainText()));
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(", ")));
}

void TestMainWindow::connectionFailureClosedGoesOn()
{
    // Closing the box without pressing its button lets start-up go on: the form exists but has no
    // connection.
    whenModalShows([](QWidget *modal) { modal->close(); });
    TForm1 form(quickStart(unreachable()));
    QVERIFY(!form.startupEnded());
    QVERIFY(!form.connection().connected());
}

void TestMainWindow::stoppedServerAtStartupEndsInConfirm()
{
    // A server that takes the connection but never answers: start-up gives up within its limits
    // and shows the notice; once the server runs again, the next connect works.
    fenkard::ConnectionProfile profile = testserver::profile();
    // Short limits, in seconds, keep the wait small. Together the connect, read and write limits
    // give the 2 + 3 + 3 = 8 seconds, or 8000 ms, allowed below.
    profile.connectTimeout = 2;
    profile.readTimeout = 3;
    profile.writeTimeout = 3;
    profile.lockWaitTimeout = 1;
    SeenBox seen;
    // Stays -1 if no box appears, which the check for >= 0 then reports.
    qint64 shownAfter = -1;
    QElapsedTimer clock;
    whenModalShows([&](QWidget *modal) {
        seen = describe(modal);
        // Read as soon as the box is up, so it measures how long start-up took to give up.
        shownAfter = clock.elapsed();
        modal->close();
    });
    testserver::PausedServer paused;
    // Started after the server is paused and just before the constructor, in which the callback
    // reads it.
    clock.start();
    TForm1 form(quickStart(profile));
    // Resumed ahead of the checks, since a failed one leaves the test at once and the connect at
    // the end needs a running server.
    paused.resume();
    QCOMPARE(seen.title, QStringLiteral("Confirm"));
    QVERIFY2(seen.informativeText.contains(QString::fromUtf8("nem válaszolt időben")),
             qPrintable(seen.informativeText));
    QVERIFY2(shownAfter >= 0 && shownAfter < (2 + 3 + 3) * 1000, qPrintable(QString::number(shownAfter)));
    QVERIFY(!form.startupEnded());
    QVERIFY(!form.connection().connected());
    // Uses the form's own connection object, so a failed start-up must leave it fit for another
    // attempt.
    QVERIFY_THROWS_NO_EXCEPTION(form.connection().connect());
}

void TestMainWindow::escapeDoesNotAnswerConnectionFailure()
{
    // Starts as false, so the test also fails if no box ever appears.
    bool stillUpAfterEscape = false;
    whenModalShows([&stillUpAfterEscape](QWidget *modal) {
        QTest::keyClick(modal->focusWidget(), Qt::Key_Escape);
        // Keeps the event loop running for a moment, so that a close set off by Escape would have
        // taken effect before the box is looked at.
        QTest::qWait(100);
        stillUpAfterEscape = modal->isVisible() && QApplication::activeModalWidget() == modal;
        // The constructor is still waiting for the box, so it has to be closed here.
        modal->close();
    });
    TForm1 form(quickStart(unreachable()));
    QVERIFY(stillUpAfterEscape);
    QVERIFY(!form.startupEnded());
}

void TestMainWindow::failureOfAnActionShowsErrorBox()
{
    SeenBox seen;
    QStringList broken;
    whenModalShows([&seen, &broken](QWidget *modal) {
        seen = describe(modal);
        broken = brokenCommands(modal, {"sudo apt install mariadb-server"});
        QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
    });
    // The action runs up to its failure, the box shows it, and the guard returns normally.
    bool ran = false;
    // guarded() catches what the action throws and shows it in a box. If the exception got
    // through, the test would end here and the checks below would not be reached.
    fenkard::guarded([&ran] {
        ran = true;
        throw fenkard::EZSQLException("SQL Error: Can't connect to local server through socket 'x' (2)",
                                      2002);
    });
    QVERIFY(ran);
    QVERIFY(seen.seen);
    QTextDocument informative;
    informative.setHtml(seen.informativeText);
    QVERIFY2(informative.toPlainText().startsWith(QString::fromUtf8("Nem válaszol MariaDB-kiszolgáló")),
             qPrintable(seen.informativeText));
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(", ")));
    QCOMPARE(seen.title, fenkard::programTitle());
    // The title follows from the name of the running program, which here is the test itself.
    QCOMPARE(seen.title, QStringLiteral("tst_mainwindow"));
    // The message ends in a parenthesis, so by the rule in errorBoxTextRule no period is added.
    QCOMPARE(seen.text, QStringLiteral("SQL Error: Can't connect to local server through socket 'x' (2)"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
}

void TestMainWindow::plainNoticeShowsLinesAndOk()
{
    SeenBox seen;
    bool closedByEscape = false;
    whenModalShows([&](QWidget *modal) {
        seen = describe(modal);
        // Unlike the connection notice, this box does close on Escape.
        QTest::keyClick(modal->focusWidget(), Qt::Key_Escape);
        closedByEscape = !modal->isVisible();
    });
    fenkard::showPlainNotice(QString::fromUtf8("első sor\rmásodik <b>sor</b>"));
    QVERIFY(seen.seen);
    QVERIFY(closedByEscape);
    QCOMPARE(seen.title, fenkard::programTitle());
    // The carriage return has become a line feed, and the tags are kept as written.
    QCOMPARE(seen.text, QString::fromUtf8("első sor\nmásodik <b>sor</b>"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
}

// Creates a full QApplication, which widgets and the qApp used in initTestCase require.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

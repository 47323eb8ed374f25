// The whole road of both commands through the main window, offscreen, against the throwaway server.
#include "Unit0_creat.h"
#include "accounts/passwordhash.h"
#include "accounts/servicepassword.h"
#include "base/errors.h"
#include "change/backup.h"
#include "commands.h"
#include "fixtures.h"
#include "flow/flow.h"
#include "modal.h"
#include "programtitle.h"
#include "quickstart.h"
#include "recordingwindow.h"
#include "testserver.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace {

// Reads the lines in the order of tableScripts(), not by label number, so the result can be
// compared position by position with allTablesDone or with the untouched "1." to "5.".
QStringList progressTexts(const TForm1 &form)
{
    QStringList texts;
    for (const auto &table : fenkard::statements::tableScripts())
        texts << form.progressLabel(table.progressLine)->text();
    return texts;
}

// What create made, and rows of someone's own in cikk and partn, made through the window.
void createThenAddRows(const QString &rows = "INSERT INTO fenkard.cikk (cKod) VALUES ('20000'), ('20001');"
                                             "INSERT INTO fenkard.partn (pKod) VALUES ('20000')")
{
    // This window is local, so it is gone before a test opens its own. The password setting must
    // be in place here: without it the first dialog would be the password prompt, closing it would
    // create nothing, and the inserts below would have no tables.
    TForm1 form(quickStart());
    whenModalShows([](QWidget *modal) { modal->close(); });
    CLICK_BUTTON(form, "Button1");
    testserver::query(rows);
}

// Turns the lines that stand beside the table scripts when all is done into a QStringList, the
// type progressTexts() returns, so QCOMPARE can set the two side by side.
QStringList allTablesDoneTexts()
{
    QStringList texts;
    for (const std::string &line : allTablesDone)
        texts << QString::fromStdString(line);
    return texts;
}

// Presses the button and closes the first box that comes up, keeping what it showed.
void pressAndCloseFirstBox(TForm1 &form, const char *button, SeenBox &first)
{
    // The watch is set before the click, because the click does not return while a modal box is
    // open. The box is described before it is closed, and by the time CLICK_BUTTON returns, first
    // holds what it showed.
    whenModalShows([&first](QWidget *modal) {
        first = describe(modal);
        modal->close();
    });
    CLICK_BUTTON(form, button);
}

// The whole memory of this process as it is now, taken by gdb's gcore from outside.
QByteArray coreOfThisProcess()
{
    // Without gcore, a usable directory or a readable core the result is an empty array, not an
    // error. A caller must therefore check the size before it trusts a search that found nothing.
    const QString gcore = QStandardPaths::findExecutable("gcore");
    QTemporaryDir dir;
    if (gcore.isEmpty() || !dir.isValid())
        return {};
    const QString prefix = dir.filePath("core");
    // execute() waits for gcore to end, so the caller stands still while the picture is taken.
    // gcore adds a dot and the process number to the prefix, and the file is opened under that
    // name. The contents are read before the temporary directory goes at return.
    QProcess::execute(gcore, {"-o", prefix, QString::number(::getpid())});
    QFile file(prefix + "." + QString::number(::getpid()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Drives TForm1 as a user would, by clicks and keys, and then asks the server what really changed.
// Pressing a button blocks in the event loop of any modal dialog it opens, so a test first hands
// whenModalShows() a handler that records the dialog and closes or answers it; a chain of dialogs
// needs the next handler set before the current dialog is answered. Each test or data row starts
// with the fenkard database dropped and the service password in the environment, and a test that
// wants the prompt or the password file takes that variable away.
class TestCommandWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void enterRunsCreateUpToItsNotice();
    void promptAsksWhenNoSettingAndCancelSendsNothing();
    void promptWantsThePasswordTwice();
    void questionBeforeRowsAreLost_data();
    void questionBeforeRowsAreLost();
    void noQuestionOverSeedRowsOnly();
    void deleteButtonEmptiesLinesAndDrops();
    void createWithoutServerShowsErrorBoxAndToolGoesOn();
    void badSettingShowsErrorBox_data();
    void badSettingShowsErrorBox();
    void viewNamedLikeATableStopsCreate();
    void rowAddedWhileThePasswordIsTyped();
    void connectedApplicationIsNamedInTheErrorBox();
    void failedCopyDropsNothing_data();
    void failedCopyDropsNothing();
    void idleWindowCreatesOnFirstPress();
    void openNoticeHoldsNoSecret();
    void secondCreateAsksBeforeReplacingThePassword();

private:
    QByteArray m_stateHome;
};

void TestCommandWindow::initTestCase()
{
    // When this check fails QtTest runs none of the test functions, so a machine without the
    // server gets one failure and not a row of misleading ones.
    QVERIFY(testserver::available());
    m_stateHome = qgetenv("XDG_STATE_HOME");
}

void TestCommandWindow::init()
{
    // QtTest calls this before each data row too, so the ten rows of questionBeforeRowsAreLost
    // cannot see one another's tables.
    fixtures::dropFenkard();
    setenv(fenkard::servicePasswordVariable, "ablak-Jelszó", 1);
}

void TestCommandWindow::cleanup()
{
    unsetenv(fenkard::servicePasswordVariable);
    // Runs after a failed test as well, so a password file named by one test cannot reach the
    // next.
    unsetenv(fenkard::servicePasswordFileVariable);
    // If the variable was not set at the start it is left set but empty here, which the XDG base
    // directory rules treat as not set.
    qputenv("XDG_STATE_HOME", m_stateHome);
}

void TestCommandWindow::enterRunsCreateUpToItsNotice()
{
    TForm1 form(quickStart());
    form.show();
    // Key clicks below go to QApplication::focusWidget(), which is null until the window is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(&form));

    SeenBox notice;
    QStringList linesWhenNoticeShows;
    whenModalShows([&](QWidget *modal) {
        notice = describe(modal);
        // Read while the notice is still open: this shows that the lines were complete before the
        // notice came up, which a look after the click could not tell.
        linesWhenNoticeShows = progressTexts(form);
        QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
    });
    // Enter goes to whatever has the focus in a freshly shown window, with no button named, so the
    // test also holds the rule that create is what Enter starts. The call returns once the handler
    // has closed the notice.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    QVERIFY(notice.seen);
    QCOMPARE(notice.text, QString::fromUtf8("Adatbázis létrehozás befejeződött. "));
    QCOMPARE(notice.title, fenkard::programTitle());
    QCOMPARE(notice.icon, QMessageBox::NoIcon);
    QCOMPARE(linesWhenNoticeShows, allTablesDoneTexts());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(
        testserver::query("SELECT table_name FROM information_schema.tables WHERE table_schema = 'fenkard' "
                          "ORDER BY table_name"),
        fixtures::sortedTableNames());
}

void TestCommandWindow::promptAsksWhenNoSettingAndCancelSendsNothing()
{
    unsetenv(fenkard::servicePasswordVariable);
    TForm1 form(quickStart());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto *create = form.findChild<QPushButton *>("Button1");

    // Cancel: nothing reaches the server and no notice follows.
    bool prompted = false;
    whenModalShows([&prompted](QWidget *modal) {
        auto *field = modal->findChild<QLineEdit *>();
        // Stays false when no dialog comes up, or when its field would show the password in the
        // clear.
        prompted = field && field->echoMode() == QLineEdit::Password;
        if (QPushButton *cancel = dialogButtonOf(modal, QDialogButtonBox::Cancel))
            cancel->click();
    });
    create->click();
    QVERIFY(prompted);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(!testserver::fenkardExists());
    QCOMPARE(progressTexts(form), QStringList({"1.", "2.", "3.", "4.", "5."}));

    // A typed password: the command runs to its notice and the account logs in with it.
    SeenBox notice;
    whenModalShows([&notice](QWidget *modal) {
        for (const char *name : {"passwordEdit", "confirmEdit"}) {
            QLineEdit *field = fieldOf(modal, name);
            if (!field)
                return;
            QTest::keyClicks(field, "Gep"); // typed keys are ASCII only in QtTest
            // insert() adds at the cursor, after the typed part, so both fields hold
            // Gepelt'jelszó. The quote and the accented letter would break the login below if the
            // password were put into SQL unescaped or in the wrong encoding.
            field->insert(QString::fromUtf8("elt'jelszó"));
        }
        // Set before Enter is pressed, since Enter accepts the prompt and the command may go
        // straight on to the notice.
        whenModalShows([&notice](QWidget *next) {
            notice = describe(next);
            next->close();
        });
        QTest::keyClick(modal->findChild<QLineEdit *>("confirmEdit"), Qt::Key_Return);
    });
    create->click();
    QVERIFY(notice.seen);
    QCOMPARE(notice.text, QString::fromUtf8("Adatbázis létrehozás befejeződött. "));
    // Logging in as the service account proves that the password the server stored is the one
    // typed, which the notice alone does not.
    fenkard::TZConnection service(testserver::profileFor("fenkard", QString::fromUtf8("Gepelt'jelszó")));
    service.connect();
    QVERIFY(service.connected());
}

void TestCommandWindow::promptWantsThePasswordTwice()
{
    unsetenv(fenkard::servicePasswordVariable);
    TForm1 form(quickStart());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // Each flag starts at the opposite of what is checked below, so a handler that never ran or
    // left early fails the test and cannot pass it by default.
    struct Seen {
        QStringList labels, buttons;
        bool bothMasked = false;
        bool okAfterNone = true, okAfterOne = true, okAfterBoth = false;
        bool openAfterMismatch = false, mismatchShown = false, confirmEmptied = false;
    } seen;
    SeenBox notice;
    whenModalShows([&seen, &notice](QWidget *modal) {
        QLineEdit *password = fieldOf(modal, "passwordEdit");
        // Each lookup is made only if the one before it succeeded, so the single check of ok
        // covers both fields and the button.
        QLineEdit *confirm = password ? fieldOf(modal, "confirmEdit") : nullptr;
        QPushButton *ok = confirm ? dialogButtonOf(modal, QDialogButtonBox::Ok) : nullptr;
        auto *mismatch = modal->findChild<QLabel *>("mismatchLabel");
        if (!ok)
            return;
        if (!mismatch) {
            failAnswer(modal, "label mismatchLabel", __FILE__, __LINE__);
            return;
        }
        auto *buttons = modal->findChild<QDialogButtonBox *>();
        for (QLabel *label : modal->findChildren<QLabel *>())
            if (label->isVisible())
                seen.labels << label->text();
        for (QAbstractButton *button : buttons->buttons())
            seen.buttons << button->text();
        seen.bothMasked =
            password->echoMode() == QLineEdit::Password && confirm->echoMode() == QLineEdit::Password;
        seen.okAfterNone = ok->isEnabled();
        QTest::keyClicks(password, "elso-Jelszo");
        seen.okAfterOne = ok->isEnabled();
        QTest::keyClicks(confirm, "elso-jelszo"); // a slip
        // OK opens up as soon as both fields have text, even if they differ. Here they differ in
        // one letter's case, and it is the click that finds this out.
        seen.okAfterBoth = ok->isEnabled();
        ok->click();
        seen.openAfterMismatch = modal->isVisible();
        seen.mismatchShown = mismatch->isVisible();
        seen.confirmEmptied = confirm->text().isEmpty();
        // Set only after the mismatched OK, which must leave the prompt open and bring up no other
        // dialog.
        whenModalShows([&notice](QWidget *next) {
            notice = describe(next);
            next->close();
        });
        // Works because the mismatch emptied the confirm field and kept the first one. Had the
        // slip stayed, the field would now read "elso-jelszoelso-Jelszo" and OK would be refused
        // again.
        QTest::keyClicks(confirm, "elso-Jelszo");
        ok->click();
    });
    CLICK_BUTTON(form, "Button1");

    QCOMPARE(seen.labels, QStringList({QString::fromUtf8("A fenkard szolgáltatási fiók jelszava:"),
                                       QString::fromUtf8("A jelszó még egyszer:")}));
    QCOMPARE(seen.buttons.size(), 2);
    QVERIFY(seen.buttons.contains("OK"));
    QVERIFY(seen.buttons.contains(QString::fromUtf8("Mégse")));
    QVERIFY(seen.bothMasked);
    QVERIFY(!seen.okAfterNone);
    QVERIFY(!seen.okAfterOne);
    QVERIFY(seen.okAfterBoth);
    QVERIFY(seen.openAfterMismatch);
    QVERIFY(seen.mismatchShown);
    QVERIFY(seen.confirmEmptied);
    QCOMPARE(notice.text, QString::fromUtf8("Adatbázis létrehozás befejeződött. "));
    fenkard::TZConnection service(testserver::profileFor("fenkard", "elso-Jelszo"));
    QVERIFY_THROWS_NO_EXCEPTION(service.connect());
    // The refused spelling must not log in, which shows that the slip was not what the account
    // got.
    fenkard::TZConnection slip(testserver::profileFor("fenkard", "elso-jelszo"));
    QVERIFY_THROWS_EXCEPTION(fenkard::EZSQLException, slip.connect());
}

void TestCommandWindow::questionBeforeRowsAreLost_data()
{
    QTest::addColumn<QString>("button"); // Button1 create, Button3 delete
    QTest::addColumn<QString>("answer"); // how the question is answered
    // Two buttons times five answers give ten rows, named like "Button1, Esc". Only "Igen" agrees;
    // the other four must all count as a refusal.
    for (const char *button : {"Button1", "Button3"}) {
        for (const char *answer : {"Nem", "Esc", "Enter", "close box", "Igen"})
            QTest::addRow("%s, %s", button, answer)
                << QString::fromLatin1(button) << QString::fromLatin1(answer);
    }
}

void TestCommandWindow::questionBeforeRowsAreLost()
{
    QFETCH(QString, button);
    QFETCH(QString, answer);
    {
        TForm1 form(quickStart());
        whenModalShows([](QWidget *modal) { modal->close(); });
        CLICK_BUTTON(form, "Button1");
    }
    testserver::query("INSERT INTO fenkard.cikk (cKod) VALUES ('20000'), ('20001');"
                      "INSERT INTO fenkard.partn (pKod) VALUES ('20000')");
    // Declining, no password setting: a prompt after the question would show as a second dialog.
    if (answer != "Igen")
        unsetenv(fenkard::servicePasswordVariable);

    TForm1 form(quickStart());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    SeenBox question;
    QString defaultButton;
    bool secondDialog = false;
    QPointer<QTimer> afterQuestion;
    whenModalShows([&](QWidget *modal) {
        question = describe(modal);
        auto *box = qobject_cast<QMessageBox *>(modal);
        defaultButton = box && box->defaultButton() ? box->defaultButton()->text() : QString();
        // Set before the question is answered, because on "Igen" the command runs on into its next
        // dialog while the answer is still being given.
        afterQuestion = whenModalShows([&secondDialog](QWidget *next) {
            // The password prompt is not a QMessageBox, while the notice and the error box are, so
            // the cast tells a prompt from a box.
            secondDialog = qobject_cast<QMessageBox *>(next) == nullptr; // the notice is fine
            next->close();
        });
        if (answer == "Nem" || answer == "Igen")
            ANSWER_BOX(modal, answer == "Igen" ? QMessageBox::Yes : QMessageBox::No);
        else if (answer == "Esc")
            QTest::keyClick(modal, Qt::Key_Escape);
        else if (answer == "Enter")
            QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
        else
            modal->close();
    });
    CLICK_BUTTON(form, button);
    // The waiting handler refers to locals of this test and must not outlive them. If the timer is
    // already gone the QPointer is null, and deleting null does nothing.
    delete afterQuestion; // still waiting when nothing came after the question

    QVERIFY(question.seen);
    QCOMPARE(question.title, fenkard::programTitle());
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.buttons.size(), 2);
    QVERIFY(question.buttons.contains("&Igen"));
    QVERIFY(question.buttons.contains("&Nem"));
    QCOMPARE(defaultButton, QString("&Nem"));
    // The seed rows are create's own: only the rows added are named.
    QVERIFY2(question.text.contains(QString::fromUtf8("táblák (2): cikk (2 sor), partn (1 sor)")),
             qPrintable(question.text));
    QVERIFY(!secondDialog);
    if (answer == "Igen") {
        // After "Igen" create leaves a fresh database and delete leaves none. In the fresh one
        // cikk is back to its single seed row.
        QCOMPARE(testserver::fenkardExists(), button == "Button1");
        if (button == "Button1")
            QCOMPARE(testserver::value("SELECT COUNT(*) FROM fenkard.cikk"), "1");
        return;
    }
    // Declined: the rows are there, the lines as they were, no notice.
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM fenkard.cikk"), "3");
    QCOMPARE(progressTexts(form), QStringList({"1.", "2.", "3.", "4.", "5."}));
}

void TestCommandWindow::noQuestionOverSeedRowsOnly()
{
    TForm1 form(quickStart());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The three presses are create on an empty server, create over seed rows, and delete over seed
    // rows. One window serves them all, so each press also starts from what the last one left.
    for (const char *button : {"Button1", "Button1", "Button3"}) {
        SeenBox first;
        pressAndCloseFirstBox(form, button, first);
        QCOMPARE(first.icon, QMessageBox::NoIcon); // straight to the completion notice
        QVERIFY2(first.text.contains(QString::fromUtf8("befejeződött")), qPrintable(first.text));
    }
    QVERIFY(!testserver::fenkardExists());
}

void TestCommandWindow::deleteButtonEmptiesLinesAndDrops()
{
    TForm1 form(quickStart());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    whenModalShows([](QWidget *modal) { modal->close(); });
    CLICK_BUTTON(form, "Button1");
    QCOMPARE(progressTexts(form), allTablesDoneTexts());

    // The first round drops a real database and the second finds none. Both must end in the same
    // notice, so deleting twice is not an error.
    for (int round = 0; round < 2; ++round) {
        SeenBox notice;
        QStringList linesWhenNoticeShows;
        whenModalShows([&](QWidget *modal) {
            notice = describe(modal);
            linesWhenNoticeShows = progressTexts(form);
            QTest::keyClick(modal->focusWidget(), Qt::Key_Space);
        });
        CLICK_BUTTON(form, "Button3");
        QCOMPARE(notice.text, QString::fromUtf8("Adatbázis törlése befejeződött. "));
        // Five empty strings: delete clears the lines and does not put back "1." to "5.".
        QCOMPARE(linesWhenNoticeShows, QStringList(5, QString()));
        QVERIFY(!testserver::fenkardExists());
    }
}

void TestCommandWindow::createWithoutServerShowsErrorBoxAndToolGoesOn()
{
    fenkard::ConnectionProfile profile;
    profile.unixSocket = "/nonexistent/fenkard-test.sock";
    // Set before the window is built, so that a box shown during construction is closed and cannot
    // block the constructor.
    whenModalShows([](QWidget *confirm) { confirm->close(); });
    TForm1 form(quickStart(profile));
    QVERIFY(!form.startupEnded());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // The second press shows that a failed attempt leaves the window open and its button working,
    // with the same message again.
    for (int press = 0; press < 2; ++press) {
        SeenBox box;
        whenModalShows([&box](QWidget *modal) {
            box = describe(modal);
            modal->close();
        });
        CLICK_BUTTON(form, "Button1");
        QVERIFY(box.seen);
        QCOMPARE(box.title, fenkard::programTitle());
        QCOMPARE(box.icon, QMessageBox::Critical);
        // The text ends in ")", so no period is added.
        QCOMPARE(box.text, QStringLiteral("SQL Error: Can't connect to local server through socket "
                                          "'/nonexistent/fenkard-test.sock' (2)"));
        QCOMPARE(progressTexts(form), QStringList({"1.", "2.", "3.", "4.", "5."}));
        QVERIFY(form.isVisible());
    }
}

void TestCommandWindow::badSettingShowsErrorBox_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shown"); // %1 stands for the file's path
    // The check uses startsWith, so a row may give just the beginning of the message. The
    // "unreadable" row stops before the reason that may follow. The "empty" row has no %1, so
    // arg() leaves its text as it is.
    const QString intro = QString::fromUtf8("A szolgáltatási fiók jelszófájlja (%1) ");
    QTest::newRow("missing") << "missing" << intro + QString::fromUtf8("nem található.");
    QTest::newRow("directory") << "directory" << intro + QString::fromUtf8("könyvtár, nem fájl.");
    QTest::newRow("empty") << "empty" << QString::fromUtf8("A szolgáltatási fiók jelszava üres.");
    QTest::newRow("unreadable") << "unreadable" << intro + QString::fromUtf8("nem olvasható");
}

void TestCommandWindow::badSettingShowsErrorBox()
{
    QFETCH(QString, kind);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    // For "missing" nothing is ever created at this path, and that is the whole setup of the row.
    QString path = dir.filePath("jelszo");
    if (kind == "directory")
        path = dir.path();
    if (kind == "empty" || kind == "unreadable") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kind == "empty" ? "" : "titok");
    }
    if (kind == "unreadable") {
        // Root reads any file whatever its mode; the kernel refuses reads at the start of this one.
        if (geteuid() == 0)
            path = "/proc/self/mem";
        else
            QVERIFY(QFile::setPermissions(path, {}));
    }
    // The password variable set by init() is removed so that the file is the setting in force.
    unsetenv(fenkard::servicePasswordVariable);
    setenv(fenkard::servicePasswordFileVariable, path.toLocal8Bit().constData(), 1);

    // These are server-wide counters of account and database statements, added into one number.
    // Equal sums before and after show that none was sent, even one that failed and left no trace
    // in the tables. Reading them is a SELECT, which they do not count.
    const QString accountStatements =
        "SELECT SUM(variable_value) FROM information_schema.global_status WHERE variable_name IN "
        "('COM_CREATE_USER', 'COM_ALTER_USER', 'COM_GRANT', 'COM_CREATE_DB')";
    const QString before = testserver::value(accountStatements);
    TForm1 form(quickStart());
    form.show();
    SeenBox box;
    whenModalShows([&box](QWidget *modal) {
        box = describe(modal);
        modal->close();
    });
    CLICK_BUTTON(form, "Button1");
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.startsWith(shown.arg(path)), qPrintable(box.text));
    QVERIFY(!testserver::fenkardExists());
    QCOMPARE(testserver::value(accountStatements), before); // nothing was sent
    QCOMPARE(form.progressLabel(1)->text(), QStringLiteral("1."));
}

void TestCommandWindow::viewNamedLikeATableStopsCreate()
{
    // Puts a view called cikk in place of the table, over a table sajat with three rows of its
    // own.
    createThenAddRows("DROP TABLE fenkard.cikk; CREATE TABLE fenkard.sajat (cKod varchar(5));"
                      "INSERT INTO fenkard.sajat VALUES ('1'), ('2'), ('3');"
                      "CREATE VIEW fenkard.cikk AS SELECT * FROM fenkard.sajat");
    const QStringList tables = fixtures::tablesOfFenkard();
    TForm1 form(quickStart());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // The first box is the error, naming the view: no question counting the view's rows as a table's.
    SeenBox first;
    pressAndCloseFirstBox(form, "Button1", first);
    QCOMPARE(first.icon, QMessageBox::Critical);
    QVERIFY2(first.text.contains(QString::fromUtf8("a cikk nem tábla, hanem nézet (VIEW)")),
             qPrintable(first.text));
    QCOMPARE(fixtures::tablesOfFenkard(), tables);
    // The rows behind the view must survive as well, since dropping or emptying through the view's
    // name could reach them.
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM fenkard.sajat"), "3");
    QCOMPARE(progressTexts(form), QStringList({"1.", "2.", "3.", "4.", "5."}));
}

// Another account writes an order while the password is typed: create stops before anything
// changes, in the error box, naming the table.
void TestCommandWindow::rowAddedWhileThePasswordIsTyped()
{
    // The first create gives the account this password. Typing the same one later keeps the
    // question about a replaced password out of this test, so what stops the command is the new
    // row.
    setenv(fenkard::servicePasswordVariable, "Ujra-kerdes-1", 1); // the password typed below
    createThenAddRows();
    unsetenv(fenkard::servicePasswordVariable); // the prompt comes after the question
    TForm1 form(quickStart());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    SeenBox question, last;
    QPointer<QTimer> afterPrompt;
    whenModalShows([&](QWidget *modal) {
        question = describe(modal);
        whenModalShows([&](QWidget *prompt) {
            // Sent over another connection while the prompt is open, after the user has already
            // agreed to a list of rows that did not have this one.
            testserver::query("INSERT INTO fenkard.cikk (cKod) VALUES ('30000')");
            for (const char *name : {"passwordEdit", "confirmEdit"}) {
                QLineEdit *field = fieldOf(prompt, name);
                if (!field)
                    return;
                QTest::keyClicks(field, "Ujra-kerdes-1");
            }
            // Set inside the prompt's handler, just before Enter, so it catches the box that
            // follows the prompt and not the prompt itself.
            afterPrompt = whenModalShows([&last](QWidget *next) {
                last = describe(next);
                next->close();
            });
            QTest::keyClick(prompt->findChild<QLineEdit *>("confirmEdit"), Qt::Key_Return);
        });
        ANSWER_BOX(modal, QMessageBox::Yes);
    });
    CLICK_BUTTON(form, "Button1");
    delete afterPrompt;

    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(last.icon, QMessageBox::Critical);
    QVERIFY2(last.text.contains(QString::fromUtf8("megváltoztatta a fenkard adatbázist (cikk)")),
             qPrintable(last.text));
    // One seed row, two added before and one added during the prompt make four: nothing was
    // dropped, and the late row is kept too.
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM fenkard.cikk"), "4");
    QCOMPARE(progressTexts(form), QStringList({"1.", "2.", "3.", "4.", "5."}));
}

// While the application is logged in, the delete button changes nothing: the error box names the
// session and says to close the application.
void TestCommandWindow::connectedApplicationIsNamedInTheErrorBox()
{
    // The account is created with this password, and the held session below logs in with the same
    // one.
    setenv(fenkard::servicePasswordVariable, "Ujra-kerdes-1", 1);
    createThenAddRows();
    // Holds its login as fenkard until the test ends, so the session is there for the whole of the
    // delete. Its id is then looked for in the message.
    const testserver::HeldSession application("SELECT 1", "fenkard", "Ujra-kerdes-1");
    TForm1 form(quickStart());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    SeenBox first;
    // Rows of someone's own are present, yet the first box is the error and not the question, so a
    // connected session stops the command before the user is asked anything.
    pressAndCloseFirstBox(form, "Button3", first);
    QCOMPARE(first.icon, QMessageBox::Critical);
    QVERIFY2(first.text.contains("kapcsolat " + application.id() + " innen: localhost"),
             qPrintable(first.text));
    QVERIFY2(first.text.contains(QString::fromUtf8("Zárja be az alkalmazást")), qPrintable(first.text));
    QVERIFY(testserver::fenkardExists());
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM fenkard.cikk"), "3");
}

void TestCommandWindow::failedCopyDropsNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Létrehoz") << "Button1";
    QTest::newRow("Adatbásis törlése") << "Button3";
}

void TestCommandWindow::failedCopyDropsNothing()
{
    QFETCH(QString, button);
    createThenAddRows();
    // A dumper that fails: the window never goes on without its copy.
    QTemporaryDir programs;
    QFile dumper(programs.filePath("mariadb-dump"));
    QVERIFY(dumper.open(QIODevice::WriteOnly));
    dumper.write("#!/bin/sh\necho 'mariadb-dump: elfogyott' >&2\nexit 3\n");
    // Closing writes out what QFile still buffers, and Linux can refuse to run a file that is open
    // for writing.
    dumper.close();
    dumper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The directory goes in front, so a search of PATH finds this mariadb-dump before an installed
    // one, while the shell's other commands stay reachable.
    qputenv("PATH", programs.path().toLocal8Bit() + ":" + path);
    // A failed check returns from the function at once, so the guard is what puts PATH back on
    // every way out. It holds path by reference, which works because path is declared first and
    // destroyed later.
    const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
    const QStringList counts = fixtures::rowCounts();

    TForm1 form(quickStart());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    SeenBox error;
    whenModalShows([&error](QWidget *modal) {
        // The setting holds the password the account already has, so no prompt comes in between
        // and the box after "Igen" is the error.
        whenModalShows([&error](QWidget *next) {
            error = describe(next);
            next->close();
        });
        ANSWER_BOX(modal, QMessageBox::Yes);
    });
    CLICK_BUTTON(form, button);
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.startsWith(QString::fromUtf8(fenkard::copyFailedText)), qPrintable(error.text));
    QCOMPARE(fixtures::rowCounts(), counts);
    QCOMPARE(progressTexts(form), QStringList({"1.", "2.", "3.", "4.", "5."}));
}

void TestCommandWindow::idleWindowCreatesOnFirstPress()
{
    // The server closes a link idle for two seconds, as it does after wait_timeout.
    const QString waitTimeout = testserver::value("SELECT @@global.wait_timeout");
    // A new global value applies to sessions opened afterwards, so it must be set before the
    // window makes its connection.
    testserver::query("SET GLOBAL wait_timeout = 2");
    const auto restore =
        qScopeGuard([waitTimeout] { testserver::query("SET GLOBAL wait_timeout = " + waitTimeout); });
    TForm1 form(quickStart());
    // The server's own number for the window's link, by which the process list can be asked
    // whether the link still exists.
    const QString link = QString::fromStdString(form.query().firstValue("SELECT CONNECTION_ID()").value());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Asks over another connection, since a query over the window's own link would reset its idle
    // time. The limit of 15 seconds leaves ample room over the two the server waits.
    QTRY_VERIFY_WITH_TIMEOUT(
        testserver::value("SELECT COUNT(*) FROM information_schema.processlist WHERE id = " + link) == "0",
        15000);
    // connected() still says true although the server has ended the link, so create cannot rely on
    // it and has to get a working link by itself on the first press.
    QVERIFY(form.connection().connected()); // the window has not noticed

    SeenBox notice;
    whenModalShows([&notice](QWidget *modal) {
        notice = describe(modal);
        QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
    });
    CLICK_BUTTON(form, "Button1");
    QCOMPARE(notice.text, QString::fromUtf8(fenkard::creationNotice));
    QCOMPARE(progressTexts(form), allTablesDoneTexts());
    QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
}

void TestCommandWindow::openNoticeHoldsNoSecret()
{
#ifdef __SANITIZE_ADDRESS__
    QSKIP("not in a sanitizer build: its allocator keeps freed blocks as they were");
#endif
    // The password is held here only backwards until the core is taken, and reaches the tool
    // through a file, not the environment.
    const QByteArray backwards = "dne'\\" + QByteArray("jG0fP5cY1bN6dH3sK8tR4vW2mL9xZ7q") + ":eborP-wodniW";
    QTemporaryDir dir;
    const QString file = dir.filePath("password");
    {
        std::string forwards(backwards.rbegin(), backwards.rend());
        forwards += '\n';
        // Plain system calls leave no buffered copy of the password in this process, as a file
        // class with its own buffer might. Mode 0600 keeps the file to its owner.
        const int fd = ::open(file.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, forwards.data(), forwards.size()), ssize_t(forwards.size()));
        ::close(fd);
        // An ordinary memset just before the string dies may be optimised away; explicit_bzero may
        // not. A copy left here would be found in the core and blamed on the tool.
        explicit_bzero(forwards.data(), forwards.size());
    }
    unsetenv(fenkard::servicePasswordVariable);
    setenv(fenkard::servicePasswordFileVariable, file.toLocal8Bit().constData(), 1);

    TForm1 form(quickStart());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    SeenBox notice;
    QByteArray memory;
    whenModalShows([&](QWidget *modal) {
        notice = describe(modal);
        // Taken while the notice is open, when create has finished its work but the window is
        // still alive. The key that closes the notice comes after.
        memory = coreOfThisProcess();
        QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
    });
    CLICK_BUTTON(form, "Button1");
    QCOMPARE(notice.text, QString::fromUtf8(fenkard::creationNotice));
    // An empty or broken core would hold no secret either, and the two searches below would pass
    // without having looked at anything.
    QVERIFY2(memory.size() > 1000000, "no core: is gdb installed? (scripts/test installs it)");

    // The password in its right order, and the hash made from it, come into being only now, so
    // they cannot be in the core by the test's own doing.
    QByteArray password = backwards;
    std::reverse(password.begin(), password.end());
    QVERIFY(!fixtures::holdsPartOf(memory, password));
    // The hash is looked for as well. mid(1) leaves off its first character, the asterisk of the
    // native password format, so the digits are found even if stored without it.
    QVERIFY(!fixtures::holdsPartOf(
        memory, QByteArray::fromStdString(fenkard::nativePasswordHash(password.toStdString())).mid(1)));
    // The same search finds what the process does hold.
    QVERIFY(fixtures::holdsPartOf(memory, backwards));
}

// The window's create over an account whose password is another asks before it replaces it: the
// order-keeping application logs in with that password.
void TestCommandWindow::secondCreateAsksBeforeReplacingThePassword()
{
    // DO 0 changes nothing: it fills the place of the rows, so that the question below can only be
    // about the password.
    createThenAddRows("DO 0"); // the account logs in with the setting's password
    const QString old = QString::fromUtf8(qgetenv(fenkard::servicePasswordVariable));
    setenv(fenkard::servicePasswordVariable, "masik-Jelszo-2", 1);
    TForm1 form(quickStart());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The refusal comes first because it needs the old password still in force; after the
    // agreement there would be nothing left to keep.
    for (const bool yes : {false, true}) {
        SeenBox question, notice;
        QPointer<QTimer> afterQuestion;
        whenModalShows([&](QWidget *modal) {
            question = describe(modal);
            afterQuestion = whenModalShows([&notice](QWidget *next) {
                notice = describe(next);
                next->close();
            });
            ANSWER_BOX(modal, yes ? QMessageBox::Yes : QMessageBox::No);
        });
        CLICK_BUTTON(form, "Button1");
        // After "Nem" the handler is still waiting. Left alone it would catch the next round's
        // question and write into a notice that no longer exists.
        delete afterQuestion; // still waiting when nothing came after the question
        QCOMPARE(question.icon, QMessageBox::Question);
        QVERIFY2(question.text.contains(QString::fromUtf8("a most megadott jelszó nem az eddigi jelszava")),
                 qPrintable(question.text));
        QVERIFY2(question.text.endsWith(QString::fromUtf8("Folytatja?")), qPrintable(question.text));
        QCOMPARE(notice.seen, yes);
        // The login is the real proof: after "Nem" the old password must still work, and after
        // "Igen" the new one must.
        fenkard::TZConnection service(testserver::profileFor("fenkard", yes ? "masik-Jelszo-2" : old));
        service.connect();
        QVERIFY(service.connected());
    }
}

// Makes the QApplication that the widgets need and runs the test slots. The moc file is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestCommandWindow)
#include "tst_commandwindow.moc"

// The tool under a misbehaving server and hostile input: the server killed before each statement,
// stopped while the window is idle, and nothing outside fenkard touched.
#include "Unit0_creat.h"
#include "base/errors.h"
#include "base/failurehint.h"
#include "commands.h"
#include "failingrunner.h"
#include "fixtures.h"
#include "guard.h"
#include "link/commandlock.h"
#include "link/zconnection.h"
#include "link/zquery.h"
#include "modal.h"
#include "quickstart.h"
#include "recordingwindow.h"
#include "schema/statements.h"
#include "testserver.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <chrono>

using namespace fenkard;

namespace {

// Holds an apostrophe and an accented letter, so the runs that use it also exercise quoting and
// encoding.
const std::string password = "Hiba-próba'1";

// Kills the server just before the k-th statement (counting from 1), then sends it as usual.
class KillingRunner : public ForwardingRunner {
public:
    // killBefore counts from 1. A value above the number of counted statements leaves the server
    // running.
    KillingRunner(BatchRunner &real, int killBefore) : ForwardingRunner(real), m_killBefore(killBefore) {}

    int count = 0;

    // Counts the command's own statements: not the session's keep-open setting, nor the service
    // account's lock for the command.
    void runBatch(const StatementBatch &batch) override
    {
        // The three surrounding batches are told apart by their exact text. If a command sent one
        // of them in other words, it would be counted, and k would no longer match
        // createStatementCount() and tablesFinishedBefore().
        const std::string text = batch.text();
        const bool around = text == statements::keepSessionOpenBatch().text() ||
                            text == statements::lockServiceAccountBatch().text() ||
                            text == statements::unlockServiceAccountBatch().text();
        // The order of the test matters: a surrounding batch stops at the first operand and leaves
        // count as it was. Equality makes the kill happen once, so later statements through the
        // same runner go out normally.
        if (!around && ++count == m_killBefore)
            testserver::control("kill");
        // Sent even after the kill, so the error comes from the real link and not from this class.
        real().runBatch(batch);
    }

private:
    int m_killBefore;
};

// Runs a command the way a button does, through the one guard, and returns what the error box
// said (empty when none came up).
template <typename Command> QString errorBoxOf(Command &&command)
{
    QString shown;
    // Set up before the command starts, because an open modal box keeps guarded() from returning
    // until something closes it. The handler writes into the local shown, so it must not outlive
    // this call.
    QPointer<QTimer> poller = whenModalShows([&shown](QWidget *modal) {
        shown = describe(modal).text;
        modal->close();
    });
    guarded(std::forward<Command>(command));
    // The QPointer is null if the timer has already deleted itself, and deleting null does
    // nothing. A timer left running would react to some later box and write into a string that is
    // gone.
    delete poller; // no box came up
    return shown;
}

// Gives the number of rows for the kill test: the account batches, the database batches and two
// statements for each table. It must agree with what KillingRunner counts, or some row would run
// without a kill or some statement would be left out.
int createStatementCount()
{
    // The hash form, as on a server without a password policy; the account may be there already.
    int count = int(statements::hashedAccountStatements(true, "*").batches.size());
    count += int(statements::databaseBatches().size());
    count += 2 * int(statements::tableScripts().size());
    return count;
}

// Which tables were finished before statement k: the account, database and drop statements
// come first, then create and insert for each table.
int tablesFinishedBefore(int k)
{
    // The number, counted from 1, of the first table's create statement. With 4 account and
    // database batches it would be 5.
    const int firstTableStatement = int(statements::hashedAccountStatements(true, "*").batches.size()) +
                                    int(statements::databaseBatches().size()) + 1;
    // Integer division gives the whole create and insert pairs before k. If the first table
    // statement is 5, k = 5 and k = 6 give 0, since at 6 the table exists but has no rows yet, and
    // k = 7 gives 1.
    return k < firstTableStatement ? 0 : (k - firstTableStatement) / 2;
}

// The fixed profile with short limits, so that each wait ends within a test's patience. The lock
// wait stays below the read time-out, as in the fixed profile.
ConnectionProfile shortProfile()
{
    ConnectionProfile profile = testserver::profile();
    profile.connectTimeout = 2;
    profile.readTimeout = 4;
    profile.writeTimeout = 4;
    // Seconds, like the other limits. At 2 against a read time-out of 4, the server reports the
    // lock wait itself before the client gives up on the link.
    profile.lockWaitTimeout = 2;
    return profile;
}

// How much later than its limit a wait may end: process start-up and a loaded machine.
constexpr double margin = 3.0;

using Clock = std::chrono::steady_clock;

QString what(const std::exception &error)
{
    // Messages are read as UTF-8, which the comparisons with accented Hungarian text below rely
    // on.
    return QString::fromUtf8(error.what());
}

// Returns a value to compare before and after a command: table checksums, accounts and database
// names. The sorted queries keep the order stable, so a difference means a change and not a
// reshuffle.
QStringList fingerprintOutsideFenkard()
{
    // Every table outside fenkard (logs and statistics aside) and every account but the service one,
    // whose password the create command sets.
    QStringList parts;
    // The names come back already quoted with backticks, ready to be joined into one CHECKSUM
    // TABLE statement. global_priv is left out here because it also holds the service account; its
    // other rows are compared separately below.
    const QStringList tables = testserver::query(
        "SELECT CONCAT('`', table_schema, '`.`', table_name, '`') FROM information_schema.tables "
        "WHERE table_type = 'BASE TABLE' AND table_schema NOT IN ('fenkard', 'information_schema', "
        "'performance_schema', 'sys') AND NOT (table_schema = 'mysql' AND table_name IN "
        "('general_log', 'slow_log', 'innodb_index_stats', 'innodb_table_stats', 'global_priv')) "
        "ORDER BY 1");
    // EXTENDED reads the tables row by row, so a changed value shows even when the number of rows
    // stays the same.
    parts << testserver::query("CHECKSUM TABLE " + tables.join(", ") + " EXTENDED");
    parts << testserver::query("SELECT user, host, priv FROM mysql.global_priv "
                               "WHERE NOT (user = 'fenkard' AND host = 'localhost') ORDER BY user, host");
    // Catches a database without tables being added or dropped, which the table checksums would
    // not show.
    parts << testserver::query(
        "SELECT schema_name FROM information_schema.schemata WHERE schema_name <> 'fenkard' ORDER BY 1");
    return parts;
}

} // namespace

// The cases share one server, so each prepares the databases and accounts it depends on. Qt Test
// runs initTestCase() first, cleanup() after each case, and a _data function before the case it
// supplies with rows.
class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void serverKilledBeforeEachCreateStatement_data();
    void serverKilledBeforeEachCreateStatement();
    void serverKilledBeforeRemoval();
    void serverStoppedWhileWindowIdle();
    void nothingOutsideFenkardChanges();
    void hostilePasswords_data();
    void hostilePasswords();
    void stoppedServerAtConnectTimesOut();
    void stoppedServerDuringStatementTimesOut();
    void statementBehindTableLockTimesOut();
    void secondRunIsRefusedWhileFirstHoldsTheLock();
    void lockedServiceAccountIsReportedNotUnlocked();
};

void TestFaults::initTestCase()
{
    // When this fails, Qt Test skips the cases instead of letting each one fail on the missing
    // server.
    QVERIFY(testserver::available());
}

void TestFaults::cleanup()
{
    // A failed case must not leave the server down for the next one.
    try {
        // Used as a probe: an exception means the server is down, and only then is it started.
        testserver::value("SELECT 1");
    } catch (const std::exception &) {
        testserver::control("start");
    }
}

void TestFaults::serverKilledBeforeEachCreateStatement_data()
{
    QTest::addColumn<int>("k");
    for (int k = 1; k <= createStatementCount(); ++k)
        QTest::addRow("statement %d", k) << k;
}

void TestFaults::serverKilledBeforeEachCreateStatement()
{
    QFETCH(int, k);
    // Each row starts without the database, whatever the row before left behind. The service
    // account may remain, which the statement count allows for.
    testserver::query("DROP DATABASE IF EXISTS fenkard");
    TZConnection connection(testserver::profile());
    TZQuery query(connection);
    KillingRunner killing(query, k);
    RecordingWindow window;

    const QString shown = errorBoxOf([&] { runCreateCommand(killing, window, password); });
    // Started before the checks, because a failed check returns from the function at once and
    // would leave the server down.
    testserver::control("start");

    QVERIFY2(shown.startsWith("SQL Error: "), qPrintable(shown));
    QVERIFY(!shown.contains(QString::fromStdString(password)));
    QVERIFY(window.notices.empty());
    // With two tables finished, the first two lines must show the finished text and the others
    // their initial text. A table that was created but not filled still counts as unfinished.
    for (size_t line = 0; line < window.lines.size(); ++line)
        QCOMPARE(window.lines[line],
                 int(line) < tablesFinishedBefore(k) ? allTablesDone[line] : initialLines()[line]);

    // The same link, once the server is back, runs the whole command.
    RecordingWindow again;
    // Goes through query directly, on the connection that the kill broke, so this also shows that
    // the link can be opened again.
    runCreateCommand(query, again, password);
    QCOMPARE(again.lines, allTablesDone);
    QCOMPARE(again.notices.size(), size_t(1));
    // Exact counts show that rows from the interrupted run were neither kept beside the new ones
    // nor inserted twice.
    QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
}

void TestFaults::serverKilledBeforeRemoval()
{
    TZConnection connection(testserver::profile());
    TZQuery query(connection);
    RecordingWindow created;
    runCreateCommand(query, created, password);

    // The kill comes before the first statement that the removal itself sends, so nothing has been
    // removed yet.
    KillingRunner killing(query, 1);
    RecordingWindow window;
    // Filled in beforehand so that the check below can tell whether a failed removal touched the
    // progress lines.
    window.lines = allTablesDone;
    const QString shown = errorBoxOf([&] { runRemoveCommand(killing, window); });
    testserver::control("start");
    QVERIFY2(shown.startsWith("SQL Error: "), qPrintable(shown));
    QCOMPARE(window.lines, allTablesDone);
    QVERIFY(window.notices.empty());

    // The same window is used again. Its notices were empty after the failure, so the one found
    // now belongs to this run.
    runRemoveCommand(query, window);
    QCOMPARE(window.notices.size(), size_t(1));
    QVERIFY(!testserver::fenkardExists());
}

void TestFaults::serverStoppedWhileWindowIdle()
{
    // Declared before the form, so it is destroyed after it and covers both clicks.
    fixtures::PasswordEnvironment environment(password.c_str());
    TForm1 form(quickStart());
    // The link must be open before the stop; otherwise the case would test a failed first
    // connection and not one lost while idle.
    QVERIFY(form.connection().connected());
    form.show();
    // Looked up by object name. Renaming the button gives a null pointer here and a crash at the
    // click.
    auto *create = form.findChild<QPushButton *>("Button1");

    testserver::control("stop");
    SeenBox box;
    // Must be in place before the click, since click() does not return while the box is open.
    whenModalShows([&box](QWidget *modal) {
        box = describe(modal);
        modal->close();
    });
    create->click();
    testserver::control("start");
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.startsWith("SQL Error: "), qPrintable(box.text));

    // The second click uses the same form without rebuilding it, so success means it recovered
    // from the lost link by itself.
    SeenBox notice;
    whenModalShows([&notice](QWidget *modal) {
        notice = describe(modal);
        modal->close();
    });
    create->click();
    QCOMPARE(notice.text, QString::fromUtf8(creationNotice));
    // Labels are numbered from 1 and the expected lines from 0, so label 5 goes with entry 4.
    QCOMPARE(form.progressLabel(5)->text(), QString::fromStdString(allTablesDone[4]));
}

void TestFaults::nothingOutsideFenkardChanges()
{
    // The neighbours cover both InnoDB and MyISAM. The second database's name begins with fenkard,
    // so a command that matched names by prefix would be caught. The drops at the start clear what
    // a failed earlier run left.
    testserver::query("DROP TABLE IF EXISTS test.ours; DROP DATABASE IF EXISTS fenkard_neighbour;"
                      "CREATE TABLE test.ours (a int, b varchar(20)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;"
                      "INSERT INTO test.ours VALUES (1, 'egy'), (2, 'kettő');"
                      "CREATE DATABASE IF NOT EXISTS fenkard_neighbour;"
                      "CREATE TABLE IF NOT EXISTS fenkard_neighbour.cikk (a int) ENGINE=MyISAM;"
                      "INSERT INTO fenkard_neighbour.cikk VALUES (5)");
    TZConnection connection(testserver::profile());
    TZQuery query(connection);
    RecordingWindow window;
    runCreateCommand(query, window, password); // the account exists from here on

    // One baseline serves both commands: a repeated create and the removal must each leave it
    // unchanged.
    const QStringList before = fingerprintOutsideFenkard();
    runCreateCommand(query, window, password);
    QCOMPARE(fingerprintOutsideFenkard(), before);
    runRemoveCommand(query, window);
    QCOMPARE(fingerprintOutsideFenkard(), before);
    testserver::query("DROP DATABASE fenkard_neighbour; DROP TABLE test.ours");
}

void TestFaults::hostilePasswords_data()
{
    QTest::addColumn<QString>("secret");
    QTest::newRow("single quotes") << "'it''s'";
    QTest::newRow("double quotes") << "\"\"x\"";
    // After C++ unescaping the value is a\'b\\c, with a quote directly after a backslash.
    QTest::newRow("backslashes") << "a\\'b\\\\c";
    // Ends in a single backslash, which would swallow the closing quote of an SQL string if it
    // were not escaped.
    QTest::newRow("trailing backslash") << "vege\\";
    QTest::newRow("injection") << "'; DROP DATABASE test; --";
    QTest::newRow("wildcards") << "%_%";
    QTest::newRow("newline") << "első\nmásodik";
    QTest::newRow("accented") << QString::fromUtf8("ŐőŰűÁáÉé");
    QTest::newRow("1000 characters") << QString(1000, QLatin1Char('w'));
}

void TestFaults::hostilePasswords()
{
    QFETCH(QString, secret);
    const std::string value = secret.toStdString();
    TZConnection connection(testserver::profile());
    TZQuery query(connection);
    RecordingWindow window;
    runCreateCommand(query, window, "warm-up"); // the account exists, so only its password changes

    const QStringList before = fingerprintOutsideFenkard();
    QStringList shown;
    shown << errorBoxOf([&] { runCreateCommand(query, window, value); });
    QCOMPARE(fingerprintOutsideFenkard(), before);
    // An empty text means that no error box came up, so the command accepted the password.
    QVERIFY(shown.last().isEmpty());

    // Logging in with the original text shows that the server stored exactly that and not an
    // escaped or altered form.
    TZConnection service(testserver::profileFor("fenkard", secret));
    service.connect();
    QVERIFY(service.connected());
    // The near misses must fail: one character more, one less, and the earlier password. Had the
    // 1000 characters been cut to 999, the second would get in.
    for (const QString &other : {secret + "x", secret.left(secret.size() - 1), QString("warm-up")}) {
        TZConnection wrong(testserver::profileFor("fenkard", other));
        QVERIFY_THROWS_EXCEPTION(EZSQLException, wrong.connect());
    }

    // Refused by the server and forced into a syntax error: the text shown never holds it.
    testserver::query("CREATE USER IF NOT EXISTS 'limited'@'localhost' IDENTIFIED BY 'lim';"
                      "GRANT ALL ON test.* TO 'limited'@'localhost'");
    // This account has rights on test alone, so the create command has to end in an error box,
    // whose text is then searched for the password.
    TZConnection limited(testserver::profileFor("limited", "lim"));
    TZQuery limitedQuery(limited);
    shown << errorBoxOf([&] { runCreateCommand(limitedQuery, window, value); });
    QVERIFY(!shown.last().isEmpty());
    for (const QString &text : shown) {
        QVERIFY2(!text.contains(secret), qPrintable(text));
        // An error may quote just a piece of a statement, so the first six characters are looked
        // for too: for the long password, six w's. Shorter values are checked only whole.
        if (secret.size() > 6)
            QVERIFY2(!text.contains(secret.left(6)), qPrintable(text));
    }
}

void TestFaults::stoppedServerAtConnectTimesOut()
{
    const ConnectionProfile profile = shortProfile();
    TZConnection connection(profile);
    {
        // The pause ends with this block, also when a check returns early, so the second connect
        // below meets a running server.
        testserver::PausedServer paused;
        const auto start = Clock::now();
        try {
            connection.connect();
            QFAIL("connected to a server that answers nothing");
        } catch (const EZSQLException &error) {
            const double took = testserver::secondsSince(start);
            // Both limits count, since the connection may be accepted while the greeting never
            // arrives: 2 + 4 + 3 gives at most 9 seconds.
            QVERIFY2(took < profile.connectTimeout + profile.readTimeout + margin,
                     qPrintable(QString::number(took)));
            QVERIFY2(what(error).startsWith("SQL Error: "), error.what());
            QVERIFY2(QString::fromStdString(failureHint(error).text)
                         .startsWith(QString::fromUtf8("A kiszolgáló nem válaszolt időben")),
                     error.what());
        }
        QVERIFY(!connection.connected());
    }
    connection.connect();
    QVERIFY(connection.connected());
}

void TestFaults::stoppedServerDuringStatementTimesOut()
{
    const ConnectionProfile profile = shortProfile();
    TZConnection connection(profile);
    TZQuery query(connection);
    // Connected before the pause, so that only the read time-out applies to the statement: 4 + 3
    // gives at most 7 seconds.
    connection.connect();
    {
        testserver::PausedServer paused;
        const auto start = Clock::now();
        try {
            query.runBatch({"SELECT 1"});
            QFAIL("a statement to a server that answers nothing returned");
        } catch (const EZSQLException &error) {
            const double took = testserver::secondsSince(start);
            QVERIFY2(took < profile.readTimeout + margin, qPrintable(QString::number(took)));
            QVERIFY2(what(error).startsWith("SQL Error: "), error.what());
            QVERIFY2(QString::fromStdString(failureHint(error).text)
                         .startsWith(QString::fromUtf8("A kiszolgáló nem válaszolt időben")),
                     error.what());
        }
        // The link counts as closed: the next statement connects afresh.
        QVERIFY(!connection.connected());
    }
    RecordingWindow window;
    runCreateCommand(query, window, password);
    QCOMPARE(window.lines, allTablesDone);
    QCOMPARE(window.notices.size(), size_t(1));
}

void TestFaults::statementBehindTableLockTimesOut()
{
    const ConnectionProfile profile = shortProfile();
    TZConnection connection(profile);
    TZQuery query(connection);
    RecordingWindow created;
    // The tables must exist before another session can lock one of them.
    runCreateCommand(query, created, password);
    {
        testserver::HeldSession other("LOCK TABLES fenkard.cikk WRITE");
        RecordingWindow window;
        const auto start = Clock::now();
        try {
            runCreateCommand(query, window, password);
            QFAIL("create went past another session's table lock");
        } catch (const EZSQLException &error) {
            const double took = testserver::secondsSince(start);
            QVERIFY2(took < profile.lockWaitTimeout + margin, qPrintable(QString::number(took)));
            // The code tells which limit ended the wait. The time alone would not, because the
            // read time-out of 4 seconds also falls under the 5 allowed here.
            QCOMPARE(error.errorCode(), 1205u);
            QVERIFY2(what(error).startsWith("SQL Error: Lock wait timeout exceeded"), error.what());
        }
        QVERIFY(window.notices.empty());
    }
    // Once the lock is gone the same link goes on.
    RecordingWindow again;
    runCreateCommand(query, again, password);
    QCOMPARE(again.lines, allTablesDone);
    QCOMPARE(again.notices.size(), size_t(1));
}

void TestFaults::secondRunIsRefusedWhileFirstHoldsTheLock()
{
    // With the database gone first, its absence after each refused run shows that the run created
    // nothing.
    testserver::query("DROP DATABASE IF EXISTS fenkard");
    TZConnection connection(testserver::profile());
    TZQuery query(connection);
    {
        // Another session takes the lock without waiting and keeps it until the block ends.
        testserver::HeldSession first(QString::fromStdString(statements::takeCommandLockQuery(0)));
        // Create and remove must both respect the same lock, so each is tried against it.
        for (const bool create : {true, false}) {
            // Given no failures to produce, it serves as a record of the statements sent; a
            // refused run must leave that record empty.
            FailingRunner recorder(query, {});
            RecordingWindow window;
            const auto start = Clock::now();
            try {
                if (create)
                    runCreateCommand(recorder, window, password);
                else
                    runRemoveCommand(recorder, window);
                QFAIL("a second run went on while the first held the lock");
            } catch (const std::runtime_error &error) {
                const double took = testserver::secondsSince(start);
                // The lower bound shows that the run waits for the lock, about five seconds,
                // before it gives up; the upper one, 5 + 3 = 8, shows that it does not hang.
                QVERIFY2(took > 4 && took < 5 + margin, qPrintable(QString::number(took)));
                QVERIFY2(
                    what(error).startsWith(QString::fromUtf8("Egy másik fenkard-setup éppen dolgozik ezen a "
                                                             "kiszolgálón")),
                    error.what());
            }
            QVERIFY(recorder.sent.empty());
            QVERIFY(window.notices.empty());
            QVERIFY(!testserver::fenkardExists());
        }
    }
    RecordingWindow window;
    runCreateCommand(query, window, password);
    QCOMPARE(window.notices.size(), size_t(1));
    // Released at the end: another session takes it at once.
    QCOMPARE(testserver::value(QString::fromStdString(statements::takeCommandLockQuery(0))), "1");
}

void TestFaults::lockedServiceAccountIsReportedNotUnlocked()
{
    TZConnection connection(testserver::profile());
    TZQuery query(connection);
    RecordingWindow created;
    runCreateCommand(query, created, password);
    testserver::query("ALTER USER 'fenkard'@'localhost' ACCOUNT LOCK");
    // The destructor unlocks the account even when a check returns early; otherwise the lock would
    // stay and disturb later runs.
    struct Unlock {
        ~Unlock() { testserver::query("ALTER USER 'fenkard'@'localhost' ACCOUNT UNLOCK"); }
    } unlock;

    RecordingWindow window;
    const QString shown = errorBoxOf([&] { runCreateCommand(query, window, password); });
    QVERIFY2(shown.contains(QString::fromUtf8("zárolva")), qPrintable(shown));
    // The message must name the clause that an administrator needs to lift the lock.
    QVERIFY2(shown.contains("ACCOUNT UNLOCK"), qPrintable(shown));
    QVERIFY(window.notices.empty());
    QCOMPARE(window.lines, allTablesDone); // the tables were made; only the account is unusable
    // Read back from the server while the guard object still lives, so the lock seen here is the
    // one set above, which the command left in place.
    QVERIFY(testserver::value("SHOW CREATE USER 'fenkard'@'localhost'").contains("ACCOUNT LOCK"));
}

// Supplies main(). The moc output is included after it because the Q_OBJECT class is declared in
// this source file and not in a header.
QTEST_MAIN(TestFaults)
#include "tst_faults.moc"

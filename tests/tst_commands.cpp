// The creation script and the removal command against the throwaway server, without a window.
#include "accounts/serviceaccount.h"
#include "accounts/servicepassword.h"
#include "base/errors.h"
#include "change/changes.h"
#include "commands.h"
#include "failingrunner.h"
#include "fixtures.h"
#include "link/zconnection.h"
#include "link/zquery.h"
#include "recordingwindow.h"
#include "schema/statements.h"
#include "strangeratsocket.h"
#include "testserver.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace fenkard;

namespace {

// Shared by the tests that don't bring a password of their own. Its ó takes two bytes in UTF-8, so
// those tests also send a password that isn't plain ASCII.
const std::string password = "Jelszó-1";

// Adds fenkard_other to what the fixture drops. Two tests make that database with a plain CREATE
// DATABASE, which the server refuses if the database is still there, so it has to go before each
// test.
void dropFenkard()
{
    fixtures::dropFenkard();
    testserver::query("DROP DATABASE IF EXISTS fenkard_other");
}

using fixtures::tablesOfFenkard;

// For a table expected to hold one row: the columns come back in table order, joined by tabs.
QString seedRow(const QString &table)
{
    return testserver::value("SELECT * FROM fenkard.`" + table + "`");
}

// Every row of the five tables, table by table.
QStringList seedRows()
{
    QStringList rows;
    // The order of fixtures::tableNames() becomes the order of the result. expectedSeedRows()
    // lists cikk, gep, partn, szam, fenkard, so the two must stay in step. The query has no ORDER
    // BY; that is enough while each table is expected to hold a single row.
    for (const QString &table : fixtures::tableNames())
        rows << testserver::query("SELECT * FROM fenkard.`" + table + "`");
    return rows;
}

// One entry per table, its columns joined by tabs. The first reads IDc 1, cKod 10000, cMkod 80000,
// cSzam 1, cMegnev cikk, cDb 1.00, cMe db, cEar 1.00. An empty column leaves nothing between its
// tabs: the trailing tab of the gep row is gMemo, which the INSERT doesn't name and which
// therefore takes its default. A surplus row in a table makes the list longer than five and fails
// the comparison.
QStringList expectedSeedRows()
{
    return {
        "1\t10000\t80000\t1\tcikk\t1.00\tdb\t1.00",
        QString::fromUtf8("1\t10000\t10000\tgép\t1\tN\t"),
        QString::fromUtf8("1\t10000\tPartner név\t6720\tCim\t\t\t\t\t\t"),
        "1\t80000\tA\t\t\t",
        "1\t80000\t10000\t10000\t2008-01-01\t2008-01-01\t2008-01-01\t08:00:00\t\t\t\t\t\t",
    };
}

// The query is built from the connection, so the connection must be declared first; it is then
// also destroyed last. Making a Link opens nothing yet: unusablePasswordSendsNothing relies on the
// connection still being closed when no statement was sent.
struct Link {
    TZConnection connection{testserver::profile()};
    TZQuery query{connection};
};

// The messages are UTF-8, many of them Hungarian; as a QString they can be compared with the
// expected text by character.
QString what(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

using fixtures::PasswordEnvironment;

// An account that may change nothing outside the database test (it may read the accounts), with a
// role active: the tool cannot
// list such an account's rights beforehand, so the server itself refuses the account step, in its
// own words.
ConnectionProfile limitedBehindRole()
{
    // Run once by refusedGrantStopsEverything and once for each row of maskKeepsTheServersWords,
    // so every statement must bear repeating: IF NOT EXISTS for the role and the user, and grants
    // that may be given again. SET DEFAULT ROLE is what makes the role active at login, without a
    // SET ROLE by the client.
    testserver::query("CREATE ROLE IF NOT EXISTS 'fenkard_test_role';"
                      "GRANT SELECT ON test.* TO 'fenkard_test_role';"
                      "CREATE USER IF NOT EXISTS 'limited_role'@'localhost' IDENTIFIED BY 'lim';"
                      "GRANT ALL ON test.* TO 'limited_role'@'localhost';"
                      "GRANT SELECT ON mysql.* TO 'limited_role'@'localhost';"
                      "GRANT 'fenkard_test_role' TO 'limited_role'@'localhost';"
                      "SET DEFAULT ROLE 'fenkard_test_role' FOR 'limited_role'@'localhost'");
    return testserver::profileFor("limited_role", "lim");
}

} // namespace

// Qt Test runs the slots in the order declared here, calls init() before every test function and
// again before every data row, and takes the rows from the slot of the same name ending in _data.
// All tests share one server, so a test that changes the SQL mode, the general log or the password
// plugins turns that back through a destructor or scope guard, which also runs when a failed check
// returns early.
class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void createBuildsTheSchema();
    void createFillsTheSeedRows();
    void createWritesLinesAndNotice();
    void serviceAccountLogsInWithItsPassword_data();
    void serviceAccountLogsInWithItsPassword();
    void secondCreateRestoresSeedRowsOnly();
    void refusedGrantStopsEverything();
    void syntaxErrorInAccountStepHidesPassword();
    void failureAtTableGepStopsThere();
    void unusablePasswordSendsNothing_data();
    void unusablePasswordSendsNothing();
    void removalTwiceThenCreate();
    void removalRefusedKeepsLines();
    void passwordSetting_data();
    void passwordSetting();
    void accountSyntaxByServer_data();
    void accountSyntaxByServer();
    void createSendsTheScriptInOrder();
    void tableEntriesNameTheirTable();
    void sqlModeDoesNotChangeMeaning_data();
    void sqlModeDoesNotChangeMeaning();
    void storedHashIsTheServersOwn_data();
    void storedHashIsTheServersOwn();
    void passwordNeverInTheClearOnTheServer();
    void maskKeepsTheServersWords_data();
    void maskKeepsTheServersWords();
    void passwordPolicyApplies_data();
    void passwordPolicyApplies();
    void accountMadeMeanwhileIsNoPolicyRefusal();
    void policyWithoutItsOwnSettings();
    void olderMariaDBGetsTheHashInGrant();
    void loginCheckThatCannotBeMadeWarns();
    void loginCheckHandsThePasswordToNoStranger_data();
    void loginCheckHandsThePasswordToNoStranger();
    void passwordFileLeavesNoCopyOnTheStack();
};

void TestCommands::initTestCase()
{
    // A failure here keeps Qt Test from running any of the tests, so without the throwaway server
    // there is one clear failure and not one for each test.
    QVERIFY(testserver::available());
}

// Cleaning happens before a test, not after it: a test that fails halfway may leave its databases
// behind, and the next one still starts without them.
void TestCommands::init()
{
    dropFenkard();
}

// The five tables as create makes them: columns, engines, character sets and keys.
void checkSchema()
{
    // table, column, type, nullable, default (as the server reports it), extra
    const QStringList columns = {
        "cikk\tIDc\tint(10) unsigned\tNO\tNULL\tauto_increment",
        "cikk\tcKod\tvarchar(5)\tYES\t''\t",
        "cikk\tcMkod\tvarchar(5)\tYES\t''\t",
        "cikk\tcSzam\tvarchar(45)\tYES\t''\t",
        "cikk\tcMegnev\tvarchar(60)\tYES\t''\t",
        "cikk\tcDb\tfloat(10,2)\tYES\t0.00\t",
        "cikk\tcMe\tvarchar(15)\tYES\t''\t",
        "cikk\tcEar\tfloat(10,2)\tYES\t0.00\t",
        "gep\tIDg\tint(10) unsigned\tNO\tNULL\tauto_increment",
        "gep\tgKod\tvarchar(5)\tYES\t''\t",
        "gep\tgPkod\tvarchar(5)\tYES\t''\t",
        "gep\tgTipus\tvarchar(60)\tYES\t''\t",
        "gep\tgAszam\tvarchar(60)\tYES\t''\t",
        "gep\tgGarancia\tvarchar(1)\tYES\t''\t",
        "gep\tgMemo\tblob\tYES\t''\t",
        "partn\tIDp\tint(10) unsigned\tNO\tNULL\tauto_increment",
        "partn\tpKod\tvarchar(5)\tYES\t''\t",
        "partn\tpNev\tvarchar(60)\tYES\t''\t",
        "partn\tpIrszam\tvarchar(4)\tYES\t''\t",
        "partn\tpCim\tvarchar(60)\tYES\t''\t",
        "partn\tpTel\tvarchar(20)\tYES\t''\t",
        "partn\tpFax\tvarchar(20)\tYES\t''\t",
        "partn\tpTneve\tvarchar(45)\tYES\t''\t",
        "partn\tpBank\tvarchar(24)\tYES\t''\t",
        "partn\tpEmail\tvarchar(45)\tYES\t''\t",
        "partn\tpMemo\tblob\tYES\t''\t",
        "szam\tIDs\tint(10) unsigned\tNO\tNULL\tauto_increment",
        "szam\tsKod\tvarchar(5)\tYES\t''\t",
        "szam\tsJel\tvarchar(1)\tYES\t''\t",
        "szam\tsNev\tvarchar(60)\tYES\t''\t",
        "szam\tsNev1\tvarchar(60)\tYES\t''\t",
        "szam\tsJelzo\tvarchar(1)\tYES\t''\t",
        "fenkard\tIDm\tint(10) unsigned\tNO\tNULL\tauto_increment",
        "fenkard\tmKod\tvarchar(5)\tYES\t''\t",
        "fenkard\tmPkod\tvarchar(5)\tYES\t''\t",
        "fenkard\tmGkod\tvarchar(5)\tYES\t''\t",
        "fenkard\tmKelt\tdate\tYES\t'2008-01-01'\t",
        "fenkard\tmVkelt\tdate\tYES\t'2008-01-01'\t",
        "fenkard\tmDatum\tdate\tYES\t'2008-01-01'\t",
        "fenkard\tmIdo\ttime\tYES\t'08:00:00'\t",
        "fenkard\tmSzallit\tvarchar(45)\tYES\t''\t",
        "fenkard\tmMod\tvarchar(25)\tYES\t''\t",
        "fenkard\tmVette\tvarchar(60)\tYES\t''\t",
        "fenkard\tmVissza\tvarchar(1)\tYES\t''\t",
        "fenkard\tmInfo\tblob\tYES\t''\t",
        "fenkard\tmMemo\tblob\tYES\t''\t",
    };
    // FIELD() puts the tables in the order of the list above and ordinal_position keeps each
    // table's columns in the order they were created, so a moved column fails too. The server
    // reports a text default with its quotes: '' is an empty default, while NULL comes from IFNULL
    // and means there is none. A failed QCOMPARE in this helper marks the test as failed but
    // returns only from the helper; the calling test goes on.
    QCOMPARE(
        testserver::query(
            "SELECT table_name, column_name, column_type, is_nullable, IFNULL(column_default, 'NULL'), extra "
            "FROM information_schema.columns WHERE table_schema = 'fenkard' "
            "ORDER BY FIELD(table_name, 'cikk', 'gep', 'partn', 'szam', 'fenkard'), ordinal_position"),
        columns);

    QCOMPARE(testserver::query("SELECT table_name, engine, table_collation FROM information_schema.tables "
                               "WHERE table_schema = 'fenkard' ORDER BY table_name"),
             QStringList({"cikk\tMyISAM\tutf8mb3_general_ci", "fenkard\tMyISAM\tutf8mb3_general_ci",
                          "gep\tMyISAM\tutf8mb3_general_ci", "partn\tMyISAM\tutf8mb3_general_ci",
                          "szam\tMyISAM\tutf8mb3_general_ci"}));

    // table, key, unique, column; partn reuses the key name of gep
    QCOMPARE(testserver::query("SELECT table_name, index_name, 1 - non_unique, column_name "
                               "FROM information_schema.statistics WHERE table_schema = 'fenkard' "
                               "ORDER BY table_name, index_name"),
             QStringList({"cikk\tind_cikk\t1\tcKod", "cikk\tPRIMARY\t1\tIDc", "fenkard\tind_mKod\t1\tmKod",
                          "fenkard\tPRIMARY\t1\tIDm", "gep\tind_gKod\t1\tgKod", "gep\tPRIMARY\t1\tIDg",
                          "partn\tind_gKod\t1\tpKod", "partn\tPRIMARY\t1\tIDp", "szam\tind_sKod\t1\tsKod",
                          "szam\tPRIMARY\t1\tIDs"}));
}

void TestCommands::createBuildsTheSchema()
{
    Link link;
    RecordingWindow window;
    QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(link.query, window, password));
    checkSchema();
}

void TestCommands::createFillsTheSeedRows()
{
    Link link;
    RecordingWindow window;
    QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(link.query, window, password));

    QCOMPARE(seedRows(), expectedSeedRows());
    // The stored bytes, apart from any conversion on the way back: gép is 67 C3 A9 70 in UTF-8.
    // Text encoded twice could still look right through a matching connection, but its é would be
    // stored as C3 83 C2 A9 and show up here.
    QCOMPARE(testserver::value("SELECT HEX(gTipus) FROM fenkard.gep"), "67C3A970");
    QCOMPARE(testserver::value("SELECT HEX(pNev) FROM fenkard.partn"), "506172746E6572206EC3A976");
}

void TestCommands::createWritesLinesAndNotice()
{
    Link link;
    RecordingWindow window;
    QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(link.query, window, password));
    QCOMPARE(window.lines, allTablesDone);
    // Exactly one notice: had the check of the new account's login raised a warning, it would
    // stand before this one. The space at the end is part of the text.
    QCOMPARE(window.notices, std::vector<std::string>{"Adatbázis létrehozás befejeződött. "});
}

// Values that test how the password is carried into SQL. A quote could end a literal early, a
// backslash at the end could swallow the closing quote, and percent and underscore are wildcards
// only in LIKE and must stay as they are.
void TestCommands::serviceAccountLogsInWithItsPassword_data()
{
    QTest::addColumn<QString>("secret");
    QTest::newRow("plain") << "titok";
    QTest::newRow("single quote") << "it's";
    QTest::newRow("double quote") << "say \"yes\"";
    QTest::newRow("backslash") << "back\\slash";
    QTest::newRow("trailing backslash") << "end\\";
    QTest::newRow("percent underscore") << "100%_sure";
    QTest::newRow("accented") << QString::fromUtf8("árvíztűrő tükörfúrógép");
    QTest::newRow("injection") << "x'; DROP DATABASE test; --";
    QTest::newRow("200 characters") << QString(200, QLatin1Char('k'));
}

void TestCommands::serviceAccountLogsInWithItsPassword()
{
    QFETCH(QString, secret);
    Link link;
    RecordingWindow window;
    QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(link.query, window, secret.toStdString()));
    // One notice, the completion: a second would mean the command could not check the new
    // account's login.
    QCOMPARE(window.notices.size(), size_t(1));

    const QStringList grants = testserver::query("SHOW GRANTS FOR 'fenkard'@'localhost'");
    QVERIFY(!grants.isEmpty());
    // Only the start is compared, since the server may add the password hash and further options
    // to the same line.
    QVERIFY2(grants.first().startsWith("GRANT ALL PRIVILEGES ON *.* TO `fenkard`@`localhost`"),
             qPrintable(grants.first()));
    // The row named injection would drop this database if its text got out of the literal. The
    // count of 1 shows that it stayed data.
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = 'test'"),
             "1");

    TZConnection service(testserver::profileFor("fenkard", secret));
    QVERIFY_THROWS_NO_EXCEPTION(service.connect());
    QVERIFY(service.connected());
    // One more character must be refused; otherwise the login above would prove only that the
    // account lets anyone in.
    TZConnection wrong(testserver::profileFor("fenkard", secret + "x"));
    QVERIFY_THROWS_EXCEPTION(EZSQLException, wrong.connect());
}

void TestCommands::secondCreateRestoresSeedRowsOnly()
{
    Link link;
    RecordingWindow window;
    QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(link.query, window, password));
    // Two kinds of change before the second run. The extra rows in cikk, partn and fenkard must
    // vanish, because create drops and rebuilds those tables. The table sajat, the database
    // fenkard_other and test.keep are not in the script and must survive. The database test
    // outlives a test run, hence IF NOT EXISTS and the DELETE before test.keep gets its 9.
    testserver::query("INSERT INTO fenkard.cikk (cKod) VALUES ('20000');"
                      "INSERT INTO fenkard.partn (pKod, pNev) VALUES ('20000', 'Második');"
                      "INSERT INTO fenkard.fenkard (mKod) VALUES ('80001');"
                      "CREATE TABLE fenkard.sajat (a int); INSERT INTO fenkard.sajat VALUES (7);"
                      "CREATE DATABASE fenkard_other; CREATE TABLE fenkard_other.cikk (a int);"
                      "INSERT INTO fenkard_other.cikk VALUES (42);"
                      "CREATE TABLE IF NOT EXISTS test.keep (a int); DELETE FROM test.keep;"
                      "INSERT INTO test.keep VALUES (9)");

    // A fresh window, so that the lines compared below can only come from the second run.
    RecordingWindow again;
    QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(link.query, again, password));
    QCOMPARE(again.lines, allTablesDone);
    QCOMPARE(seedRows(), expectedSeedRows());
    QCOMPARE(testserver::value("SELECT a FROM fenkard.sajat"), "7");
    QCOMPARE(testserver::value("SELECT a FROM fenkard_other.cikk"), "42");
    QCOMPARE(testserver::value("SELECT a FROM test.keep"), "9");
    // The five tables of the script and sajat, which create neither drops nor empties.
    QCOMPARE(tablesOfFenkard(), QStringList({"cikk", "fenkard", "gep", "partn", "sajat", "szam"}));
}

void TestCommands::refusedGrantStopsEverything()
{
    TZConnection connection(limitedBehindRole());
    TZQuery query(connection);
    RecordingWindow window;
    window.lines = allTablesDone; // lines from an earlier run stay as they are
    // The quote matters to the two checks below. In an escaped copy the text around it differs, so
    // a search for the whole password could miss it; the search for its first six letters would
    // still find it.
    const std::string secret = "Titkos'Jelszó";
    try {
        runCreateCommand(query, window, secret);
        QFAIL("an account without the right to grant created the service account");
    } catch (const EZSQLException &error) {
        // The server's codes for denied access: 1227 names a missing privilege, 1044 a database,
        // 1045 a user. Any of them means the server itself refused.
        QVERIFY2(error.errorCode() == 1227 || error.errorCode() == 1044 || error.errorCode() == 1045,
                 error.what());
        QVERIFY2(what(error).startsWith("SQL Error: Access denied"), error.what());
        QVERIFY(!what(error).contains(QString::fromStdString(secret)));
        QVERIFY(!what(error).contains("Titkos"));
    } catch (const std::exception &unexpected) {
        QFAIL(unexpected.what());
    }
    // The account step runs before the script touches a table, so a refusal there leaves the
    // window's lines alone, gives no notice and makes no database.
    QCOMPARE(window.lines, allTablesDone);
    QVERIFY(window.notices.empty());
    QVERIFY(!testserver::fenkardExists());
    // The query kept the refused account statement only while it was sent.
    for (const std::string &line : query.sql().lines())
        QVERIFY2(line.find("Titkos") == std::string::npos, line.c_str());
}

void TestCommands::syntaxErrorInAccountStepHidesPassword()
{
    // The server quotes the statement from the error point on; the fake does the same here.
    for (const std::string &secret : {std::string("a'b\\c-Jelszó"), std::string(300, 'z')}) {
        Link link;
        // Every statement before CREATE USER would pass through to the server; this one is
        // answered with 1064, the server's code for a syntax error.
        FailingRunner runner(link.query, startingWith("CREATE USER"), "", 1064);
        RecordingWindow window;
        try {
            runCreateCommand(runner, window, secret);
            QFAIL("the forced failure did not stop the command");
        } catch (const EZSQLException &error) {
            QCOMPARE(error.errorCode(), 1064u);
            // Just the first three characters are looked for, a'b or zzz. Searching for the whole
            // password would miss a message that holds only a part of it.
            QVERIFY2(!what(error).contains(QString::fromStdString(secret.substr(0, 3))), error.what());
            QVERIFY2(what(error).contains("near '********' at line 1"), error.what());
            // Named as the account's step, never by its statement, which holds the password.
            QCOMPARE(error.failure().step, std::string(fenkard::accountStep));
        } catch (const std::exception &unexpected) {
            QFAIL(unexpected.what());
        }
        // The refused statement is not recorded in sent, so an empty list means that nothing went
        // out before the account step either.
        QVERIFY(runner.sent.empty());
        QVERIFY(window.notices.empty());
    }
}

// The script drops all five tables first and then makes and fills them one at a time. A refusal at
// gep therefore comes after cikk is complete and before the others exist. Nothing is rolled back:
// cikk stays with its row.
void TestCommands::failureAtTableGepStopsThere()
{
    Link link;
    FailingRunner runner(link.query, startingWith("CREATE TABLE `gep`"));
    RecordingWindow window;
    QVERIFY_THROWS_EXCEPTION(EZSQLException, runCreateCommand(runner, window, password));

    QCOMPARE(window.lines[0], "1.Cikk tábla létrehozva ");
    // The line of gep is still the bare number, since a line gets its finished text only after its
    // table is done. The last line shows that the later tables were not tried.
    QCOMPARE(window.lines[1], "2.");
    QCOMPARE(window.lines[4], "5.");
    QVERIFY(window.notices.empty());
    QCOMPARE(tablesOfFenkard(), QStringList{"cikk"});
    QCOMPARE(seedRow("cikk"), "1\t10000\t80000\t1\tcikk\t1.00\tdb\t1.00");
    // The last statement that went through is the INSERT into cikk. Neither the refused CREATE
    // TABLE nor the INSERT for gep may follow it.
    QVERIFY(!QString::fromStdString(runner.sent.back()).contains("gep"));
}

void TestCommands::unusablePasswordSendsNothing_data()
{
    // Bytes and not text, because the second row holds a NUL. Its length of 5 is given explicitly;
    // without it the value would end at the NUL and be just ab.
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray() << QString::fromUtf8("A szolgáltatási fiók jelszava üres");
    QTest::newRow("NUL") << QByteArray("ab\0cd", 5)
                         << QString::fromUtf8("A szolgáltatási fiók jelszava nem tartalmazhat NUL karaktert");
}

void TestCommands::unusablePasswordSendsNothing()
{
    QFETCH(QByteArray, secret);
    QFETCH(QString, message);
    Link link;
    // With no condition to fail on, the runner passes everything to the real query and keeps a
    // record of it in sent.
    FailingRunner runner(link.query, {});
    RecordingWindow window;
    try {
        runCreateCommand(runner, window, secret.toStdString());
        QFAIL("an unusable password was sent");
    } catch (const std::runtime_error &error) {
        QCOMPARE(what(error), message);
    } catch (const std::exception &unexpected) {
        QFAIL(unexpected.what());
    }
    // The password is examined before anything else: no statement was recorded, and not even the
    // connection was opened.
    QVERIFY(runner.sent.empty());
    QVERIFY(!link.connection.connected());
}

void TestCommands::removalTwiceThenCreate()
{
    Link link;
    RecordingWindow window;
    QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(link.query, window, password));
    testserver::query("CREATE DATABASE fenkard_other; CREATE TABLE fenkard_other.t (a int)");

    // The second round finds no database and must end the same way, with the lines emptied and the
    // same notice. The lines are filled again before each round, so that both have something to
    // clear.
    for (int round = 0; round < 2; ++round) {
        RecordingWindow removal;
        removal.lines = allTablesDone;
        runRemoveCommand(link.query, removal);
        QCOMPARE(removal.lines, std::vector<std::string>(allTablesDone.size()));
        QCOMPARE(removal.notices, std::vector<std::string>{"Adatbázis törlése befejeződött. "});
        QVERIFY(!testserver::fenkardExists());
    }
    // The name fenkard_other begins with fenkard; its table shows that the removal took only the
    // database with exactly that name.
    QCOMPARE(testserver::value(
                 "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'fenkard_other'"),
             "1");
    // The removal leaves the service account in place, so the create below meets an account that
    // already exists.
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM mysql.user WHERE user = 'fenkard'"), "1");

    RecordingWindow rebuilt;
    rebuilt.lines = std::vector<std::string>(allTablesDone.size()); // as a removal leaves them
    QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(link.query, rebuilt, password));
    QCOMPARE(rebuilt.lines, allTablesDone);
    QCOMPARE(tablesOfFenkard(), fixtures::sortedTableNames());
}

void TestCommands::removalRefusedKeepsLines()
{
    Link link;
    FailingRunner runner(link.query, startingWith("drop database"));
    RecordingWindow window;
    window.lines = allTablesDone;
    // The lines are cleared only once the server has dropped the database. When it refuses, the
    // window goes on showing what is still there.
    QVERIFY_THROWS_EXCEPTION(EZSQLException, runRemoveCommand(runner, window));
    QCOMPARE(window.lines, allTablesDone);
    QVERIFY(window.notices.empty());
}

void TestCommands::passwordSetting_data()
{
    QTest::addColumn<int>("source"); // 0 none, 1 variable, 2 file, 3 both, 4 missing, 5 directory,
                                     // 6 unreadable, 7 /dev/zero, 8 FIFO, 9 another user's,
                                     // 10 group-writable, 11 in a folder all may write to,
                                     // 12 a symbolic link to a good one
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("password"); // expected; empty when an error is expected
    QTest::addColumn<QString>("error");    // start of the expected message
    // The start of every message about the file. %1 and %2 are filled in by passwordSetting, which
    // alone knows the temporary folder: %1 is the folder, %2 the file called password in it.
    const QString intro = QString::fromUtf8("A szolgáltatási fiók jelszófájlja (");
    // Setting neither variable is not an error: the result is simply no password, which the test
    // checks as an empty optional.
    QTest::newRow("neither") << 0 << QByteArray() << QString() << QString();
    QTest::newRow("variable") << 1 << QByteArray("p'w") << "p'w" << QString();
    QTest::newRow("file") << 2 << QByteArray("from-file") << "from-file" << QString();
    QTest::newRow("file newline") << 2 << QByteArray("pw\n") << "pw" << QString();
    // One line end is removed and no more, so the second newline belongs to the password.
    QTest::newRow("file two newlines") << 2 << QByteArray("pw\n\n") << "pw\n" << QString();
    QTest::newRow("file empty") << 2 << QByteArray() << QString()
                                << QString::fromUtf8("A szolgáltatási fiók jelszava üres");
    QTest::newRow("file only newline")
        << 2 << QByteArray("\n") << QString() << QString::fromUtf8("A szolgáltatási fiók jelszava üres");
    QTest::newRow("file NUL") << 2 << QByteArray("a\0b", 3) << QString()
                              << QString::fromUtf8("A szolgáltatási fiók jelszava nem tartalmazhat NUL");
    // No more than the start is given, because the rest of the message is the system's own reason.
    QTest::newRow("file missing") << 4 << QByteArray() << QString() << intro;
    QTest::newRow("file is a directory") << 5 << QByteArray() << QString() << intro + QString("%1) könyvtár");
    QTest::newRow("file unreadable") << 6 << QByteArray("hidden") << QString() << intro;
    QTest::newRow("both") << 3 << QByteArray("x") << QString()
                          << QString::fromUtf8(
                                 "A FENKARD_SERVICE_PASSWORD és a FENKARD_SERVICE_PASSWORD_FILE");
    QTest::newRow("variable empty") << 1 << QByteArray() << QString()
                                    << QString::fromUtf8("A szolgáltatási fiók jelszava üres");
    // Saved on Windows: the CR LF goes as a whole.
    QTest::newRow("file CR LF") << 2 << QByteArray("pw\r\n") << "pw" << QString();
    // A CR counts as part of a line end only when an LF follows it. On its own it is an ordinary
    // character of the password.
    QTest::newRow("file CR alone stays") << 2 << QByteArray("pw\r") << "pw\r" << QString();
    QTest::newRow("file 4 KiB") << 2 << QByteArray(4096, 'k') << QString(4096, QLatin1Char('k')) << QString();
    // The limit of 4096 applies to the bytes in the file, not to the password left after its line
    // end is removed: 4096 characters and a newline make 4097 bytes and are refused.
    QTest::newRow("file 4 KiB and a newline") << 2 << QByteArray(4096, 'k') + "\n"
                                              << QString() << intro + QString::fromUtf8("%2) túl hosszú");
    QTest::newRow("file one byte more")
        << 2 << QByteArray(4097, 'k') << QString() << intro + QString::fromUtf8("%2) túl hosszú");
    // A source that never ends; it is refused for what it is, before its length matters. The pipe
    // in the next row isn't a regular file either and is accepted all the same.
    QTest::newRow("/dev/zero") << 7 << QByteArray() << QString()
                               << QString::fromUtf8("A szolgáltatási fiók jelszófájlja (/dev/zero) nem "
                                                    "használható: nem közönséges fájl");
    QTest::newRow("pipe with a writer") << 8 << QByteArray("from-pipe\n") << "from-pipe" << QString();
    // Whoever may change the file chooses the password.
    QTest::newRow("another user's file")
        << 9 << QByteArray("theirs") << QString()
        << intro + QString::fromUtf8("%2) nem használható: egy másik felhasználóé (uid 65534)");
    QTest::newRow("group-writable file")
        << 10 << QByteArray("shared") << QString()
        << intro + QString::fromUtf8("%2) nem használható: más felhasználók is írhatnak bele");
    // The file itself would pass here. The message is about its folder, where whoever can write
    // may put another file in its place.
    QTest::newRow("folder all may write to")
        << 11 << QByteArray("open") << QString()
        << intro + QString::fromUtf8("%1/open/password) nem használható: a(z) %1/open mappa más "
                                     "felhasználók is írhatnak bele");
    // A link is followed; it is accepted because the file it leads to passes the checks.
    QTest::newRow("symbolic link to a good file") << 12 << QByteArray("linked") << "linked" << QString();
}

void TestCommands::passwordSetting()
{
    QFETCH(int, source);
    QFETCH(QByteArray, content);
    QFETCH(QString, password);
    QFETCH(QString, error);

    QTemporaryDir dir;
    error.replace("%1", dir.path());
    QString file = dir.filePath("password");
    // This must come before the cases below change file. The rows that use %2 keep the name
    // password; the one for the open folder builds its paths from %1.
    error.replace("%2", file);
    if (source == 4)
        file = dir.filePath("missing");
    if (source == 5)
        file = dir.path();
    if (source == 7)
        file = "/dev/zero";
    std::thread writer;
    if (source == 8) {
        // A FIFO whose writer comes a little after the reader has opened it.
        QVERIFY(mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        // The thread gets its own copies of the path and the content, as it runs beside the test.
        // The write is unbuffered, so the bytes go into the pipe at once.
        writer = std::thread([file, content] {
            QThread::msleep(200);
            QFile out(file);
            if (out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                out.write(content);
        });
    }
    // Joins the writer on every way out, also when a failed check returns early: destroying a
    // std::thread that is still joinable ends the whole program. It is declared after writer and
    // so destroyed before it.
    struct Join {
        std::thread &thread;
        ~Join()
        {
            if (thread.joinable())
                thread.join();
        }
    } join{writer};
    if (source == 11) {
        QVERIFY(QDir(dir.path()).mkdir("open"));
        QVERIFY(::chmod(QFile::encodeName(dir.filePath("open")).constData(), 0777) == 0);
        file = dir.filePath("open/password");
    }
    // Sources 7 and 8 are left out: /dev/zero needs no content, and the pipe gets its own from the
    // thread. The closing brace closes the file, so the content is on disk before the owner, the
    // mode or the link is changed. For source 12 it goes to the real file, and the link is made
    // afterwards.
    if (source == 2 || source == 3 || source == 6 || source >= 9) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    if (source == 9) {
        if (geteuid() != 0)
            QSKIP("only root gives a file to another user");
        // A group of -1 leaves the group as it is. The uid is the one the expected message names.
        QVERIFY(::chown(QFile::encodeName(file).constData(), 65534, gid_t(-1)) == 0);
    }
    // Mode 0620 lets the group write but not read. The right to write alone is enough to have the
    // file refused.
    if (source == 10)
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0620) == 0);
    if (source == 12) {
        const QString link = dir.filePath("link");
        QVERIFY(QFile::link(file, link));
        file = link;
    }
    if (source == 6) {
        // Root reads any file whatever its mode; the kernel refuses reads at the start of this one.
        if (geteuid() == 0)
            file = "/proc/self/mem";
        else
            QVERIFY(QFile::setPermissions(file, {}));
    }
    // Kept in a variable of its own, because constData() points into it and the pointer is used on
    // the next lines.
    const QByteArray fileName = file.toLocal8Bit();
    // A null pointer stands for a variable that is not set. An empty QByteArray still gives a
    // pointer to an empty string, which is how the row "variable empty" differs from "neither".
    PasswordEnvironment environment(source == 1 || source == 3 ? content.constData() : nullptr,
                                    source >= 2 ? fileName.constData() : nullptr);
    try {
        const auto found = servicePasswordFromEnvironment();
        // A row expects either a password or an error. Getting this far without an exception is
        // itself the failure when an error was expected.
        QVERIFY2(error.isEmpty(), "no error where one was expected");
        if (source == 0)
            QVERIFY(!found);
        else
            QCOMPARE(QString::fromStdString(found.value()), password);
    } catch (const std::runtime_error &failure) {
        QVERIFY2(!error.isEmpty(), failure.what());
        QVERIFY2(what(failure).startsWith(error), failure.what());
    } catch (const std::exception &unexpected) {
        QFAIL(unexpected.what());
    }
}

void TestCommands::accountSyntaxByServer_data()
{
    // The number is major * 10000 + minor * 100 + patch, so 100148 is 10.1.48 and 50744 is 5.7.44.
    // It isn't enough without the mariaDB flag: 100148 needs the older syntax, while the smaller
    // 50744 of MySQL already has the newer one. The rows sit on both sides of the changes at
    // MariaDB 10.2 and MySQL 5.7.
    QTest::addColumn<qulonglong>("version");
    QTest::addColumn<bool>("mariaDB");
    QTest::addColumn<bool>("modern");
    QTest::newRow("MariaDB 10.11") << qulonglong(101119) << true << true;
    QTest::newRow("MariaDB 10.2") << qulonglong(100200) << true << true;
    QTest::newRow("MariaDB 10.1") << qulonglong(100148) << true << false;
    QTest::newRow("MariaDB 5.5") << qulonglong(50568) << true << false;
    QTest::newRow("MySQL 8.0") << qulonglong(80036) << false << true;
    QTest::newRow("MySQL 5.7") << qulonglong(50744) << false << true;
    QTest::newRow("MySQL 5.6") << qulonglong(50651) << false << false;
    QTest::newRow("MySQL 4.1") << qulonglong(40122) << false << false;
}

void TestCommands::accountSyntaxByServer()
{
    QFETCH(qulonglong, version);
    QFETCH(bool, mariaDB);
    QFETCH(bool, modern);
    const auto syntax = statements::accountSyntaxFor(version, mariaDB);
    QCOMPARE(syntax == statements::AccountSyntax::CreateAlterGrant, modern);
    const auto batches = statements::accountBatches(syntax, "'pw'");
    // One line to a batch, so front() in the checks below is the whole account statement.
    for (const StatementBatch &batch : batches)
        QCOMPARE(batch.lines().size(), size_t(1));
    // Both forms end with the grant. In the older one it is also what makes the account, as
    // olderMariaDBGetsTheHashInGrant shows.
    QVERIFY(
        batches.back().lines().front().starts_with("GRANT ALL PRIVILEGES ON *.* TO 'fenkard'@'localhost'"));
    if (modern)
        QVERIFY(
            batches.front().lines().front().starts_with("CREATE USER IF NOT EXISTS 'fenkard'@'localhost'"));
}

void TestCommands::createSendsTheScriptInOrder()
{
    Link link;
    FailingRunner recorder(link.query, {});
    RecordingWindow window;
    QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(recorder, window, password));

    // The statements as the application's script has them, written out here on purpose: a change
    // of text or order in the code must show up as a difference.
    const QStringList heads = {
        "CREATE USER 'fenkard'@'localhost' IDENTIFIED BY PASSWORD '*",
        "GRANT ALL PRIVILEGES ON *.* TO 'fenkard'@'localhost'\r\n",
        "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `fenkard`; \r\n",
        " USE fenkard \r\n",
        "drop table /*!32312 IF  EXISTS*/ `fenkard`\r\n",
        "drop table /*!32312 IF  EXISTS*/ `cikk`\r\n",
        "drop table /*!32312 IF  EXISTS*/ `gep`\r\n",
        "drop table /*!32312 IF  EXISTS*/ `partn`\r\n",
        "drop table /*!32312 IF  EXISTS*/ `szam`\r\n",
        "CREATE TABLE `cikk` ( \r\n  `IDc`     int(10)     unsigned NOT NULL auto_increment,\r\n",
        "INSERT INTO `cikk`   (`IDc`,  `cKod`, `cMkod`, `cSzam`, `cMegnev`, `cDb`, `cMe`, `cEar` ) VALUES "
        "\r\n",
        "CREATE TABLE `gep` (  \r\n  `IDg` int(10)     unsigned NOT NULL auto_increment,\r\n",
        "  INSERT INTO `gep`  (`IDg`,  `gKod`, `gPkod`, `gTipus`,`gAszam`,`gGarancia` ) VALUES \r\n",
        "CREATE TABLE `partn` (  \r\n  `IDp` int(10)     unsigned NOT NULL auto_increment,\r\n",
        "INSERT INTO `partn`   (`IDp`,   `pKod`,        `pNev`, `pIrszam`, `pCim`, `pTel`, `pFax`, `pTneve`, "
        "`pBank`) VALUES \r\n",
        " CREATE TABLE `szam` (  \r\n  `IDs`    int(10)     unsigned NOT NULL auto_increment, \r\n",
        "INSERT INTO `szam` (`IDs`,  `sKod`,`sJel`,`sNev`, `sNev1`,`sJelzo` ) VALUES \r\n",
        "CREATE TABLE `fenkard` (  \r\n  `IDm`      int(10)     unsigned NOT NULL auto_increment, \r\n",
        "INSERT INTO `fenkard` (`IDm`,  `mKod`, `mPkod`, `mGkod`,      `mKelt`,     `mDatum`,     `mIdo`,"
        "`mSzallit`,`mMod`,`mVette`,`mVissza`,`mInfo` ) VALUES \r\n",
    };
    // Nineteen statements: two for the account, two to make and select the database, five drops,
    // then a CREATE TABLE and an INSERT for each of the five tables. Comparing the count first
    // also keeps the index into sent within range in the loop.
    QCOMPARE(recorder.sent.size(), size_t(heads.size()));
    for (qsizetype i = 0; i < heads.size(); ++i) {
        const QString sent = QString::fromStdString(recorder.sent[size_t(i)]);
        // Most entries hold only the opening of a statement. The one for CREATE USER stops at the
        // asterisk, after which the password hash follows.
        QVERIFY2(sent.startsWith(heads[i]), qPrintable(QString("statement %1: %2").arg(i + 1).arg(sent)));
        // Only the account statements hold more than their head where the head ends a statement.
        if (heads[i].endsWith("\r\n") && !heads[i].startsWith("CREATE TABLE") &&
            !heads[i].startsWith(" CREATE TABLE") && !heads[i].contains("INSERT"))
            QCOMPARE(sent, heads[i]);
    }
}

void TestCommands::tableEntriesNameTheirTable()
{
    // The name in back quotes of a statement that starts with the given words.
    const auto named = [](const std::string &line, const std::string &start) -> std::optional<QString> {
        // Some statements of the script begin with blanks, such as the INSERT into gep, and would
        // otherwise not match the start.
        const std::string trimmed = QString::fromStdString(line).trimmed().toStdString();
        if (!trimmed.starts_with(start))
            return std::nullopt;
        // For CREATE TABLE `gep` ( the quotes are at 13 and 17, so three characters from 14 on are
        // taken: gep. A statement with another start has already given nullopt, which equals no
        // table name.
        const auto open = trimmed.find('`');
        const auto close = trimmed.find('`', open + 1);
        return QString::fromStdString(trimmed.substr(open + 1, close - open - 1));
    };
    // Each entry carries the name of its table beside the two statements that make and fill it.
    // All three must agree, or work on one table would be reported under the name of another.
    for (const statements::TableScript &table : statements::tableScripts()) {
        QCOMPARE(named(table.create.lines().front(), "CREATE TABLE"), QString::fromStdString(table.table));
        QCOMPARE(named(table.insert.lines().front(), "INSERT INTO"), QString::fromStdString(table.table));
    }
}

void TestCommands::sqlModeDoesNotChangeMeaning_data()
{
    // These modes change how the server reads the same text. Under ANSI_QUOTES a double quote
    // marks a name and not a string, under NO_BACKSLASH_ESCAPES a backslash is an ordinary
    // character, and PIPES_AS_CONCAT makes || join strings. The last combination sets all three at
    // once.
    QTest::addColumn<QString>("mode");
    for (const char *mode : {"ANSI", "ANSI_QUOTES", "NO_BACKSLASH_ESCAPES", "ORACLE", "TRADITIONAL",
                             "PIPES_AS_CONCAT", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES,PIPES_AS_CONCAT"})
        QTest::newRow(mode) << QString::fromLatin1(mode);
    QTest::newRow("server default") << QString();
}

void TestCommands::sqlModeDoesNotChangeMeaning()
{
    QFETCH(QString, mode);
    // Quotes of both kinds and backslashes: escaping must hold under NO_BACKSLASH_ESCAPES too.
    const std::string hostile = "a'b\"c\\d\\'e\\";
    {
        // The destructor puts the default back at the end of the inner block, also when the check
        // of the create fails and returns. The object must come before the Link, since a global
        // mode applies only to sessions opened after it was set.
        struct GlobalMode {
            explicit GlobalMode(const QString &mode)
            {
                testserver::query(mode.isEmpty() ? "SET GLOBAL sql_mode = DEFAULT"
                                                 : "SET GLOBAL sql_mode = '" + mode + "'");
            }
            ~GlobalMode() { testserver::query("SET GLOBAL sql_mode = DEFAULT"); }
        } global(mode);
        Link link; // a new connection: it starts in the global mode
        RecordingWindow window;
        QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(link.query, window, hostile));
        QCOMPARE(window.lines, allTablesDone);
    }
    // Checked once the default mode is back, so any difference lies in what create stored and not
    // in how these queries are read.
    checkSchema();
    QCOMPARE(seedRows(), expectedSeedRows());
    fenkard::ConnectionProfile service = testserver::profile();
    service.user = "fenkard";
    service.password = hostile;
    TZConnection login(service);
    QVERIFY_THROWS_NO_EXCEPTION(login.connect());
}

void TestCommands::storedHashIsTheServersOwn_data()
{
    // Bytes again, because the last row is not valid UTF-8 and could not pass through a QString
    // unchanged.
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("quotes") << QByteArray("it's \"quoted\"");
    QTest::newRow("backslashes") << QByteArray("a\\b\\\\c");
    QTest::newRow("trailing backslash") << QByteArray("vege\\");
    QTest::newRow("newline") << QByteArray("first\nsecond");
    QTest::newRow("1000 characters") << QByteArray(1000, 'q');
    QTest::newRow("accented") << QString::fromUtf8("árvíztűrő tükörfúrógép").toUtf8();
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\x80z\xc3", 5);
}

void TestCommands::storedHashIsTheServersOwn()
{
    QFETCH(QByteArray, secret);
    const std::string value = secret.toStdString();
    Link link;
    RecordingWindow window;
    QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(link.query, window, value));

    // The server hashes the password itself, from a hex literal: it's would arrive as X'69742773'.
    // With no quotes or escapes in between, the expected value does not depend on the escaping or
    // hashing that create does.
    QCOMPARE(testserver::value("SELECT authentication_string FROM mysql.user "
                               "WHERE user = 'fenkard' AND host = 'localhost'"),
             testserver::value("SELECT PASSWORD(X'" + QString::fromLatin1(secret.toHex()) + "')"));

    // Sets the password as a std::string and not through profileFor, which the other tests give a
    // QString: the bytes of the last row must reach the server as they are.
    const auto loginWith = [](const std::string &password) {
        fenkard::ConnectionProfile service = testserver::profile();
        service.user = "fenkard";
        service.password = password;
        TZConnection login(service);
        login.connect();
    };
    QVERIFY_THROWS_NO_EXCEPTION(loginWith(value));
    // A character more at the end, one less, and one more in front. Each must be refused, which
    // would not be so if part of the password were cut off or ignored; for the row of 1000
    // characters, 999 of them are not enough. Taking one away relies on no row being empty.
    for (const std::string &near : {value + "x", value.substr(0, value.size() - 1), "x" + value})
        QVERIFY_THROWS_EXCEPTION(EZSQLException, loginWith(near));
}

void TestCommands::passwordNeverInTheClearOnTheServer()
{
    const std::string secret = "Nyílt-Szöveg'42";
    // The process list is read as hex below, so the password is needed in the same form to be
    // found there.
    const QString secretHex = QString::fromLatin1(QByteArray::fromStdString(secret).toHex());
    testserver::query(
        "SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = ON; TRUNCATE mysql.general_log");
    // Declared before the held session and the thread, and so destroyed after them: the log is
    // switched off and emptied last, whatever happens in between.
    struct LogOff {
        ~LogOff() { testserver::query("SET GLOBAL general_log = OFF; TRUNCATE mysql.general_log"); }
    } logOff;

    // Another session holds the account table, so the account statement waits where the process
    // list shows it.
    auto held = std::make_unique<testserver::HeldSession>("LOCK TABLES mysql.global_priv WRITE");
    // Written only by the thread and read only after join(), so it needs no lock. The thread has
    // to catch its exceptions itself: one that left it would end the program.
    std::string failure;
    std::thread create([&failure, secret] {
        try {
            Link link;
            RecordingWindow window;
            runCreateCommand(link.query, window, secret);
        } catch (const std::exception &error) {
            failure = error.what();
        }
    });
    QStringList waiting;
    // Looks up to 100 times, 100 ms apart, so for at least ten seconds, and stops at the first
    // sight of the statement. The second LIKE leaves out this query, whose own text also contains
    // USER and fenkard.
    for (int i = 0; i < 100 && waiting.isEmpty(); ++i) {
        QTest::qWait(100);
        waiting = testserver::query("SELECT HEX(info) FROM information_schema.processlist "
                                    "WHERE info LIKE '%USER%fenkard%' AND info NOT LIKE '%processlist%'");
    }
    // The lock must go before the join: the thread waits for it, and joining first would never
    // return. There is also no check between the start of the thread and the join, because a
    // failed one would return while the thread is still joinable.
    held.reset();
    create.join();
    QVERIFY2(failure.empty(), failure.c_str());
    QVERIFY2(!waiting.isEmpty(), "the account statement never showed in the process list");
    for (const QString &info : waiting) {
        QVERIFY(!info.contains(secretHex, Qt::CaseInsensitive));
        QVERIFY(
            QString::fromLatin1(QByteArray::fromHex(info.toLatin1())).contains("IDENTIFIED BY PASSWORD '*"));
    }

    // Off before reading it: a query that names what it looks for would find itself there.
    testserver::query("SET GLOBAL general_log = OFF");
    // Both sides are compared as bytes, so no character set or collation can make a match appear
    // or disappear.
    const QString logged =
        "SELECT COUNT(*) FROM mysql.general_log WHERE LOCATE(%1, CAST(argument AS BINARY)) > 0";
    // The hex literal matches the password's bytes without a need to escape the quote in it.
    QCOMPARE(testserver::value(logged.arg("X'" + secretHex + "'")), "0");
    // The log did record the account statement that sets the password, with the hash in its place.
    QCOMPARE(testserver::value(logged.arg("'IDENTIFIED BY PASSWORD'")), "1");
    QCOMPARE(testserver::value(logged.arg("CAST(PASSWORD(X'" + secretHex + "') AS BINARY)")), "1");
}

void TestCommands::maskKeepsTheServersWords_data()
{
    QTest::addColumn<QString>("secret");
    // Each of these words also stands in the message the server sends for this refusal. Hiding the
    // password by replacing it wherever it occurs would garble the message: with the password
    // denied it would begin Access ********.
    for (const char *word : {"denied", "Access", "CREATE", "privilege", "operation", "SQL"})
        QTest::newRow(word) << QString::fromLatin1(word);
}

void TestCommands::maskKeepsTheServersWords()
{
    QFETCH(QString, secret);
    TZConnection connection(limitedBehindRole());
    TZQuery query(connection);
    RecordingWindow window;
    try {
        runCreateCommand(query, window, secret.toStdString());
        QFAIL("an account without the right to grant created the service account");
    } catch (const EZSQLException &error) {
        // The whole message is compared, so a single masked word is enough to fail.
        QCOMPARE(what(error), QString("SQL Error: Access denied; you need (at least one of) the CREATE USER "
                                      "privilege(s) for this operation"));
    } catch (const std::exception &unexpected) {
        QFAIL(unexpected.what());
    }
}

void TestCommands::passwordPolicyApplies_data()
{
    QTest::addColumn<bool>("accountExists");
    QTest::addColumn<bool>("strict");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("accepted");
    // Each row's password its own, in this run too: no earlier test or run left it in a log.
    const auto strong = [] {
        // Fourteen fixed characters with both cases, a digit and dashes, so the result is over the
        // length of 10 whatever number follows.
        return "Eros-Jelszo-1-" + QString::number(QRandomGenerator::global()->generate());
    };
    const auto weak = [] { // 9 characters, under the policy's 10
        // Below 0x1000000 there are at most six hex digits, and the padding fills up shorter ones:
        // 0x2a gives G3-00002a. The length is therefore 9 for every number drawn, one short of the
        // policy.
        return "G3-" +
               QString::number(QRandomGenerator::global()->bounded(0x1000000), 16).rightJustified(6, '0');
    };
    QTest::newRow("strong, new account") << false << true << strong() << true;
    QTest::newRow("strong, existing account") << true << true << strong() << true;
    // Too short for the policy.
    QTest::newRow("weak, new account") << false << true << weak() << false;
    QTest::newRow("weak, existing account") << true << true << weak() << false;
    // With strict_password_validation off, a hash would have skipped the policy.
    QTest::newRow("weak, not strict") << false << false << weak() << false;
}

void TestCommands::passwordPolicyApplies()
{
    QFETCH(bool, accountExists);
    QFETCH(bool, strict);
    QFETCH(QString, secret);
    QFETCH(bool, accepted);
    const QString before = "Regi-Jelszo-99";
    // The account can outlast the test that made it, so each row sets up its own starting state.
    // The old account is made before the plugin is installed, while no policy looks at its
    // password.
    testserver::query("DROP USER IF EXISTS 'fenkard'@'localhost'");
    if (accountExists)
        testserver::query("CREATE USER 'fenkard'@'localhost' IDENTIFIED BY '" + before + "'");
    testserver::query("INSTALL PLUGIN IF NOT EXISTS simple_password_check SONAME 'simple_password_check';"
                      "SET GLOBAL simple_password_check_minimal_length = 10;"
                      "SET GLOBAL strict_password_validation = " +
                      QString(strict ? "ON" : "OFF"));
    // Without this, every later test would run under the policy, which would then also judge their
    // passwords. It runs on each way out, early returns included.
    const auto restore = qScopeGuard([] {
        testserver::query("UNINSTALL PLUGIN IF EXISTS simple_password_check;"
                          "SET GLOBAL strict_password_validation = ON");
    });

    Link link;
    RecordingWindow window;
    // Turns a refused login into false, so that the checks below can expect either outcome.
    const auto logsIn = [](const QString &password) {
        try {
            TZConnection(testserver::profileFor("fenkard", password)).connect();
            return true;
        } catch (const EZSQLException &) {
            return false;
        }
    };
    // The password reaches the server as itself, for the policy, but no binary log keeps it, taken
    // or not.
    const auto noLogHoldsIt = qScopeGuard([&secret] {
        // Runs when the test returns, for accepted and refused passwords alike, and before the
        // plugin is removed, since guards run in reverse order. A failure marks the test but
        // returns only from the lambda.
        const QStringList holding = testserver::logsHolding(secret.toUtf8());
        QVERIFY2(holding.isEmpty(), qPrintable("the password is in " + holding.join(", ")));
    });
    if (accepted) {
        QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(link.query, window, secret.toStdString()));
        QCOMPARE(window.lines, allTablesDone);
        QVERIFY(logsIn(secret));
        return;
    }
    try {
        runCreateCommand(link.query, window, secret.toStdString());
        QFAIL("the policy let a weak password through");
    } catch (const EZSQLException &error) {
        // In Hungarian, naming the settings as the server holds them.
        QVERIFY2(what(error).startsWith(QString::fromUtf8("A kiszolgáló jelszóházirendje nem fogadta el")),
                 error.what());
        // The 10 is the minimal length set above, so the message has to come from the server's
        // settings and not from a fixed text.
        QVERIFY2(what(error).contains(QString::fromUtf8("legalább 10 karakter")), error.what());
        QVERIFY2(what(error).contains("simple_password_check"), error.what());
    }
    // The account statements come first: nothing else happened, and the account is as it was.
    QVERIFY(!testserver::fenkardExists());
    QCOMPARE(window.lines, initialLines());
    QVERIFY(window.notices.empty());
    // The old password must work exactly where there was an account before: an existing account
    // kept it, and where there was none, none was made.
    QCOMPARE(logsIn(before), accountExists);
    QVERIFY(!logsIn(secret));
}

// Someone makes the account between create's look and its CREATE USER.
class AccountMadeMeanwhile : public ForwardingRunner {
public:
    using ForwardingRunner::ForwardingRunner;
    void runBatch(const StatementBatch &batch) override
    {
        // Only the statement for a new account is caught. The other admin's account goes in
        // through a separate connection, and then the statement is passed on as if nothing had
        // happened, so the refusal is the server's own.
        if (batch.text().starts_with("CREATE USER 'fenkard'@'localhost'"))
            testserver::query("CREATE USER 'fenkard'@'localhost' IDENTIFIED BY 'Masik-Admin-1'");
        real().runBatch(batch);
    }
};

// Under a policy, a CREATE USER refused because the account appeared meanwhile is said as that, not
// as a password the policy refused; the account someone else made stays.
void TestCommands::accountMadeMeanwhileIsNoPolicyRefusal()
{
    testserver::query("INSTALL PLUGIN IF NOT EXISTS simple_password_check SONAME 'simple_password_check'");
    const auto restore =
        qScopeGuard([] { testserver::query("UNINSTALL PLUGIN IF EXISTS simple_password_check"); });
    Link link;
    AccountMadeMeanwhile meanwhile(link.query);
    RecordingWindow window;
    try {
        // Long enough and mixed enough for the policy, so that the refusal can only come from the
        // account being there.
        runCreateCommand(meanwhile, window, "Eros-Jelszo-12");
        QFAIL("CREATE USER went through over an account that was there");
    } catch (const EZSQLException &error) {
        // 1396 is the server's code for an account operation that failed, here CREATE USER for a
        // name already taken.
        QCOMPARE(error.errorCode(), 1396u);
        QVERIFY2(!what(error).contains(QString::fromUtf8("jelszóházirend")), error.what());
    }
    QVERIFY_THROWS_NO_EXCEPTION(TZConnection(testserver::profileFor("fenkard", "Masik-Admin-1")).connect());
    QVERIFY(!testserver::fenkardExists());
}

// A policy other than simple_password_check has no simple_password_check settings to read: a new
// account is made all the same, with its own password.
void TestCommands::policyWithoutItsOwnSettings()
{
    testserver::query("INSTALL PLUGIN IF NOT EXISTS password_reuse_check SONAME 'password_reuse_check'");
    const auto restore =
        qScopeGuard([] { testserver::query("UNINSTALL PLUGIN IF EXISTS password_reuse_check"); });
    // Its own for each run: the plugin remembers the passwords an account had, and the server may be
    // the one an earlier run of the suite used.
    const std::string fresh = "Ujrahasznal-" + std::to_string(QCoreApplication::applicationPid());
    Link link;
    RecordingWindow window;
    QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(link.query, window, fresh));
    QCOMPARE(window.lines, allTablesDone);
    QVERIFY_THROWS_NO_EXCEPTION(
        TZConnection(testserver::profileFor("fenkard", QString::fromStdString(fresh))).connect());
}

// MariaDB before 10.2 takes the account and its password in GRANT: the hash goes there, as
// IDENTIFIED BY PASSWORD (today's server still takes that form).
class OlderMariaDB : public ForwardingRunner {
public:
    using ForwardingRunner::ForwardingRunner;
    // Read as 10.1.37, which is below the limit of 10.2 and selects the older account syntax. All
    // other calls still reach the real server.
    unsigned long serverVersion() override { return 100137; }
};

void TestCommands::olderMariaDBGetsTheHashInGrant()
{
    Link link;
    // The runners are stacked: the recorder notes each statement and passes it on, this one
    // answers the question about the version, and the real query does the work.
    OlderMariaDB older(link.query);
    FailingRunner recorder(older, {});
    RecordingWindow window;
    QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(recorder, window, password));
    QVERIFY2(!recorder.sent.empty() && QString::fromStdString(recorder.sent.front())
                                           .startsWith("GRANT ALL PRIVILEGES ON *.* TO 'fenkard'@'localhost' "
                                                       "IDENTIFIED BY PASSWORD '*"),
             recorder.sent.empty() ? "nothing sent" : recorder.sent.front().c_str());
    QVERIFY_THROWS_NO_EXCEPTION(
        TZConnection(testserver::profileFor("fenkard", QString::fromStdString(password))).connect());
}

// The link reached the server over TCP, and the socket the server names is not on this machine.
class FarServer : public ForwardingRunner {
public:
    using ForwardingRunner::ForwardingRunner;
    bool linkOverTcp() override { return true; }
    // Only the question about the socket gets an answer of its own; every other query reaches the
    // server, so the rest of the create runs as usual.
    std::optional<std::string> firstValue(const std::string &sql) override
    {
        if (sql == statements::serverSocketQuery())
            return "/nonexistent/mysqld.sock";
        return real().firstValue(sql);
    }
    // With no socket at the named path, the login over TCP is refused too: the account is for
    // localhost, and the server sees the client as 127.0.0.1. That closes the second way of
    // checking the password.
    std::optional<std::string> firstValueAs(const std::string &, const std::string &,
                                            const std::string &) override
    {
        throw EZSQLException("SQL Error: Access denied for user 'fenkard'@'127.0.0.1'", 1045);
    }
};

void TestCommands::loginCheckThatCannotBeMadeWarns()
{
    Link link;
    FarServer far(link.query);
    RecordingWindow window;
    QVERIFY_THROWS_NO_EXCEPTION(runCreateCommand(far, window, password));
    QCOMPARE(window.lines, allTablesDone);
    // A warning first, then the completion notice: the command did its work.
    QCOMPARE(window.notices.size(), size_t(2));
    QVERIFY2(QString::fromStdString(window.notices.front()).contains(QString::fromUtf8("nem ellenőrizhető")),
             window.notices.front().c_str());
    QVERIFY(QString::fromStdString(window.notices.front()).contains("/nonexistent/mysqld.sock"));
    QCOMPARE(window.notices.back(), std::string(creationNotice));
}

namespace {

// The link over TCP, with the server's socket said to be another path.
class SocketElsewhere : public ForwardingRunner {
public:
    SocketElsewhere(BatchRunner &real, std::string socket)
        : ForwardingRunner(real), m_socket(std::move(socket))
    {
    }
    std::optional<std::string> firstValue(const std::string &sql) override
    {
        // Only the answer about the socket is changed. linkOverTcp() is not overridden, so the
        // connection under it has to be a real TCP one.
        return sql == statements::serverSocketQuery() ? m_socket : real().firstValue(sql);
    }

private:
    std::string m_socket;
};

} // namespace

// Over TCP the login check goes through the socket the server names, with the service password;
// whatever listens at that path gets nothing of it unless it is the server's.
void TestCommands::loginCheckHandsThePasswordToNoStranger_data()
{
    QTest::addColumn<bool>("anotherUser");
    QTest::addColumn<bool>("wantsClearText");
    QTest::newRow("another user listens there") << true << false;
    QTest::newRow("the server's user, asking for the password in clear") << false << true;
}

void TestCommands::loginCheckHandsThePasswordToNoStranger()
{
    QFETCH(bool, anotherUser);
    QFETCH(bool, wantsClearText);
    const uid_t nobody = 65534;
    if (anotherUser && ::geteuid() != 0)
        QSKIP("listening as another user needs root (CI runs the tests as root)");
    Link created;
    RecordingWindow window;
    // Makes the account with its password over the ordinary link first, so that checkServiceLogin
    // can be called on its own later.
    runCreateCommand(created.query, window, password);

    QTemporaryDir dir;
    // QTemporaryDir makes a folder that only its owner can enter. It is opened up so that a
    // listener under another uid can work in it.
    QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), 0777) == 0);
    const QString socket = dir.filePath("mysqld.sock");
    StrangerAtSocket stranger(socket, anotherUser ? std::optional<uid_t>(nobody) : std::nullopt,
                              wantsClearText);

    testserver::query(
        "CREATE USER 'tcpcheck'@'localhost' IDENTIFIED BY 'tcp-Pw1';"
        "CREATE USER 'tcpcheck'@'127.0.0.1' IDENTIFIED BY 'tcp-Pw1';"
        "GRANT ALL ON *.* TO 'tcpcheck'@'localhost'; GRANT ALL ON *.* TO 'tcpcheck'@'127.0.0.1'");
    const auto dropAdmin = qScopeGuard(
        [] { testserver::query("DROP USER IF EXISTS 'tcpcheck'@'localhost', 'tcpcheck'@'127.0.0.1'"); });
    ConnectionProfile overTcp = testserver::profileFor("tcpcheck", "tcp-Pw1");
    // The address and not the name localhost, which the client library would take as a request for
    // the Unix socket.
    overTcp.hostName = "127.0.0.1";
    overTcp.unixSocket = "";
    overTcp.port = qEnvironmentVariable("FENKARD_TEST_SERVER_PORT").toUInt();
    TZConnection connection(overTcp);
    TZQuery query(connection);
    SocketElsewhere elsewhere(query, socket.toStdString());
    // Without a TCP link the check would not have to ask for the server's socket, and the test
    // would pass without testing anything.
    QVERIFY(elsewhere.linkOverTcp());

    // The check can end in three ways: no value when the login worked, a warning when it could not
    // be made, and an exception when it failed. The two rows expect the second and the third.
    std::optional<std::string> warning;
    std::string failure;
    try {
        warning = checkServiceLogin(elsewhere, password);
    } catch (const std::exception &error) {
        failure = error.what();
    }
    const QByteArray sent = stranger.received();
    QVERIFY2(!sent.contains(QByteArray::fromStdString(password)), sent.toHex().constData());
    if (anotherUser) {
        // Not even a login began: the kernel told who listens, and the check says it was not made.
        QCOMPARE(sent, QByteArray());
        QVERIFY2(failure.empty(), failure.c_str());
        QVERIFY(warning);
        QVERIFY2(QString::fromStdString(*warning).contains(QString::fromUtf8("nem ment el")),
                 warning->c_str());
    } else {
        // The login began the hashed way and stopped at the request for the password in clear.
        QVERIFY2(!sent.isEmpty(), "the check never tried the socket");
        QVERIFY2(!failure.empty(), warning ? warning->c_str() : "the check passed");
    }
}

namespace {

// The stack below the caller's frame, where the frames of the functions it called lay: read through
// /proc/self/mem into the heap, so that the reading overwrites as little of it as it can.
[[gnu::noinline]] QByteArray stackBelowCaller(std::size_t size)
{
    // The stack grows downwards, so the size bytes below this address are where calls made earlier
    // by the same caller had their frames. The function must not be inlined, or there would be no
    // frame of its own to measure from.
    const auto top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    QByteArray stack(qsizetype(size), '\0');
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // In /proc/self/mem the offset is the address itself. A short read gives an empty array, which
    // the test's check of the size turns into a failure; otherwise a stack that could not be read
    // would pass as one that holds nothing.
    const ssize_t got = ::pread(fd, stack.data(), size, off_t(top - size));
    ::close(fd);
    return got == ssize_t(size) ? stack : QByteArray();
}

// Writes the password to the file, held the right way round only on the heap and wiped after.
[[gnu::noinline]] bool writeForwards(const QString &path, const QByteArray &backwards)
{
    std::string forwards(backwards.rbegin(), backwards.rend());
    forwards += '\n';
    QFile file(path);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                         file.write(forwards.data(), qint64(forwards.size())) == qint64(forwards.size());
    // A plain memset before the string is destroyed could be left out by the compiler;
    // explicit_bzero may not be.
    explicit_bzero(forwards.data(), forwards.size());
    return written;
}

// Not inlined, so that reading the setting happens in frames below the test's own, which is the
// part stackBelowCaller looks at.
[[gnu::noinline]] std::optional<std::string> readThePasswordSetting()
{
    return servicePasswordFromEnvironment();
}

} // namespace

void TestCommands::passwordFileLeavesNoCopyOnTheStack()
{
    // Held in reverse, so that the test itself puts no readable copy on the stack that could be
    // mistaken for one left by the code under test: the -dneEhT at its end is the ThEend- at the
    // start of the password. At 37 characters it is also too long for the buffer common standard
    // libraries keep inside a std::string, so its bytes lie on the heap.
    const QByteArray backwards = "kcatS-no-ton" + QByteArray("Lq3Wz8Xv5Nb2Mc7Kd4") + "-dneEhT";
    QTemporaryDir dir;
    const QString path = dir.filePath("password");
    QVERIFY(writeForwards(path, backwards));
    PasswordEnvironment environment(nullptr, path.toLocal8Bit().constData());

    std::optional<std::string> password = readThePasswordSetting();
    // Right after the file is read, before anything else could overwrite the stack.
    const QByteArray stack = stackBelowCaller(64 * 1024);
    QVERIFY(password);
    QCOMPARE(password->size(), size_t(backwards.size()));
    // Compared against the reversed bytes in place, without making a forward copy.
    QVERIFY(std::equal(password->begin(), password->end(), backwards.rbegin()));
    wipe(*password);
    QCOMPARE(stack.size(), qsizetype(64 * 1024));
    // The forward form is made only now, after the stack has been copied. Made earlier, it could
    // have ended up in the copy and been found there.
    QByteArray forwards = backwards;
    std::reverse(forwards.begin(), forwards.end());
    QVERIFY(!fixtures::holdsPartOf(stack, forwards));
}

// Starts a QCoreApplication without a display; the tests need none, as their windows only record.
// The include after it brings in the code moc generates for TestCommands, needed because the class
// with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"

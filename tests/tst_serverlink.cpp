// The server link against the throwaway server: login, failures and how a batch reaches the server;
// and what a freed block of the heap still holds.
#include "accounts/serviceaccount.h"
#include "base/errors.h"
#include "base/failurehint.h"
#include "link/clientprogram.h"
#include "link/zconnection.h"
#include "link/zquery.h"
#include "look/precheck.h"
#include "schema/statements.h"
#include "strangeratsocket.h"
#include "testserver.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <string>

// Tests the link to the server, the client programs and the checks run before a create or a
// removal, comparing the error codes, texts and hints that come out. Many tests open a
// TZConnection on a testserver profile, send batches through a TZQuery and look at the result over
// testserver's own calls; others put a StrangerAtSocket or a fake client library in the server's
// place. The hint rows turn a Failure value into a caught exception in failureOf and pass that to
// failureHint; the check rows fill in a ServerLook by hand. The last test shares the variables in
// freed with the wrapped free(). Some tests change the server as a whole, such as its general log,
// the rights in mysql.db or a stop and start, so they cannot run side by side on one server.
Q_DECLARE_METATYPE(fenkard::ServerLook)

using fenkard::EZSQLException;
using fenkard::StatementBatch;
using fenkard::TZConnection;
using fenkard::TZQuery;

// This program is linked with free() wrapped (tests/CMakeLists.txt): the test sees what one block
// held as operator delete gave it back to the C heap, while it was still allocated.
namespace freed {
// Null while no block is watched. The first match clears it, so a later block that the heap puts
// at the same address is not recorded in place of the first.
void *watched = nullptr;
// How many bytes to copy from the watched block. It must be no more than the block's own length
// and no more than the 256 bytes of held; the test uses 200.
std::size_t size = 0;
// A fixed array, so that taking the copy inside free() asks nothing of the heap.
std::array<unsigned char, 256> held{};
// Tells a block that came back overwritten from one that never came to free() at all: held starts
// as zeros, and a search for the mark in it would pass without any block having been seen.
bool seen = false;
} // namespace freed

// The linker's wrap option sends calls of free() to __wrap_free and gives the heap's own function
// this name. Calling plain free() from the wrapper would come back to the wrapper without end.
extern "C" void __real_free(void *block);

// Stands in the way of the whole program's wrapped frees, so it only compares a pointer for blocks
// that are not watched and passes each block on to the heap.
extern "C" void __wrap_free(void *block)
{
    // The null test matters: while nothing is watched, free(nullptr) would equal the null in
    // watched, copy from address null and report a block as seen.
    if (block && block == freed::watched) {
        // The copy has to come before __real_free: afterwards the block belongs to the heap, which
        // may write its own data there, and reading it is undefined.
        std::memcpy(freed::held.data(), block, freed::size);
        freed::watched = nullptr;
        freed::seen = true;
    }
    __real_free(block);
}

// Qt Test calls these slots in the order they are declared, and a slot ending in _data fills the
// rows for the one of the same name. Tests that need a link make their own TZConnection, so none
// depends on a link left open by another.
class TestServerLink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void connectsWithTheFixedProfile();
    void refusedLoginCarriesServerTextAndCode();
    void loginRefusesAWayThatSendsThePasswordInClear();
    void clientProgramsAnswerNoClearTextLogin_data();
    void clientProgramsAnswerNoClearTextLogin();
    void missingLibraryIsNamedAndRetriedAtNextConnect();
    void libraryWithoutAFunctionIsRefused();
    void rejectedStatementCarriesItsCodeAndText();
    void batchReachesServerAsLinesWithCrLf();
    void batchEndingInSemicolonIsOneStatement();
    void silentFailuresStillRaise();
    void droppedConnectionIsReopenedByNextBatch();
    void accentedTextArrivesAsUtf8();
    void escapedLiteralKeepsEveryCharacter();
    void eachFailureKindGetsItsHint_data();
    void eachFailureKindGetsItsHint();
    void checksRefuseWithTheirKindsAdvice_data();
    void checksRefuseWithTheirKindsAdvice();
    void freedBlocksHoldNothing_data();
    void freedBlocksHoldNothing();
};

// When the check here fails, Qt Test runs none of the test functions, so an unreachable server
// gives one failure and not a long row of them.
void TestServerLink::initTestCase()
{
    QVERIFY(testserver::available());
}

void TestServerLink::connectsWithTheFixedProfile()
{
    // Constructing the object opens nothing; the link is there only after connect().
    TZConnection connection(testserver::profile());
    QVERIFY(!connection.connected());
    QVERIFY_THROWS_NO_EXCEPTION(connection.connect());
    QVERIFY(connection.connected());
    // The number is major * 10000 + minor * 100 + patch, so 100200 asks for 10.2.0 or later.
    QVERIFY(connection.serverVersion() >= 100200);
    QVERIFY(connection.serverIsMariaDB());
    connection.connect(); // already open: nothing happens
    QVERIFY(connection.connected());
    connection.disconnect();
    QVERIFY(!connection.connected());
}

// A peer that asks for the password in clear (mysql_clear_password) gets nothing of it, whoever logs
// in: the refusal names the way it asked for, and the hint says why it was refused.
void TestServerLink::loginRefusesAWayThatSendsThePasswordInClear()
{
    // Declared before the stranger, so it is destroyed after it: the folder with the socket goes
    // only once the peer is finished with it.
    QTemporaryDir dir;
    const QString socket = dir.filePath("mysqld.sock");
    StrangerAtSocket stranger(socket, std::nullopt, true);
    const QByteArray secret = "Admin-Clear-Probe-7";
    fenkard::ConnectionProfile profile; // the window's own login, as the administrator's
    profile.unixSocket = socket.toStdString();
    profile.user = "root";
    profile.password = secret.toStdString();
    TZConnection connection(profile);
    // Kept outside the try block so that what the peer received is checked first. The password's
    // absence is thus tested even if connect() raised nothing.
    std::optional<fenkard::EZSQLException> refused;
    try {
        connection.connect();
    } catch (const fenkard::EZSQLException &error) {
        refused = error;
    }
    const QByteArray received = stranger.received();
    // An empty capture would also hold no password, so the check after this one means something
    // only when the user name did arrive.
    QVERIFY2(received.contains("root"), received.constData()); // the login packet came
    QVERIFY2(!received.contains(secret), received.constData());
    QVERIFY(refused);
    QCOMPARE(refused->errorCode(), 5010u); // CR_PLUGIN_NOT_ALLOWED
    QCOMPARE(refused->stage(), fenkard::LinkStage::Login);
    const QString text = QString::fromUtf8(refused->what());
    QVERIFY2(text.contains(QString::fromUtf8("a jelszót titkosítatlanul")) &&
                 text.contains("mysql_clear_password"),
             refused->what());
    const QString hint = QString::fromStdString(failureHint(*refused).text);
    QVERIFY2(hint.contains(QString::fromUtf8("nem a kiszolgáló válaszolt")), qPrintable(hint));
}

// Both programs have to log in before their arguments matter, so mariadb-dump gets just a database
// to dump and mariadb just its output mode.
void TestServerLink::clientProgramsAnswerNoClearTextLogin_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("mariadb-dump, the copy") << "mariadb-dump" << QStringList{"test"};
    QTest::newRow("mariadb, the restore") << "mariadb" << QStringList{"--batch"};
}

// The client programs log in as the link did; a peer that asks them for the password in clear gets
// nothing of it either.
void TestServerLink::clientProgramsAnswerNoClearTextLogin()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    const QString socket = dir.filePath("mysqld.sock");
    StrangerAtSocket stranger(socket, std::nullopt, true);
    const QByteArray secret = "Program-Clear-Probe-8";
    fenkard::ProgramLogin login;
    login.unixSocket = socket.toStdString();
    login.user = "root";
    login.password = secret.toStdString();
    std::vector<std::string> words;
    for (const QString &argument : std::as_const(arguments))
        words.push_back(argument.toStdString());
    const fenkard::ProgramRun run = fenkard::runClientProgram(program.toStdString(), words, login, -1, -1);
    const QByteArray received = stranger.received();
    QVERIFY2(received.contains("root"), received.constData()); // the login packet came
    QVERIFY2(!received.contains(secret), received.constData());
    // A failed exit alone could have another cause. The plugin's name among the program's errors
    // ties it to the way of login that was refused.
    QVERIFY2(run.exitCode != 0, run.errors.c_str());
    QVERIFY2(QByteArray::fromStdString(run.errors).contains("mysql_clear_password"), run.errors.c_str());
}

void TestServerLink::refusedLoginCarriesServerTextAndCode()
{
    // The rights on test are needed because the link opens that database at login; without them
    // the right password could fail as well.
    testserver::query("CREATE USER IF NOT EXISTS 'link_pw'@'localhost' IDENTIFIED BY 'right';"
                      "GRANT ALL ON test.* TO 'link_pw'@'localhost'");
    // The login with the right password comes first: it shows that the account exists and works,
    // so the 1045 further down can only be about the password.
    TZConnection right(testserver::profileFor("link_pw", "right"));
    QVERIFY_THROWS_NO_EXCEPTION(right.connect());
    QVERIFY(right.connected());

    TZConnection wrong(testserver::profileFor("link_pw", "wrong"));
    try {
        wrong.connect();
        QFAIL("a wrong password logged in");
    } catch (const EZSQLException &error) {
        // 1045 is the server's access denied error. The text has to be the server's own, with the
        // link's "SQL Error: " in front.
        QCOMPARE(error.errorCode(), 1045u);
        QVERIFY2(QString::fromUtf8(error.what())
                     .startsWith("SQL Error: Access denied for user 'link_pw'@'localhost'"),
                 error.what());
    } catch (const std::exception &unexpected) {
        QFAIL(unexpected.what());
    }
    QVERIFY(!wrong.connected());
}

void TestServerLink::missingLibraryIsNamedAndRetriedAtNextConnect()
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("libclient-later.so");
    fenkard::ConnectionProfile profile = testserver::profile();
    // Neither name can be loaded at first: the second points into the new, empty folder. The error
    // lists the names in this order, joined by a comma and a blank.
    profile.libraryNames = {"libfenkard-missing.so.7", copy.toStdString()};

    TZConnection connection(profile);
    try {
        connection.connect();
        QFAIL("connected without a client library");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 "No dynamic library from the list libfenkard-missing.so.7, " + copy + " found");
    } catch (const std::exception &unexpected) {
        QFAIL(unexpected.what());
    }

    // The library turns up: the next connect loads it and logs in.
    QVERIFY(QFile::link("/usr/lib/x86_64-linux-gnu/libmariadb.so.3", copy) ||
            QFile::copy(QString::fromLatin1(FAKE_CLIENT), copy));
    // The same TZConnection is used again on purpose: a failed search for the library must not be
    // remembered, so a user who installs it can go on without a new object.
    QVERIFY_THROWS_NO_EXCEPTION(connection.connect());
    QVERIFY(connection.connected());
}

// Finding a library file is not enough. connect() has to raise an error when a function it needs
// is not in there, and the link must then count as closed.
void TestServerLink::libraryWithoutAFunctionIsRefused()
{
    fenkard::ConnectionProfile profile = testserver::profile();
    profile.libraryNames = {FAKE_CLIENT_INCOMPLETE};
    TZConnection connection(profile);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, connection.connect());
    QVERIFY(!connection.connected());
}

void TestServerLink::rejectedStatementCarriesItsCodeAndText()
{
    TZConnection connection(testserver::profile());
    // No connect() is called here: runBatch opens the link itself when it is not open yet.
    TZQuery query(connection);

    struct Case {
        const char *statement;
        unsigned int code;
        const char *textStart;
    };
    // The third case shows that the link does not let several statements through at once: the
    // server takes the text after the semicolon as a syntax error, and neither SELECT runs.
    const Case cases[] = {
        {"SELEC 1", 1064, "SQL Error: You have an error in your SQL syntax"},
        {"SELECT * FROM test.no_such_table", 1146, "SQL Error: Table 'test.no_such_table' doesn't exist"},
        {"SELECT 1; SELECT 2", 1064, "SQL Error: You have an error in your SQL syntax"},
    };
    for (const Case &c : cases) {
        try {
            query.runBatch({c.statement});
            QFAIL(c.statement);
        } catch (const EZSQLException &error) {
            QCOMPARE(error.errorCode(), c.code);
            // Only the start is compared, as a syntax error's text goes on with the place where
            // the server stopped reading.
            QVERIFY2(std::string_view(error.what()).starts_with(c.textStart), error.what());
        } catch (const std::exception &unexpected) {
            QFAIL(unexpected.what());
        }
        // A refused statement leaves the link usable.
        query.runBatch({"SELECT 1"});
    }
}

void TestServerLink::batchReachesServerAsLinesWithCrLf()
{
    // Each entry becomes a line closed by CR LF, the last one included, with its blanks kept. The
    // empty third entry leaves a bare CR LF, which is why two of them follow "  2 ".
    const StatementBatch batch{"SELECT /* marker-7f3a */  1,", "  2 ", "", " ,3"};
    QCOMPARE(batch.text(), std::string("SELECT /* marker-7f3a */  1,\r\n  2 \r\n\r\n ,3\r\n"));

    // The log goes to a table so that it can be read with a SELECT, and it is emptied first so
    // that a batch from an earlier run cannot be found in place of this one.
    testserver::query("SET GLOBAL log_output = 'TABLE'; TRUNCATE mysql.general_log;"
                      "SET GLOBAL general_log = 1");
    TZConnection connection(testserver::profile());
    TZQuery query(connection);
    QVERIFY_THROWS_NO_EXCEPTION(query.runBatch(batch));
    // The log is switched off before it is read. This reading query holds the marker too and may
    // be logged as it arrives, so texts that mention general_log are left out. HEX brings the line
    // breaks over unchanged.
    const QString seen =
        testserver::value("SET GLOBAL general_log = 0; SELECT HEX(argument) FROM mysql.general_log "
                          "WHERE command_type = 'Query' AND argument LIKE '%marker-7f3a%' AND argument NOT "
                          "LIKE '%general_log%'");
    // The server trims blanks and line breaks at the end of what it logs.
    std::string sent = batch.text();
    QCOMPARE(query.sql().text(), sent);
    // Takes off the closing CR LF, two bytes. The last line is " ,3" with no blank after it, so
    // nothing else is trimmed by the server.
    sent.resize(sent.size() - 2);
    // The server's HEX gives capital letters and toHex small ones, hence toUpper.
    QCOMPARE(seen, QString::fromLatin1(QByteArray::fromStdString(sent).toHex().toUpper()));
}

void TestServerLink::batchEndingInSemicolonIsOneStatement()
{
    TZConnection connection(testserver::profile());
    TZQuery query(connection);
    query.runBatch({"DROP TABLE IF EXISTS test.semicolon_end; "});
    // The sent text ends in a semicolon, a blank, CR LF, three blanks and CR LF. The server must
    // take it as one statement, although the link refuses a second statement after a semicolon.
    query.runBatch({"CREATE TABLE test.semicolon_end (a int); ", "   "});
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM information_schema.tables "
                               "WHERE table_schema = 'test' AND table_name = 'semicolon_end'"),
             "1");
}

void TestServerLink::silentFailuresStillRaise()
{
    fenkard::ConnectionProfile profile = testserver::profile();
    profile.libraryNames = {FAKE_CLIENT};

    // The fake library takes its behaviour from the database name: with this one the login fails
    // and gives no error text, so the link has to supply a message of its own.
    profile.database = "fake-login-silent";
    TZConnection refused(profile);
    try {
        refused.connect();
        QFAIL("a silent login failure counted as connected");
    } catch (const EZSQLException &error) {
        QCOMPARE(QString::fromUtf8(error.what()), "Can not connect to SQL server");
    } catch (const std::exception &unexpected) {
        QFAIL(unexpected.what());
    }
    QVERIFY(!refused.connected());

    profile.database = "test";
    TZConnection connection(profile);
    TZQuery query(connection);
    // The login and its session settings go through: it is the statement itself that fails.
    QVERIFY_THROWS_NO_EXCEPTION(connection.connect());
    QVERIFY(connection.connected());
    try {
        query.runBatch({"SELECT 1"});
        QFAIL("a silent statement failure counted as done");
    } catch (const EZSQLException &error) {
        // With no text from the library, "unknown error" takes its place behind the usual prefix,
        // so the user never gets an empty message.
        QCOMPARE(QString::fromUtf8(error.what()), "SQL Error: unknown error");
    } catch (const std::exception &unexpected) {
        QFAIL(unexpected.what());
    }
}

void TestServerLink::droppedConnectionIsReopenedByNextBatch()
{
    TZConnection connection(testserver::profile());
    TZQuery query(connection);
    // Opens the link while the server is up, so that the next batch meets a link that was good and
    // then broke, not a first login that fails.
    QVERIFY_THROWS_NO_EXCEPTION(query.runBatch({"SELECT 1"}));

    testserver::control("stop");
    try {
        query.runBatch({"SELECT 1"});
        testserver::control("start");
        QFAIL("a statement on a stopped server succeeded");
    } catch (const EZSQLException &error) {
        // The server is started again before anything is checked: a failing check leaves the
        // function at once, and the tests after this one would find no server.
        testserver::control("start");
        // 2006 means the server has gone away and 2013 that the link was lost during the query.
        // Which one comes depends on the moment the client notices the break, so both are right.
        QVERIFY2(error.errorCode() == 2006 || error.errorCode() == 2013, error.what());
        QVERIFY(std::string_view(error.what()).starts_with("SQL Error: "));
    } catch (const std::exception &unexpected) {
        QFAIL(unexpected.what());
    }
    QVERIFY(!connection.connected());

    // The batch that met the break was reported as failed, not quietly sent again. It is the next
    // call that logs in anew, on the same connection and query objects.
    QVERIFY_THROWS_NO_EXCEPTION(query.runBatch({"SELECT 1"}));
    QVERIFY(connection.connected());
}

void TestServerLink::accentedTextArrivesAsUtf8()
{
    TZConnection connection(testserver::profile());
    TZQuery query(connection);
    QVERIFY_THROWS_NO_EXCEPTION(query.runBatch({"DROP TABLE IF EXISTS test.accents"}));
    QVERIFY_THROWS_NO_EXCEPTION(
        query.runBatch({"CREATE TABLE test.accents (t varchar(20)) DEFAULT CHARSET=utf8"}));
    QVERIFY_THROWS_NO_EXCEPTION(
        query.runBatch({"INSERT INTO test.accents VALUES (\"gép\"), (\"Partner név\")"}));
    // In UTF-8 the letter é is C3 A9, so "gép" is 67 C3A9 70. Had the link logged in as latin1,
    // the server would have converted each byte by itself and stored C383C2A9. The order is the
    // collation's, where g comes before P; by byte value the capital P would be first.
    QCOMPARE(testserver::query("SELECT HEX(t) FROM test.accents ORDER BY t"),
             QStringList({"67C3A970", "506172746E6572206EC3A976"}));
}

void TestServerLink::escapedLiteralKeepsEveryCharacter()
{
    TZConnection connection(testserver::profile());
    TZQuery query(connection);
    QVERIFY_THROWS_NO_EXCEPTION(query.runBatch({"DROP TABLE IF EXISTS test.literals"}));
    QVERIFY_THROWS_NO_EXCEPTION(
        query.runBatch({"CREATE TABLE test.literals (n int, t varchar(300)) DEFAULT CHARSET=utf8mb4"}));
    // Each value breaks a careless quoting in its own way: a quote ends the literal, a backslash
    // at the end swallows the closing quote, and % and _ must get no backslash, since outside LIKE
    // it would be stored with them.
    const std::string values[] = {"it's",
                                  "say \"hi\"",
                                  "back\\slash\\",
                                  "100%_",
                                  "árvíztűrő",
                                  "line\nbreak",
                                  "'; DROP DATABASE test; --"};
    // Counts up before use, so the seven values get rows 1 to 7. The second loop starts from 0
    // again and reads them back in the same order.
    int n = 0;
    for (const std::string &value : values)
        query.runBatch({"INSERT INTO test.literals VALUES (" + std::to_string(++n) + ", " +
                        query.quotedLiteral(value) + ")"});
    n = 0;
    for (const std::string &value : values) {
        const QString hex =
            testserver::value(QString("SELECT HEX(t) FROM test.literals WHERE n = %1").arg(++n));
        // Comparing bytes also shows a backslash too many, which could be overlooked in plain
        // text: "it's" has to come back as 69742773.
        QCOMPARE(hex, QString::fromLatin1(QByteArray::fromStdString(value).toHex().toUpper()));
    }
}

namespace {

// The case that failureOf is to bring about. The rows carry it as an int, so Qt need not know this
// type.
enum class Failure {
    NoServer,
    LoginRefused,
    NoRightsOnTest,
    DropRefused,
    SocketLoginRefused,
    LibraryMissing,
    LostInAccountStep,
    TimedOutInAccountStep
};

// Takes the rights every login has on the test databases (the server gives them to PUBLIC) for one
// scope, and puts them back however the scope is left.
class TestRightsTaken {
public:
    TestRightsTaken()
    {
        // The rows are saved before they are deleted, as the destructor puts them back from this
        // table. The server keeps rights in memory, so an edit of mysql.db itself counts only
        // after FLUSH PRIVILEGES.
        testserver::query("DROP TABLE IF EXISTS test.public_rights;"
                          "CREATE TABLE test.public_rights AS SELECT * FROM mysql.db WHERE User = 'PUBLIC';"
                          "DELETE FROM mysql.db WHERE User = 'PUBLIC'; FLUSH PRIVILEGES");
    }
    ~TestRightsTaken()
    {
        testserver::query(
            "INSERT INTO mysql.db SELECT * FROM test.public_rights; DROP TABLE test.public_rights;"
            "FLUSH PRIVILEGES");
    }
    // A copy would run the destructor twice, and the second run would look for a table that the
    // first has dropped.
    TestRightsTaken(const TestRightsTaken &) = delete;
    TestRightsTaken &operator=(const TestRightsTaken &) = delete;
};

// The failure as the link raises it, from the real server where one can give it.
std::exception_ptr failureOf(Failure failure)
{
    // The exception is handed back as a pointer, so its real type and its fields survive for the
    // caller. Objects inside the switch are destroyed before the catch block runs, which puts
    // rights and accounts back. A null result means that nothing was raised.
    try {
        fenkard::ConnectionProfile profile = testserver::profile();
        switch (failure) {
        case Failure::NoServer:
            profile.unixSocket = "/nonexistent/fenkard-test.sock";
            TZConnection(profile).connect();
            break;
        case Failure::LoginRefused:
            TZConnection(testserver::profileFor("no_such_login", "x")).connect();
            break;
        case Failure::NoRightsOnTest: {
            // The link opens the test database, which this login may not use.
            testserver::query("DROP USER IF EXISTS 'fenkard_notest'@'localhost';"
                              "CREATE USER 'fenkard_notest'@'localhost' IDENTIFIED BY 'x'");
            // Without this the rights of PUBLIC on the test databases would let the login in, and
            // no error 1044 would come.
            const TestRightsTaken taken;
            TZConnection(testserver::profileFor("fenkard_notest", "x")).connect();
            break;
        }
        case Failure::DropRefused: {
            // Logged in, the login may not drop fenkard: the refusal is about the command's database.
            testserver::query("CREATE DATABASE IF NOT EXISTS fenkard; DROP USER IF EXISTS "
                              "'fenkard_nodrop'@'localhost'; CREATE USER 'fenkard_nodrop'@'localhost' "
                              "IDENTIFIED BY 'x'; GRANT ALL ON test.* TO 'fenkard_nodrop'@'localhost'");
            // Made before the connection, so it runs after the connection is gone: the account is
            // dropped once its own link is closed, on a throw as well.
            const auto dropUser = qScopeGuard([] {
                testserver::query(
                    "DROP USER IF EXISTS 'fenkard_nodrop'@'localhost'; DROP DATABASE IF EXISTS fenkard");
            });
            TZConnection connection(testserver::profileFor("fenkard_nodrop", "x"));
            TZQuery query(connection);
            // The login itself succeeds thanks to the grant on test, so the 1044 comes from this
            // statement. That is what must lead to another hint than the same code at login.
            query.runBatch(fenkard::statements::dropDatabaseBatch());
            break;
        }
        case Failure::SocketLoginRefused:
            // Logs in only as the system user of its name, which this process is not.
            testserver::query("DROP USER IF EXISTS 'fenkard_socketonly'@'localhost';"
                              "CREATE USER 'fenkard_socketonly'@'localhost' IDENTIFIED VIA unix_socket");
            TZConnection(testserver::profileFor("fenkard_socketonly", "")).connect();
            break;
        case Failure::LibraryMissing:
            profile.libraryNames = {"libfenkard-missing.so.7"};
            TZConnection(profile).connect();
            break;
        case Failure::LostInAccountStep:
        case Failure::TimedOutInAccountStep: {
            // Through the wrapper that masks the password in the account step's failures.
            TZConnection connection(profile);
            TZQuery query(connection);
            const fenkard::ServiceAccountStep account(query, "hint-probe");
            account.hidingSecret([&] {
                // Thrown by hand with the same code, 2013, as a lost link can have: only the
                // FailureKind tells the two apart, and it has to come through hidingSecret intact.
                if (failure == Failure::TimedOutInAccountStep)
                    throw fenkard::EZSQLException("SQL Error: Lost connection to server during query", 2013,
                                                  fenkard::LinkStage::Statement,
                                                  fenkard::FailureKind::TimedOut);
                // The link asks for its own connection number, and the test's separate session
                // then kills it. The next statement finds the link gone while the server is still
                // running.
                testserver::query("KILL " +
                                  QString::fromStdString(query.firstValue("SELECT CONNECTION_ID()").value()));
                query.runBatch({"SELECT 1"});
            });
            break;
        }
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

void TestServerLink::eachFailureKindGetsItsHint_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("systemd");
    QTest::addColumn<QString>("starts");
    QTest::addColumn<QString>("command");
    QTest::addColumn<unsigned int>("code"); // the server's error, where the row is about one
    // A code of 0, the default, means that the row does not check the error number.
    const auto row = [](const char *name, Failure failure, bool systemd, const char *starts,
                        const char *command, unsigned int code = 0) {
        QTest::newRow(name) << int(failure) << systemd << QString::fromUtf8(starts)
                            << QString::fromUtf8(command) << code;
    };
    row("no server", Failure::NoServer, false, "Nem válaszol MariaDB-kiszolgáló",
        "sudo service mariadb start");
    // The same failure as the row before, on a machine with systemd: the text starts alike and
    // only the command differs.
    row("no server, systemd", Failure::NoServer, true, "Nem válaszol MariaDB-kiszolgáló",
        "sudo systemctl start mariadb");
    row("login refused", Failure::LoginRefused, false, "A kiszolgáló nem engedi be",
        "sudo fenkard-setup-cli grant-login");
    row("no rights on the test database", Failure::NoRightsOnTest, false, "A kiszolgáló nem engedi be",
        "sudo fenkard-setup-cli grant-login", 1044); // ER_DBACCESS_DENIED_ERROR
    // The same code from a statement of the command speaks of the command's database, not test.
    row("a statement refused on its database", Failure::DropRefused, false, "A belépő fióknak nincs joga",
        "sudo fenkard-setup-cli grant-login", 1044);
    row("socket login refused", Failure::SocketLoginRefused, false, "A kiszolgáló nem engedi be",
        "sudo fenkard-setup-cli grant-login", 1698); // ER_ACCESS_DENIED_NO_PASSWORD_ERROR
    row("library missing", Failure::LibraryMissing, false, "Hiányzik a MariaDB kliens könyvtára",
        "sudo apt install libmariadb3");
    row("lost link, account step", Failure::LostInAccountStep, false,
        "A kapcsolat a kiszolgálóval megszakadt", "sudo service mariadb start");
    row("time-out, account step", Failure::TimedOutInAccountStep, true, "A kiszolgáló nem válaszolt időben",
        "sudo systemctl status mariadb");
}

void TestServerLink::eachFailureKindGetsItsHint()
{
    QFETCH(int, failure);
    QFETCH(bool, systemd);
    QFETCH(QString, starts);
    QFETCH(QString, command);
    QFETCH(unsigned int, code);
    // Has to be non-null before it is rethrown: a failure that could not be brought about is
    // thereby reported as such.
    const std::exception_ptr raised = failureOf(Failure(failure));
    QVERIFY(raised);
    try {
        std::rethrow_exception(raised);
    } catch (const std::exception &error) {
        if (code) {
            // Not each row raises an EZSQLException; a missing library gives another type. The
            // cast is therefore made only for rows that name a code.
            const auto *sqlError = dynamic_cast<const fenkard::EZSQLException *>(&error);
            QVERIFY2(sqlError && sqlError->errorCode() == code, error.what());
        }
        // The machine is given, not looked up, so that the rows for both kinds give the same
        // result wherever the test runs.
        const fenkard::FailureHint hint = failureHint(error, fenkard::Machine{systemd});
        const QString text = QString::fromStdString(hint.text);
        QVERIFY2(text.startsWith(starts), qPrintable(text + " / " + error.what()));
        QCOMPARE(QString::fromStdString(hint.commands.front()), command);
        QVERIFY2(text.split('\n').contains("  " + command), qPrintable(text)); // a line of its own
        // Advice for one kind of machine must not slip in for the other: with systemd the text may
        // not speak of "service mariadb", without it not of "systemctl".
        QVERIFY(!text.contains(systemd ? "service mariadb" : "systemctl"));
    }
}

namespace {

// Which check a row runs on its look.
enum class Check { Create, Removal };

// A login listed with every right the checks ask for.
fenkard::LoginRights everyRight()
{
    // The starting point for the rows: since nothing is missing here, a refusal can only come from
    // the one thing that a row changes.
    fenkard::LoginRights rights;
    rights.listed = true;
    rights.account = "'admin'@'localhost'";
    rights.createUser = rights.createUserGrantable = rights.dropFenkard = rights.deleteMysql = true;
    rights.triggerFenkard = rights.eventFenkard = rights.selectMysql = rights.process = true;
    rights.allPassedOn = true;
    return rights;
}

} // namespace

void TestServerLink::checksRefuseWithTheirKindsAdvice_data()
{
    using fenkard::FailureKind;
    using fenkard::ServerLook;
    QTest::addColumn<int>("check");
    // The Q_DECLARE_METATYPE near the top is what lets this type be a column and be fetched again.
    QTest::addColumn<ServerLook>("look");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    // Each row starts from a fresh look with all rights, so no change carries over to the next
    // row. The change is made before the look is copied into the row.
    const auto row = [](const char *name, Check check, const std::function<void(ServerLook &)> &change,
                        FailureKind kind, const char *message) {
        ServerLook look;
        look.rights = everyRight();
        change(look);
        QTest::newRow(name) << int(check) << look << int(kind) << QString::fromUtf8(message);
    };
    // The whole texts, advice included, as a user reads them.
    row(
        "replica", Check::Create, [](ServerLook &look) { look.primary = "elso"; }, FailureKind::Replica,
        "Ez a kiszolgáló replika: a(z) elso elsődleges kiszolgálót követi, és ami itt változna, azt az "
        "elsődleges felülírná, vagy a replikáció leállna. Futtassa a parancsot az elsődleges kiszolgálón, a "
        "változás onnan ér ide. Semmi sem változott.");
    row(
        "read_only", Check::Removal, [](ServerLook &look) { look.readOnly = true; }, FailureKind::ReadOnly,
        "A kiszolgáló csak olvasható (read_only): ha replika, az elsődleges kiszolgálón futtassa a "
        "parancsot; ha nem, kapcsolja ki a read_only beállítást (SET GLOBAL read_only = 0). Semmi sem "
        "változott.");
    row(
        "a view in a table's place", Check::Create,
        [](ServerLook &look) {
            look.fenkardExists = true;
            look.objects = {{"gep", "VIEW"}};
        },
        FailureKind::NotATable,
        "A fenkard adatbázisban a gep nem tábla, hanem nézet (VIEW): a létrehozás nem tudná a helyére tenni "
        "a táblát. Nevezze át vagy törölje, majd próbálja újra. Semmi sem változott.");
    // Only the right to pass CREATE USER on is taken away; createUser itself stays true. Holding
    // the right without the grant option must be refused just the same.
    row(
        "no CREATE USER to pass on", Check::Create,
        [](ServerLook &look) { look.rights.createUserGrantable = false; }, FailureKind::RightMissing,
        "A belépő fióknak ('admin'@'localhost') nincs globális CREATE USER joga továbbadási joggal (WITH "
        "GRANT OPTION), így nem adhat jogot a fenkard@localhost szolgáltatási fióknak. (Egy asztali "
        "felhasználónak ezt a sudo fenkard-setup-cli grant-login adja meg.) Semmi sem változott.");
    row(
        "no DROP", Check::Removal, [](ServerLook &look) { look.rights.dropFenkard = false; },
        FailureKind::RightMissing,
        "A belépő fióknak ('admin'@'localhost') nincs DROP joga a fenkard adatbázisra, így nem törölheti. "
        "(Egy asztali felhasználónak ezt a sudo fenkard-setup-cli grant-login adja meg.) Semmi sem "
        "változott.");
    row(
        "rights from a role", Check::Removal,
        [](ServerLook &look) {
            look.fenkardExists = true;
            // Clears the rights that the row helper had filled in, the account's name among them.
            // It is set again below because the message quotes it. With a role active, the refusal
            // has to speak of the role and not of a single missing right.
            look.rights = {};
            look.rights.roleActive = true;
            look.rights.account = "'admin'@'localhost'";
        },
        FailureKind::RoleRights,
        "A belépő fiók ('admin'@'localhost') jogai egy aktív szerepből (role) jönnek, így nem állapítható "
        "meg, hogy látja-e a fenkard adatbázis minden triggerét, eseményét és tárolt rutinját, amelyek "
        "törlődnének. Lépjen be szerep nélkül (SET DEFAULT ROLE NONE) egy olyan fiókkal, amelynek "
        "közvetlenül megvannak a jogai. (Egy asztali felhasználónak ezt a sudo fenkard-setup-cli "
        "grant-login adja meg.) Semmi sem változott.");
    row(
        "foreign keys from elsewhere", Check::Removal,
        [](ServerLook &look) {
            look.fenkardExists = true;
            // Two keys, because the message spells out the first and only counts the others: 2 - 1
            // gives the "még 1" in the text. The fields are the database, the table, the key's
            // name and the fenkard table it points to.
            look.foreignKeysInto = {{"bolt", "rendeles", "fk_partn", "partn"},
                                    {"bolt", "szallitas", "fk_cikk", "cikk"}};
        },
        FailureKind::ForeignKeyInto,
        "A(z) bolt adatbázis rendeles táblájának fk_partn külső kulcsa (FOREIGN KEY) a fenkard.partn táblára "
        "hivatkozik, így az nem törölhető, és a parancs félúton megállna (és még 1 ilyen külső kulcs van). "
        "Törölje ezt a külső kulcsot (ALTER TABLE `bolt`.`rendeles` DROP FOREIGN KEY `fk_partn`), majd "
        "próbálja újra. Semmi sem változott.");
}

void TestServerLink::checksRefuseWithTheirKindsAdvice()
{
    QFETCH(int, check);
    QFETCH(fenkard::ServerLook, look);
    QFETCH(int, kind);
    QFETCH(QString, message);
    try {
        if (Check(check) == Check::Create)
            fenkard::checkBeforeCreate(look);
        else
            fenkard::checkBeforeRemoval(look, false);
        QFAIL("the check let it through");
    } catch (const fenkard::Failed &error) {
        // The whole text is compared, so a change to any wording in the checks has to be made in
        // the rows too.
        QCOMPARE(QString::fromUtf8(error.what()), message);
        QCOMPARE(int(error.kind()), kind);
        // The advice stands in the message itself: no hint follows it.
        QVERIFY(failureHint(error).empty());
    }
}

// Every way a block goes back through operator delete, a string's outgrown buffer among them,
// overwrites it before the C heap gets it: no freed copy of a secret stays readable.
void TestServerLink::freedBlocksHoldNothing_data()
{
    QTest::addColumn<QString>("how");
    for (const char *how : {"delete", "sized delete", "delete[]", "sized delete[]", "string outgrown"})
        QTest::newRow(how) << how;
}

void TestServerLink::freedBlocksHoldNothing()
{
#ifdef __SANITIZE_ADDRESS__
    QSKIP("AddressSanitizer's allocator stands in for the programs' own operator delete here");
#endif
    QFETCH(QString, how);
    // Fits into the 256 bytes of held. It is also well beyond what a std::string keeps inside
    // itself, so the string row gets a block from the heap.
    constexpr std::size_t size = 200;
    constexpr unsigned char mark = 0xA5;
    // The variables outlive a row, so without this reset a block seen in an earlier row would
    // count for the present one.
    freed::seen = false;
    freed::size = size;
    if (how == "string outgrown") {
        // 199 characters and the closing zero make 200 bytes, so copying size bytes stays inside
        // the string's buffer.
        std::string secret(size - 1, char(mark));
        freed::watched = secret.data();
        // Growing from 199 to 599 characters does not fit the old buffer. The string moves to a
        // new block and gives the old one back through operator delete, with the secret's bytes
        // still in it unless they are overwritten there.
        secret.append(2 * size, char(mark)); // the old buffer goes back
    } else {
        const bool array = how.endsWith("[]");
        // The operator functions are called directly and not through new and delete expressions:
        // the compiler may leave out a matching pair of those, and here the row picks the exact
        // form of delete.
        void *block = array ? ::operator new[](size) : ::operator new(size);
        std::memset(block, mark, size);
        // Set only after the block is filled, right before it is given back.
        freed::watched = block;
        if (how == "delete")
            ::operator delete(block);
        else if (how == "sized delete")
            ::operator delete(block, size);
        else if (how == "delete[]")
            ::operator delete[](block);
        else
            ::operator delete[](block, size);
    }
    QVERIFY(freed::seen);
    const auto first = freed::held.begin();
    // Only the first 200 bytes of held were copied from the block; the 56 after them say nothing
    // about it.
    const auto end = first + std::ptrdiff_t(size);
    QVERIFY2(
        std::find(first, end, mark) == end,
        qPrintable(QString("byte %1 still holds what was written").arg(std::find(first, end, mark) - first)));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestServerLink)
#include "tst_serverlink.moc"

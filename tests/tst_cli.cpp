// fenkard-setup-cli against the throwaway server, run as its own process without a terminal, and
// the first-value query it reads the server's state with.
#include "errors.h"
#include "statements.h"
#include "testserver.h"
#include "zconnection.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace fenkard;

namespace {

// Distinctive, and with a quote so that its escaped literal differs from it.
const QString secret = QString::fromUtf8("Qz8#fenk-Tük'42");
const QString secretFragments[] = {secret, "Qz8#fenk", QString::fromUtf8("Tük\\'42")};

const QString cli = QStringLiteral(CLI_PROGRAM);

const QString creationOutput = QString::fromUtf8("1.Cikk tábla létrehozva \n"
                                                 "2.Gép tábla létrehozva \n"
                                                 "3. Partner tábla létrehozva \n"
                                                 "4.Szám tábla létrehozva \n"
                                                 "5.Fenkard tábla létrehozva \n"
                                                 "Adatbázis létrehozás befejeződött. \n");
const QString removalOutput = QString::fromUtf8("Adatbázis törlése befejeződött. \n");

struct Run {
    QStringList arguments;
    int exitCode = -1;
    QString out;
    QString err;
};

// Every run of a test, for the check after it that the password showed nowhere.
QList<Run> runs;

enum class Password { Variable, None, File };

QProcessEnvironment environment(Password password, const QString &socket = {})
{
    static QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("FENKARD_SERVICE_PASSWORD");
    env.remove("FENKARD_SERVICE_PASSWORD_FILE");
    if (password == Password::Variable)
        env.insert("FENKARD_SERVICE_PASSWORD", secret);
    if (password == Password::File) {
        QFile file(dir.filePath("password"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(secret.toUtf8() + "\n");
        env.insert("FENKARD_SERVICE_PASSWORD_FILE", file.fileName());
    }
    if (!socket.isEmpty())
        env.insert("MYSQL_UNIX_PORT", socket);
    return env;
}

Run run(const QStringList &arguments, const QProcessEnvironment &env = environment(Password::Variable))
{
    QProcess process;
    process.setProcessEnvironment(env);
    // A session of its own: no controlling terminal, as under a service or in a pipeline, even
    // when the tests are started from one.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(cli, arguments);
    Run result;
    result.arguments = arguments;
    if (!process.waitForStarted(10000))
        return result;
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        process.kill();
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    runs << result;
    return result;
}

QString report(const Run &run)
{
    return QString("%1: exit %2\nstdout: %3\nstderr: %4")
        .arg(run.arguments.join(' '))
        .arg(run.exitCode)
        .arg(run.out, run.err);
}

void dropFenkard()
{
    testserver::query("DROP DATABASE IF EXISTS fenkard");
}

QStringList rowCounts()
{
    QStringList counts;
    for (const char *table : {"cikk", "gep", "partn", "szam", "fenkard"})
        counts << testserver::value(QString("SELECT COUNT(*) FROM fenkard.`%1`").arg(table));
    return counts;
}

QString connections()
{
    return testserver::value(
        "SELECT variable_value FROM information_schema.global_status WHERE variable_name = 'CONNECTIONS'");
}

// What create sends, as sql prints it: each statement's lines and an empty line after it.
QString expectedListing()
{
    QString listing;
    for (const statements::CreateStep &step :
         statements::createScript(statements::AccountSyntax::CreateAlterGrant, "'********'")) {
        for (const std::string &line : step.batch.lines())
            listing += QString::fromStdString(line) + '\n';
        listing += '\n';
    }
    return listing;
}

// Statements logged while it lives, on the server's general log as a table.
struct GeneralLog {
    GeneralLog()
    {
        testserver::query(
            "SET GLOBAL log_output = 'TABLE'; TRUNCATE mysql.general_log; SET GLOBAL general_log = 1");
    }
    ~GeneralLog() { testserver::query("SET GLOBAL general_log = 0"); }
    GeneralLog(const GeneralLog &) = delete;
    GeneralLog &operator=(const GeneralLog &) = delete;

    // The statements of the session that created the database, in order, as hex.
    static QStringList ofCreatingSession()
    {
        return testserver::query(
            "SET GLOBAL general_log = 0;"
            "SELECT HEX(argument) FROM mysql.general_log WHERE command_type = 'Query' AND thread_id = "
            "(SELECT thread_id FROM mysql.general_log WHERE argument LIKE 'CREATE DATABASE%' LIMIT 1)");
    }
};

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void createBuildsTheDatabase();
    void createTakesThePasswordFile();
    void createSendsWhatSqlLists();
    void createOverEmptyTablesGoesOn();
    void createOverRowsIsRefusedWithoutTerminal_data();
    void createOverRowsIsRefusedWithoutTerminal();
    void createWithForceReplacesRows();
    void failureNamesTheStep();
    void dropIsRefusedWithoutTerminal();
    void dropWithForce();
    void sqlListsTheScriptAndConnectsNowhere();
    void noPasswordAndNoTerminalSendsNothing();
    void exitStatuses_data();
    void exitStatuses();

    void firstValue();
};

void TestCli::initTestCase()
{
    QVERIFY(testserver::available());
    QVERIFY2(QFileInfo(cli).isExecutable(), qPrintable(cli));
}

void TestCli::init()
{
    runs.clear();
    dropFenkard();
}

void TestCli::cleanup()
{
    for (const Run &run : std::as_const(runs))
        for (const QString &fragment : secretFragments)
            QVERIFY2(!run.out.contains(fragment) && !run.err.contains(fragment), qPrintable(report(run)));
}

void TestCli::createBuildsTheDatabase()
{
    const Run created = run({"create"});
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    QCOMPARE(created.out, creationOutput);
    QCOMPARE(created.err, QString());

    QCOMPARE(
        testserver::query("SELECT table_name FROM information_schema.tables WHERE table_schema = 'fenkard' "
                          "ORDER BY table_name"),
        QStringList({"cikk", "fenkard", "gep", "partn", "szam"}));
    QCOMPARE(rowCounts(), QStringList({"1", "1", "1", "1", "1"}));
    QCOMPARE(testserver::value("SELECT gTipus FROM fenkard.gep"), QString::fromUtf8("gép"));

    TZConnection service(testserver::profileFor("fenkard", secret));
    service.connect();
    QVERIFY(service.connected());
}

void TestCli::createTakesThePasswordFile()
{
    const Run created = run({"create"}, environment(Password::File));
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    QCOMPARE(created.out, creationOutput);
    TZConnection service(testserver::profileFor("fenkard", secret));
    service.connect();
    QVERIFY(service.connected());
}

void TestCli::createSendsWhatSqlLists()
{
    const Run listed = run({"sql"});
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out, expectedListing());

    QStringList sent;
    {
        GeneralLog log;
        const Run created = run({"create"});
        QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
        for (const QString &hex : GeneralLog::ofCreatingSession())
            sent << QString::fromUtf8(QByteArray::fromHex(hex.toLatin1()));
    }
    // The link sets its character set first, then the data check asks which tables there are
    // (none, so it counts no rows). The server logs a statement without the blanks and semicolons
    // around it.
    QVERIFY(sent.size() > 2);
    QVERIFY2(sent.takeFirst().startsWith("SET NAMES"), qPrintable(sent.join('\n')));
    QVERIFY2(sent.takeFirst().startsWith("SET SESSION sql_mode"), qPrintable(sent.join('\n')));
    QCOMPARE(sent.takeFirst(), QString::fromStdString(statements::existingTablesQuery()));
    const auto bare = [](QString statement) {
        statement = statement.trimmed();
        while (statement.endsWith(';'))
            statement = statement.chopped(1).trimmed();
        return statement;
    };
    const QString literal = QString::fromUtf8("'Qz8#fenk-Tük\\'42'");
    QStringList expected;
    for (const QString &block : listed.out.split("\n\n", Qt::SkipEmptyParts))
        expected << bare(QString(block).replace("'********'", literal).replace('\n', "\r\n"));
    std::transform(sent.begin(), sent.end(), sent.begin(), bare);
    QCOMPARE(sent, expected);
}

void TestCli::createOverEmptyTablesGoesOn()
{
    // Rows only outside the five tables, and the five empty: nothing the script would lose.
    testserver::query(
        "CREATE DATABASE fenkard; CREATE TABLE fenkard.cikk (a int); CREATE TABLE fenkard.gep (a int);"
        "CREATE TABLE fenkard.sajat (a int); INSERT INTO fenkard.sajat VALUES (7)");
    const Run created = run({"create"});
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    QCOMPARE(created.out, creationOutput);
    QCOMPARE(rowCounts(), QStringList({"1", "1", "1", "1", "1"}));
    QCOMPARE(testserver::value("SELECT a FROM fenkard.sajat"), "7");
}

void TestCli::createOverRowsIsRefusedWithoutTerminal_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("named");
    QTest::newRow("two tables")
        << "CREATE DATABASE fenkard; CREATE TABLE fenkard.cikk (a int); INSERT INTO fenkard.cikk VALUES (1), "
           "(2);"
           "CREATE TABLE fenkard.fenkard (a int); INSERT INTO fenkard.fenkard VALUES (3)"
        << "cikk: 2 sor, fenkard: 1 sor";
    QTest::newRow("one table only") << "CREATE DATABASE fenkard; CREATE TABLE fenkard.szam (a int);"
                                       "INSERT INTO fenkard.szam VALUES (5)"
                                    << "szam: 1 sor";
}

void TestCli::createOverRowsIsRefusedWithoutTerminal()
{
    QFETCH(QString, setUp);
    QFETCH(QString, named);
    testserver::query(setUp);
    const QStringList before =
        testserver::query("SELECT table_name, table_rows FROM information_schema.tables "
                          "WHERE table_schema = 'fenkard' ORDER BY table_name");

    const Run refused = run({"create"});
    QVERIFY2(refused.exitCode == 1, qPrintable(report(refused)));
    QCOMPARE(refused.out, QString());
    QVERIFY2(refused.err.startsWith("fenkard-setup-cli: create: "), qPrintable(refused.err));
    QVERIFY2(refused.err.contains(named), qPrintable(refused.err));
    QVERIFY2(refused.err.contains("--force"), qPrintable(refused.err));
    QCOMPARE(refused.err.count('\n'), 1);
    QCOMPARE(testserver::query("SELECT table_name, table_rows FROM information_schema.tables "
                               "WHERE table_schema = 'fenkard' ORDER BY table_name"),
             before);
}

void TestCli::createWithForceReplacesRows()
{
    QCOMPARE(run({"create"}).exitCode, 0);
    testserver::query(
        "INSERT INTO fenkard.cikk (cKod) VALUES ('20000'); INSERT INTO fenkard.partn (pKod) VALUES ('2')");
    QCOMPARE(rowCounts(), QStringList({"2", "1", "2", "1", "1"}));

    for (const QStringList &arguments : {QStringList{"create", "--force"}, QStringList{"-f", "create"}}) {
        const Run forced = run(arguments);
        QVERIFY2(forced.exitCode == 0, qPrintable(report(forced)));
        QCOMPARE(forced.out, creationOutput);
        QCOMPARE(forced.err, QString());
        QCOMPARE(rowCounts(), QStringList({"1", "1", "1", "1", "1"}));
    }
}

void TestCli::failureNamesTheStep()
{
    // A view in the place of table gep survives the DROP TABLE and stops its CREATE TABLE.
    testserver::query("CREATE DATABASE fenkard; CREATE VIEW fenkard.gep AS SELECT 1 AS a");
    const Run failed = run({"--force", "create"});
    QCOMPARE(failed.exitCode, 1);
    QCOMPARE(failed.out, QString::fromUtf8("1.Cikk tábla létrehozva \n"));
    QCOMPARE(failed.err,
             "fenkard-setup-cli: create: CREATE TABLE `gep`: SQL Error: Table 'gep' already exists\n");

    const Run unreachable = run({"create"}, environment(Password::Variable, "/nonexistent/mysqld.sock"));
    QCOMPARE(unreachable.exitCode, 1);
    QCOMPARE(unreachable.out, QString());
    QVERIFY2(
        unreachable.err.startsWith(QString::fromUtf8("fenkard-setup-cli: create: kapcsolódás: SQL Error: ")),
        qPrintable(unreachable.err));
}

void TestCli::dropIsRefusedWithoutTerminal()
{
    QCOMPARE(run({"create"}).exitCode, 0);
    const Run refused = run({"drop"});
    QVERIFY2(refused.exitCode == 1, qPrintable(report(refused)));
    QCOMPARE(refused.out, QString());
    QVERIFY2(refused.err.startsWith("fenkard-setup-cli: drop: "), qPrintable(refused.err));
    QVERIFY2(refused.err.contains("--force"), qPrintable(refused.err));
    QVERIFY(testserver::fenkardExists());
    QCOMPARE(rowCounts(), QStringList({"1", "1", "1", "1", "1"}));
}

void TestCli::dropWithForce()
{
    QCOMPARE(run({"create"}).exitCode, 0);
    testserver::query("CREATE DATABASE IF NOT EXISTS fenkard_other");
    for (int round = 0; round < 2; ++round) {
        const Run dropped = run({"drop", "--force"}, environment(Password::None));
        QVERIFY2(dropped.exitCode == 0, qPrintable(report(dropped)));
        QCOMPARE(dropped.out, removalOutput);
        QCOMPARE(dropped.err, QString());
        QVERIFY(!testserver::fenkardExists());
    }
    QCOMPARE(testserver::value(
                 "SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = 'fenkard_other'"),
             "1");
    testserver::query("DROP DATABASE fenkard_other");
}

void TestCli::sqlListsTheScriptAndConnectsNowhere()
{
    for (const Password password : {Password::Variable, Password::None}) {
        const QString before = connections();
        const Run listed = run({"sql"}, environment(password));
        // Only the query that reads the count has connected since.
        QCOMPARE(connections().toLongLong(), before.toLongLong() + 1);
        QVERIFY2(listed.exitCode == 0, qPrintable(report(listed)));
        QCOMPARE(listed.err, QString());
        QCOMPARE(listed.out, expectedListing());
    }

    const Run listed = run({"sql"}, environment(Password::None, "/nonexistent/mysqld.sock"));
    QCOMPARE(listed.exitCode, 0);
    const QStringList blocks = listed.out.split("\n\n");
    QCOMPARE(blocks.last(), QString()); // every statement ends with an empty line, the last one too
    QCOMPARE(blocks.size() - 1,
             qsizetype(3 + statements::databaseBatches().size() + 2 * statements::tableScripts().size()));
    QCOMPARE(blocks.first(), "CREATE USER IF NOT EXISTS 'fenkard'@'localhost' IDENTIFIED BY '********'");
    QCOMPARE(blocks[1], "ALTER USER 'fenkard'@'localhost' IDENTIFIED BY '********'");
    QCOMPARE(blocks[2], "GRANT ALL PRIVILEGES ON *.* TO 'fenkard'@'localhost'");
    QVERIFY(blocks[3].startsWith("CREATE DATABASE"));
    QVERIFY(!testserver::fenkardExists());
}

void TestCli::noPasswordAndNoTerminalSendsNothing()
{
    const QString before = connections();
    const Run refused = run({"create"}, environment(Password::None));
    QCOMPARE(connections().toLongLong(), before.toLongLong() + 1);
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(refused.out, QString());
    QVERIFY2(refused.err.startsWith("fenkard-setup-cli: create: "), qPrintable(refused.err));
    QVERIFY2(refused.err.contains("FENKARD_SERVICE_PASSWORD") &&
                 refused.err.contains(QString::fromUtf8("terminál")),
             qPrintable(refused.err));
    QVERIFY(!testserver::fenkardExists());
}

void TestCli::exitStatuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("password"); // 0 the variable, 1 none, 2 the file, 3 both, 4 the variable empty
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stdoutStart");
    QTest::addColumn<QString>("stderrStart");

    const QString usage = "fenkard-setup-cli: ";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << true << 0 << QString::fromUtf8("Használat: ")
                            << QString();
    QTest::newRow("-h after a command")
        << QStringList{"drop", "-h"} << 0 << true << 0 << QString::fromUtf8("Használat: ") << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << true << 0 << "fenkard-setup-cli 3.01\n"
                               << QString();
    QTest::newRow("no arguments") << QStringList{} << 0 << true << 2 << QString() << usage;
    QTest::newRow("unknown command") << QStringList{"bogus"} << 0 << true << 2 << QString() << usage;
    QTest::newRow("unknown option") << QStringList{"--bogus", "create"} << 0 << true << 2 << QString()
                                    << usage;
    QTest::newRow("password option") << QStringList{"--password=" + secret, "create"} << 1 << true << 2
                                     << QString() << usage;
    QTest::newRow("password as argument")
        << QStringList{"create", secret} << 1 << true << 2 << QString() << usage;
    QTest::newRow("password as option")
        << QStringList{"-" + secret, "create"} << 1 << true << 2 << QString() << usage;
    QTest::newRow("create extra") << QStringList{"create", "extra"} << 0 << true << 2 << QString() << usage;
    QTest::newRow("create, no password, no terminal")
        << QStringList{"create"} << 1 << true << 1 << QString() << "fenkard-setup-cli: create: ";
    QTest::newRow("create, password file")
        << QStringList{"create"} << 2 << true << 0 << QString::fromUtf8("1.Cikk tábla") << QString();
    QTest::newRow("create, both settings") << QStringList{"create"} << 3 << true << 1 << QString()
                                           << "fenkard-setup-cli: create: A FENKARD_SERVICE_PASSWORD";
    QTest::newRow("create, empty password")
        << QStringList{"create"} << 4 << true << 1 << QString()
        << QString::fromUtf8("fenkard-setup-cli: create: A szolgáltatási");
    QTest::newRow("create, server unreachable")
        << QStringList{"create"} << 0 << false << 1 << QString()
        << QString::fromUtf8("fenkard-setup-cli: create: kapcsolódás: ");
    QTest::newRow("drop, server unreachable")
        << QStringList{"drop", "--force"} << 0 << false << 1 << QString()
        << QString::fromUtf8("fenkard-setup-cli: drop: kapcsolódás: ");
    QTest::newRow("drop, no terminal")
        << QStringList{"drop"} << 0 << true << 1 << QString() << "fenkard-setup-cli: drop: ";
    QTest::newRow("sql, server unreachable")
        << QStringList{"sql"} << 1 << false << 0 << "CREATE USER" << QString();
    QTest::newRow("create") << QStringList{"create"} << 0 << true << 0 << QString::fromUtf8("1.Cikk tábla")
                            << QString();
    QTest::newRow("drop --force") << QStringList{"drop", "--force"} << 1 << true << 0
                                  << QString::fromUtf8("Adatbázis törlése") << QString();
    QTest::newRow("-- ends the options")
        << QStringList{"--", "--force"} << 0 << true << 2 << QString() << usage;
}

void TestCli::exitStatuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, password);
    QFETCH(bool, reachable);
    QFETCH(int, status);
    QFETCH(QString, stdoutStart);
    QFETCH(QString, stderrStart);

    const Password source = password == 0   ? Password::Variable
                            : password == 1 ? Password::None
                                            : Password::File;
    QProcessEnvironment env = environment(source, reachable ? QString() : "/nonexistent/mysqld.sock");
    if (password == 3)
        env.insert("FENKARD_SERVICE_PASSWORD", secret);
    if (password == 4) {
        env.remove("FENKARD_SERVICE_PASSWORD_FILE");
        env.insert("FENKARD_SERVICE_PASSWORD", "");
    }

    const Run result = run(arguments, env);
    QVERIFY2(result.exitCode == status, qPrintable(report(result)));
    // An empty start means nothing at all on that stream.
    QVERIFY2(stdoutStart.isEmpty() ? result.out.isEmpty() : result.out.startsWith(stdoutStart),
             qPrintable(report(result)));
    QVERIFY2(stderrStart.isEmpty() ? result.err.isEmpty() : result.err.startsWith(stderrStart),
             qPrintable(report(result)));
    if (status == 2)
        QVERIFY2(result.err.contains(QString::fromUtf8("Használat: fenkard-setup-cli")),
                 qPrintable(result.err));
    else
        QVERIFY2(result.err.count('\n') <= 1, qPrintable(result.err));
}

void TestCli::firstValue()
{
    TZConnection connection(testserver::profile());
    connection.connect();
    QCOMPARE(connection.firstValue("SELECT 'gép', 2 UNION ALL SELECT 'x', 3"),
             std::optional<std::string>("gép"));
    QCOMPARE(connection.firstValue("SELECT NULL"), std::optional<std::string>());
    QCOMPARE(connection.firstValue("SELECT 1 FROM DUAL WHERE 0"), std::optional<std::string>());
    QCOMPARE(connection.firstValue("DO 1"), std::optional<std::string>());
    QCOMPARE(connection.firstValue("SELECT CONCAT('a', CHAR(0), 'b')"),
             std::optional<std::string>(std::string("a\0b", 3)));
    try {
        connection.firstValue("SELECT * FROM test.no_such_table");
        QFAIL("a refused statement gave a value");
    } catch (const EZSQLException &error) {
        QCOMPARE(error.errorCode(), 1146u);
        QVERIFY2(QString::fromUtf8(error.what()).startsWith("SQL Error: Table 'test.no_such_table'"),
                 error.what());
    }
    // The result was read and freed: the link goes on in step.
    connection.execute("SELECT 1");
    QCOMPARE(connection.firstValue("SELECT 42"), std::optional<std::string>("42"));

    // The data check's statements where the database is missing and where it is partly there.
    QCOMPARE(connection.firstValue(statements::existingTablesQuery()), std::optional<std::string>());
    testserver::query(
        "CREATE DATABASE fenkard; CREATE TABLE fenkard.gep (a int); CREATE TABLE fenkard.szam (a int);"
        "INSERT INTO fenkard.szam VALUES (1), (2)");
    QCOMPARE(connection.firstValue(statements::existingTablesQuery()),
             std::optional<std::string>("gep,szam"));
    QCOMPARE(connection.firstValue(statements::rowCountsQuery({"gep", "szam"})),
             std::optional<std::string>("0,2"));

    TZConnection closed(testserver::profile());
    QVERIFY_THROWS_EXCEPTION(EZSQLException, closed.firstValue("SELECT 1"));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"

// A primary with a replica that follows its binary log: what the tool does on the primary reaches
// the replica whole, the replica itself refuses changes, and the service password is in no log of
// either.
#include "clirun.h"
#include "fixtures.h"
#include "flow/flow.h"
#include "link/zconnection.h"
#include "schema/statements.h"
#include "testserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace fenkard;
using clirun::report;
using clirun::Run;

namespace {

const QString cli = QStringLiteral(CLI_PROGRAM);

// The CLI on the server at this socket, with the service password given when there is one; the
// copies go to a folder of the test's own.
Run runCli(const QString &socket, const QStringList &arguments, const QString &password = {})
{
    static QTemporaryDir state;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("FENKARD_SERVICE_PASSWORD");
    env.remove("FENKARD_SERVICE_PASSWORD_FILE");
    if (!password.isEmpty())
        env.insert("FENKARD_SERVICE_PASSWORD", password);
    env.insert("MYSQL_UNIX_PORT", socket);
    env.insert("XDG_STATE_HOME", state.path());
    return clirun::run(cli, QStringList{"--no-defaults"} + arguments, env);
}

QString primarySocket()
{
    return qEnvironmentVariable("MYSQL_UNIX_PORT");
}

// What a server holds of the database and the service account, for comparing two servers.
QStringList contentAt(const QString &socket)
{
    QStringList content = testserver::queryAt(
        socket,
        "SELECT CONCAT(table_name, ' ', table_type, ' ', engine) FROM information_schema.tables WHERE "
        "table_schema = 'fenkard' ORDER BY table_name");
    for (const statements::TableScript &table : statements::tableScripts()) {
        const QString name = QString::fromStdString(table.table);
        if (testserver::queryAt(socket,
                                "SELECT 1 FROM information_schema.tables WHERE table_schema = 'fenkard' "
                                "AND table_name = '" +
                                    name + "'")
                .isEmpty())
            continue;
        content << testserver::queryAt(socket, "SHOW CREATE TABLE fenkard." + name)
                << testserver::queryAt(socket, "CHECKSUM TABLE fenkard." + name + " EXTENDED");
    }
    const QStringList accounts = testserver::queryAt(
        socket, "SELECT CONCAT(user, '@', host, ' ', plugin, ' ', authentication_string, ' ', is_role) FROM "
                "mysql.user WHERE user = 'fenkard' ORDER BY host");
    content << accounts;
    if (accounts.filter(QRegularExpression("^fenkard@localhost ")).isEmpty())
        return content;
    return content << testserver::queryAt(socket, "SHOW GRANTS FOR 'fenkard'@'localhost'");
}

// status --json without the line naming the server.
QJsonObject statusAt(const QString &socket, const QString &password)
{
    const Run status = runCli(socket, {"status", "--json"}, password);
    QJsonObject report = QJsonDocument::fromJson(status.out.toUtf8()).object();
    report.remove("server");
    return report;
}

} // namespace

class TestReplica : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void createAndDropReachTheReplica();
    void theReplicaRefusesChanges_data();
    void theReplicaRefusesChanges();
    void passwordInNoLogOfEither_data();
    void passwordInNoLogOfEither();

private:
    std::unique_ptr<testserver::Replica> m_replica;
};

void TestReplica::initTestCase()
{
    QVERIFY(testserver::available());
    fixtures::dropFenkard();
    try {
        m_replica = std::make_unique<testserver::Replica>();
    } catch (const std::exception &error) {
        QFAIL(error.what());
    }
}

void TestReplica::init()
{
    fixtures::dropFenkard();
    m_replica->catchUp();
}

// The plugin is the primary's alone, and the next test's server must not meet it.
void TestReplica::cleanup()
{
    testserver::query("UNINSTALL PLUGIN IF EXISTS simple_password_check");
}

void TestReplica::cleanupTestCase()
{
    m_replica.reset();
}

// Create, a second create over the shop's rows (with its copy), status and drop, all on the
// primary: the replica holds what the primary holds after each, and keeps following.
void TestReplica::createAndDropReachTheReplica()
{
    const QString password = "Replika-Jelszo-1";
    const Run created = runCli(primarySocket(), {"create"}, password);
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    m_replica->catchUp();
    const QStringList made = contentAt(primarySocket());
    QVERIFY2(made.size() > 2 * int(statements::tableScripts().size()), qPrintable(made.join('\n')));
    QCOMPARE(contentAt(m_replica->socket()), made);
    // The replica's copy of the account lets the application in there too.
    ConnectionProfile atReplica = testserver::profileFor("fenkard", password);
    atReplica.unixSocket = m_replica->socket().toStdString();
    QVERIFY_THROWS_NO_EXCEPTION(TZConnection(atReplica).connect());

    const QJsonObject status = statusAt(primarySocket(), password);
    QVERIFY2(status["ok"].toBool(), QJsonDocument(status).toJson().constData());
    QCOMPARE(statusAt(m_replica->socket(), password), status);

    testserver::query("INSERT INTO fenkard.partn (pKod) VALUES ('40000')");
    const Run again = runCli(primarySocket(), {"--force", "create"}, password);
    QVERIFY2(again.exitCode == 0 && again.out.contains(copyNoticeText), qPrintable(report(again)));
    m_replica->catchUp();
    QCOMPARE(contentAt(m_replica->socket()), contentAt(primarySocket()));

    testserver::query("INSERT INTO fenkard.partn (pKod) VALUES ('40001')");
    const Run dropped = runCli(primarySocket(), {"--force", "drop"}, password);
    QVERIFY2(dropped.exitCode == 0 && dropped.out.contains(copyNoticeText), qPrintable(report(dropped)));
    m_replica->catchUp();
    QCOMPARE(testserver::queryAt(m_replica->socket(), "SHOW DATABASES LIKE 'fenkard'"), QStringList());
    QVERIFY(m_replica->following());
}

// Pointed at the replica, or at a primary made read-only, a command that changes the server stops
// before anything changes and says what to do; replication goes on.
void TestReplica::theReplicaRefusesChanges_data()
{
    QTest::addColumn<bool>("atReplica"); // else at the primary, read-only
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("first"); // what the primary went through first; a drop's copy is read back
    for (const bool atReplica : {true, false}) {
        const QString server = atReplica ? "replica: " : "read-only primary: ";
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(server + name)) << atReplica;
        };
        row("create on a fresh server") << QStringList{"--force", "create"} << QString();
        row("create over create") << QStringList{"--force", "create"} << "create";
        row("drop") << QStringList{"--force", "drop", "--account"} << "create";
        row("restore") << QStringList{"--force", "restore"} << "drop";
    }
}

void TestReplica::theReplicaRefusesChanges()
{
    QFETCH(bool, atReplica);
    QFETCH(QStringList, arguments);
    QFETCH(QString, first);
    const QString password = "Replika-Jelszo-2";
    if (!first.isEmpty()) {
        QCOMPARE(runCli(primarySocket(), {"create"}, password).exitCode, 0);
        if (first == "drop") {
            // A copy of the tool's own, made on the primary by a drop that loses a row.
            testserver::query("INSERT INTO fenkard.partn (pKod) VALUES ('40000')");
            const Run dropped = runCli(primarySocket(), {"--force", "drop"}, password);
            const QString start = QString::fromUtf8(copyNoticeText);
            const QStringList named = dropped.out.split('\n').filter(QRegularExpression("^" + start));
            QVERIFY2(dropped.exitCode == 0 && named.size() == 1, qPrintable(report(dropped)));
            arguments << named[0].mid(start.size());
        }
        m_replica->catchUp();
    }
    const QString socket = atReplica ? m_replica->socket() : primarySocket();
    const auto valueThere = [&](const QString &sql) { return testserver::queryAt(socket, sql).value(0); };
    const auto writable = qScopeGuard([] { testserver::query("SET GLOBAL read_only = 0"); });
    if (!atReplica)
        testserver::query("SET GLOBAL read_only = 1");
    const QStringList before = contentAt(socket);
    const QString binaryLog = valueThere("SELECT @@gtid_binlog_pos");

    const Run refused = runCli(socket, arguments, password);
    QCOMPARE(refused.exitCode, 1);
    if (atReplica)
        QVERIFY2(refused.err.contains("replika") && refused.err.contains("elsődleges kiszolgálón") &&
                     refused.err.contains(":" + qEnvironmentVariable("FENKARD_TEST_SERVER_PORT")),
                 qPrintable(report(refused)));
    else
        QVERIFY2(refused.err.contains(QString::fromUtf8("csak olvasható (read_only)")) &&
                     refused.err.contains("SET GLOBAL read_only = 0"),
                 qPrintable(report(refused)));
    QCOMPARE(contentAt(socket), before);
    // Nothing of its own was written there either.
    QCOMPARE(valueThere("SELECT @@gtid_binlog_pos"), binaryLog);

    testserver::query("CREATE DATABASE fenkard_follows; DROP DATABASE fenkard_follows");
    QVERIFY_THROWS_NO_EXCEPTION(m_replica->catchUp());
}

// Whichever way create sets the password, its hash or itself under a password policy, for a new
// account or one that is there: the primary's binary log, the replica's relay log and the
// replica's own binary log hold no trace of it, and the replica's account takes it.
void TestReplica::passwordInNoLogOfEither_data()
{
    QTest::addColumn<bool>("policy");
    QTest::addColumn<bool>("accountExists");
    QTest::addColumn<QString>("password");
    QTest::newRow("hash, new account") << false << false << "Hash-Uj-Fiok-31";
    QTest::newRow("hash, existing account") << false << true << "Hash-Meglevo-32";
    QTest::newRow("policy, new account") << true << false << "Hazirend-Uj-33";
    QTest::newRow("policy, existing account") << true << true << "Hazirend-Meglevo-34";
}

void TestReplica::passwordInNoLogOfEither()
{
    QFETCH(bool, policy);
    QFETCH(bool, accountExists);
    QFETCH(QString, password);
    if (accountExists)
        testserver::query("CREATE USER 'fenkard'@'localhost' IDENTIFIED BY PASSWORD "
                          "'*0123456789ABCDEF0123456789ABCDEF01234567'");
    // The plugin on the primary only, as it is installed on each server of its own.
    if (policy)
        testserver::query(
            "INSTALL PLUGIN IF NOT EXISTS simple_password_check SONAME 'simple_password_check'");

    // Forced: an account that is there gets another password.
    const Run created = runCli(primarySocket(), {"--force", "create"}, password);
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    m_replica->catchUp();

    QCOMPARE(testserver::logsHolding(password.toUtf8()), QStringList());
    QCOMPARE(testserver::logsHolding(password.toUtf8(), m_replica->dataDir()), QStringList());
    // The logs looked at do hold the account's statements, with the hash.
    const QString hash =
        testserver::value("SELECT authentication_string FROM mysql.user WHERE user = 'fenkard'");
    QVERIFY(!testserver::logsHolding(hash.toLatin1()).isEmpty());
    QVERIFY(testserver::logsHolding(hash.toLatin1(), m_replica->dataDir()).filter("relay-bin").size() > 0);
    ConnectionProfile atReplica = testserver::profileFor("fenkard", password);
    atReplica.unixSocket = m_replica->socket().toStdString();
    QVERIFY_THROWS_NO_EXCEPTION(TZConnection(atReplica).connect());
    QCOMPARE(contentAt(m_replica->socket()), contentAt(primarySocket()));
}

QTEST_GUILESS_MAIN(TestReplica)
#include "tst_replica.moc"

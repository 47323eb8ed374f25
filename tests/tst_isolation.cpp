// The suite reaches the throwaway server and nothing else: the machine's own server may hold a
// shop's data.
#include "link/zconnection.h"
#include "testserver.h"

#include <QDir>
#include <QtTest>

class TestIsolation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void toolReachesTheThrowawayServer();
    void nothingAnswersWhereNothingPoints_data();
    void nothingAnswersWhereNothingPoints();
};

void TestIsolation::initTestCase()
{
    QVERIFY(testserver::available());
}

// The window's own profile, as the tests use it, lands on the server scripts/test started.
void TestIsolation::toolReachesTheThrowawayServer()
{
    fenkard::TZConnection connection(testserver::profile());
    connection.connect();
    const QString dataDir = QString::fromStdString(connection.firstValue("SELECT @@datadir").value_or(""));
    QCOMPARE(QDir(dataDir).canonicalPath(),
             QDir(qEnvironmentVariable("FENKARD_TEST_SERVER_DIR") + "/data").canonicalPath());
}

// A client told nothing (no MYSQL_UNIX_PORT, no option file) goes to the client library's
// built-in socket or port, and there the suite finds no server. Connecting alone changes nothing.
// A process of its own: the library reads MYSQL_UNIX_PORT once, when it is first used.
void TestIsolation::nothingAnswersWhereNothingPoints_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("built-in socket") << QStringList{};
    QTest::newRow("built-in port") << QStringList{"--protocol=tcp", "--host=127.0.0.1"};
}

void TestIsolation::nothingAnswersWhereNothingPoints()
{
    QFETCH(QStringList, arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("MYSQL_UNIX_PORT");
    env.remove("MYSQL_TCP_PORT");
    QProcess client;
    client.setProcessEnvironment(env);
    client.start("mariadb", QStringList{"--no-defaults", "--connect-timeout=5"} + arguments +
                                QStringList{"-e", "SELECT 1"});
    QVERIFY(client.waitForFinished(30000));
    const QByteArray error = client.readAllStandardError();
    QCOMPARE(client.exitCode(), 1);
    QVERIFY2(error.contains("Can't connect"), error.constData());
}

QTEST_GUILESS_MAIN(TestIsolation)
#include "tst_isolation.moc"

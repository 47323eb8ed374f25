#include "testserver.h"

#include <QProcess>
#include <QtTest>

#include <stdexcept>

namespace testserver {

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

QString run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        throw std::runtime_error("cannot start " + program.toStdString());
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() +
                                 " failed: " + process.readAllStandardError().toStdString());
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

bool available()
{
    if (env("FENKARD_TEST_SERVER_DIR").isEmpty() || env("MYSQL_UNIX_PORT").isEmpty()) {
        QTest::qFail("no throwaway server: run the tests through scripts/test", __FILE__, __LINE__);
        return false;
    }
    return true;
}

fenkard::ConnectionProfile profile()
{
    return fenkard::ConnectionProfile{};
}

fenkard::ConnectionProfile profileFor(const QString &user, const QString &password)
{
    fenkard::ConnectionProfile result;
    result.user = user.toStdString();
    result.password = password.toStdString();
    return result;
}

QStringList query(const QString &sql)
{
    const QString output =
        run(QStringLiteral("mariadb"),
            {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + env("MYSQL_UNIX_PORT"),
             QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("-N"), QStringLiteral("-B")},
            sql.toUtf8());
    QStringList rows = output.split(QLatin1Char('\n'));
    while (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

QString value(const QString &sql)
{
    const QStringList rows = query(sql);
    return rows.isEmpty() ? QString() : rows.first();
}

bool fenkardExists()
{
    return value("SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = 'fenkard'") == "1";
}

void control(const QString &command)
{
    QStringList arguments{command, env("FENKARD_TEST_SERVER_DIR")};
    if (command == QLatin1String("start"))
        arguments << env("FENKARD_TEST_SERVER_PORT");
    run(env("FENKARD_TEST_SERVER_CTL"), arguments);
}

} // namespace testserver

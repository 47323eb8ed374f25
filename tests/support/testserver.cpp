#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <stdexcept>

#include <csignal>

#include <mariadb_version.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

// Whether something accepts a connection at the address.
bool answers(const sockaddr *address, socklen_t length)
{
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, address, length) == 0;
    ::close(fd);
    return connected;
}

// What answers where the client library goes when it is told nothing: its built-in socket and
// port. Empty when nothing does.
QString builtInServer()
{
    sockaddr_un unixAddress{};
    unixAddress.sun_family = AF_UNIX;
    static_assert(sizeof MARIADB_UNIX_ADDR <= sizeof unixAddress.sun_path);
    std::copy_n(MARIADB_UNIX_ADDR, sizeof MARIADB_UNIX_ADDR, unixAddress.sun_path);
    if (answers(reinterpret_cast<const sockaddr *>(&unixAddress), sizeof unixAddress))
        return QStringLiteral("a server answers on the client library's built-in socket " MARIADB_UNIX_ADDR);

    sockaddr_in tcpAddress{};
    tcpAddress.sin_family = AF_INET;
    tcpAddress.sin_port = htons(MARIADB_PORT);
    tcpAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (env("FENKARD_TEST_SERVER_PORT") != QString::number(MARIADB_PORT) &&
        answers(reinterpret_cast<const sockaddr *>(&tcpAddress), sizeof tcpAddress))
        return QStringLiteral("a server answers on the client library's built-in port 127.0.0.1:%1")
            .arg(MARIADB_PORT);
    return {};
}

} // namespace

bool available()
{
    const QString dir = env("FENKARD_TEST_SERVER_DIR");
    const QString socket = env("MYSQL_UNIX_PORT");
    if (dir.isEmpty() || socket.isEmpty()) {
        QTest::qFail("no throwaway server: run the tests through scripts/test", __FILE__, __LINE__);
        return false;
    }
    if (!socket.startsWith(dir + QLatin1Char('/'))) {
        QTest::qFail(
            qPrintable("MYSQL_UNIX_PORT (" + socket + ") is not the throwaway server's socket in " + dir),
            __FILE__, __LINE__);
        return false;
    }
    // A test whose environment lost the throwaway server's socket (an unset MYSQL_UNIX_PORT, an
    // option file) would reach the machine's own server here, and that may hold a shop's data.
    if (const QString reached = builtInServer(); !reached.isEmpty()) {
        QTest::qFail(qPrintable(reached + "; the tests could reach it and change its data. Run them through "
                                          "scripts/test, which hides it from them."),
                     __FILE__, __LINE__);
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

void control(const QString &command, const QStringList &serverOptions)
{
    QStringList arguments{command, env("FENKARD_TEST_SERVER_DIR")};
    if (command == QLatin1String("start"))
        arguments << env("FENKARD_TEST_SERVER_PORT") << serverOptions;
    run(env("FENKARD_TEST_SERVER_CTL"), arguments);
}

PausedServer::PausedServer()
{
    QFile pidFile(env("FENKARD_TEST_SERVER_DIR") + QStringLiteral("/mysqld.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("no pid file of the throwaway server");
    m_pid = pidFile.readAll().trimmed().toInt();
    if (m_pid <= 0 || ::kill(m_pid, SIGSTOP) != 0)
        throw std::runtime_error("cannot stop the throwaway server");
    // The signal takes effect asynchronously: wait until the kernel shows the process stopped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
    for (int i = 0; i < 200; ++i) {
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            stat.close();
            // pid (comm) state ...: the state follows the last ')'.
            if (line.mid(line.lastIndexOf(')') + 2, 1) == "T")
                return;
        }
        QThread::msleep(10);
    }
    resume();
    throw std::runtime_error("the throwaway server did not stop");
}

void PausedServer::resume()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
    m_pid = 0;
}

struct HeldSession::Process {
    QProcess process;
    QString connectionId;
};

HeldSession::HeldSession(const QString &sql) : m_process(new Process)
{
    QProcess &process = m_process->process;
    process.start(QStringLiteral("mariadb"),
                  {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + env("MYSQL_UNIX_PORT"),
                   QStringLiteral("-N"), QStringLiteral("-B"), QStringLiteral("--unbuffered")});
    if (!process.waitForStarted(10000))
        throw std::runtime_error("cannot start mariadb");
    // The marker line says the statements before it are done and the session now only waits; a
    // sleeping session does not notice its client go, so it is ended with KILL.
    process.write(
        (sql + QStringLiteral(";\nSELECT CONCAT('held ', CONNECTION_ID());\nSELECT SLEEP(600);\n")).toUtf8());
    QByteArray output;
    while (!output.contains('\n')) {
        if (!process.waitForReadyRead(10000)) {
            process.kill();
            process.waitForFinished();
            const std::string error = process.readAllStandardError().toStdString();
            delete m_process;
            throw std::runtime_error("the other session did not get its lock: " + error);
        }
        output += process.readAllStandardOutput();
    }
    m_process->connectionId = QString::fromLatin1(output).section(QLatin1Char(' '), 1).trimmed();
}

HeldSession::~HeldSession()
{
    try {
        query(QStringLiteral("KILL ") + m_process->connectionId);
    } catch (const std::exception &) {
        // The session is gone already.
    }
    m_process->process.kill();
    m_process->process.waitForFinished(10000);
    delete m_process;
}

QStringList logsHolding(const QByteArray &bytes, QString dataDir)
{
    if (dataDir.isEmpty())
        dataDir = env("FENKARD_TEST_SERVER_DIR") + QStringLiteral("/data");
    QStringList holding;
    const QDir dir(dataDir);
    // The server writes each event as it commits it, so the files show it at once; statements
    // stand in them as sent, whatever the event around them.
    for (const QString &name : dir.entryList({"binlog.[0-9]*", "*relay-bin.[0-9]*"}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the log " + file.fileName().toStdString());
        if (file.readAll().contains(bytes))
            holding << name;
    }
    return holding;
}

double secondsSince(const std::chrono::steady_clock::time_point &start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace testserver

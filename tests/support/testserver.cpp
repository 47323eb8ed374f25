/*
 * Gives tests a throwaway MariaDB server to query, restart, pause, lock and replicate, located
 * through environment variables that are read on each call. The SQL helpers and the server control
 * go through run(), which starts a program, feeds its standard input and turns a failure into a
 * std::runtime_error. available() has to pass before the rest is used, since it checks that the
 * socket is the throwaway server's and that the client library's defaults reach no other server.
 * PausedServer, HeldSession and Replica alter the server's state for their own lifetime, and their
 * destructors put it back.
 */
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

// Returns standard output only when the program started within 10 s, ended by itself within the
// next 60 s and exited with 0. Otherwise it throws, with the program's standard error in the text,
// so callers never see partial output.
QString run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        throw std::runtime_error("cannot start " + program.toStdString());
    process.write(input);
    // End of input is what lets a client that reads its statements from standard input finish;
    // without it the wait below would run into its limit.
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
    // The sizeof of the literal counts its terminating NUL, so the assertion guarantees that the
    // copy below ends the path properly.
    static_assert(sizeof MARIADB_UNIX_ADDR <= sizeof unixAddress.sun_path);
    std::copy_n(MARIADB_UNIX_ADDR, sizeof MARIADB_UNIX_ADDR, unixAddress.sun_path);
    if (answers(reinterpret_cast<const sockaddr *>(&unixAddress), sizeof unixAddress))
        return QStringLiteral("a server answers on the client library's built-in socket " MARIADB_UNIX_ADDR);

    sockaddr_in tcpAddress{};
    tcpAddress.sin_family = AF_INET;
    tcpAddress.sin_port = htons(MARIADB_PORT);
    tcpAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The throwaway server may itself have been given the built-in port; an answer there is then
    // expected and must not count as another server.
    if (env("FENKARD_TEST_SERVER_PORT") != QString::number(MARIADB_PORT) &&
        answers(reinterpret_cast<const sockaddr *>(&tcpAddress), sizeof tcpAddress))
        return QStringLiteral("a server answers on the client library's built-in port 127.0.0.1:%1")
            .arg(MARIADB_PORT);
    return {};
}

} // namespace

// QTest::qFail only records the failure and does not leave the calling test, so the result has to
// be checked as well. The environment is examined before any connection is tried.
bool available()
{
    const QString dir = env("FENKARD_TEST_SERVER_DIR");
    const QString socket = env("MYSQL_UNIX_PORT");
    if (dir.isEmpty() || socket.isEmpty()) {
        QTest::qFail("no throwaway server: run the tests through scripts/test", __FILE__, __LINE__);
        return false;
    }
    // The slash keeps a sibling directory from matching: with the directory /tmp/t1, the socket
    // /tmp/t10/mysqld.sock is refused.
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
    return queryAt(env("MYSQL_UNIX_PORT"), sql);
}

// The SQL goes in through standard input, so it may hold several statements and does not show in
// the process list. --no-defaults must stay the first option, or the client rejects it. -N leaves
// out the column names, which is why value() can take the first line as data.
QStringList queryAt(const QString &socket, const QString &sql)
{
    const QString output =
        run(QStringLiteral("mariadb"),
            {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + socket,
             QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("-N"), QStringLiteral("-B")},
            sql.toUtf8());
    // The output ends in a newline, so "a\nb\n" splits into "a", "b" and an empty string, and the
    // loop leaves two rows. Empty rows at the very end of a result are dropped with it.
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
    // Only a start takes the port and the extra options; other commands get just the directory.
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
    // An unreadable pid file gives 0, and kill() with 0 would signal the test's own process group,
    // so the number is checked before the signal is sent.
    if (m_pid <= 0 || ::kill(m_pid, SIGSTOP) != 0)
        throw std::runtime_error("cannot stop the throwaway server");
    // The signal takes effect asynchronously: wait until the kernel shows the process stopped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
    // 200 looks with 10 ms between them allow about two seconds.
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
    // No destructor runs for a constructor that throws, so the server has to be continued here or
    // it would stay stopped for later tests.
    resume();
    throw std::runtime_error("the throwaway server did not stop");
}

void PausedServer::resume()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
    // Clearing the pid makes a second call do nothing, so the destructor may follow an explicit
    // resume().
    m_pid = 0;
}

struct HeldSession::Process {
    QProcess process;
    QString connectionId;
};

HeldSession::HeldSession(const QString &sql, const QString &user, const QString &password)
    : m_process(new Process)
{
    QProcess &process = m_process->process;
    // --unbuffered makes the client flush after each query; otherwise the marker line could sit in
    // its buffer while SLEEP runs.
    QStringList arguments{QStringLiteral("--no-defaults"),
                          QStringLiteral("--socket=") + env("MYSQL_UNIX_PORT"), QStringLiteral("-N"),
                          QStringLiteral("-B"), QStringLiteral("--unbuffered")};
    if (!user.isEmpty()) {
        arguments << QStringLiteral("--user=") + user;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Passed in the environment, the password stays off the command line, where other
        // processes could read it.
        environment.insert(QStringLiteral("MYSQL_PWD"), password);
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral("mariadb"), arguments);
    if (!process.waitForStarted(10000))
        throw std::runtime_error("cannot start mariadb");
    // The marker line says the statements before it are done and the session now only waits; a
    // sleeping session does not notice its client go, so it is ended with KILL.
    process.write(
        (sql + QStringLiteral(";\nSELECT CONCAT('held ', CONNECTION_ID());\nSELECT SLEEP(600);\n")).toUtf8());
    // What the SQL itself prints comes first: the marker is the line that starts with "held ".
    QByteArray output;
    while (!output.startsWith("held ") && !output.contains("\nheld ")) {
        if (!process.waitForReadyRead(10000)) {
            // The destructor will not run after this throw, so the client is ended and the Process
            // freed here. Ending it first also makes its error output complete.
            process.kill();
            process.waitForFinished();
            const std::string error = process.readAllStandardError().toStdString();
            delete m_process;
            throw std::runtime_error("the other session did not get its lock: " + error);
        }
        output += process.readAllStandardOutput();
    }
    // The marker may arrive in pieces; reading on to the newline keeps the connection id from
    // being cut short.
    while (!output.endsWith('\n') && process.waitForReadyRead(10000))
        output += process.readAllStandardOutput();
    // For the output "7\nheld 42\n" the search finds index 1, mid(2) gives "held 42\n", and the
    // two sections below reduce that to "42".
    const QByteArray marker = output.mid(output.startsWith("held ") ? 0 : output.indexOf("\nheld ") + 1);
    m_process->connectionId =
        QString::fromLatin1(marker).section(QLatin1Char(' '), 1).section('\n', 0, 0).trimmed();
}

QString HeldSession::id() const
{
    return m_process->connectionId;
}

HeldSession::~HeldSession()
{
    // KILL comes from a separate administrator session, because this one is busy sleeping. An
    // exception must not leave a destructor, hence the catch.
    try {
        query(QStringLiteral("KILL ") + m_process->connectionId);
    } catch (const std::exception &) {
        // The session is gone already.
    }
    m_process->process.kill();
    m_process->process.waitForFinished(10000);
    delete m_process;
}

namespace {

// A port on the loopback interface that nothing listens on now.
unsigned int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in the address is 0, which asks the kernel to pick a free one; getsockname() then
    // tells which it chose.
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!bound)
        throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

const QString replicationLogin = QStringLiteral("'fenkard_repl'@'%1' IDENTIFIED BY 'Repl-Jelszo-5'");

} // namespace

Replica::Replica() : m_dir(env("FENKARD_TEST_SERVER_DIR") + QStringLiteral("/replica"))
{
    const QString control = env("FENKARD_TEST_SERVER_CTL");
    // What an earlier run that died left there goes first.
    try {
        run(control, {"stop", m_dir});
    } catch (const std::exception &) {
        run(control, {"kill", m_dir});
    }
    QDir(m_dir).removeRecursively();
    run(control, {"init", m_dir});
    // Both servers need different server ids, or the replica refuses the primary's events.
    run(control, {"start", m_dir, QString::number(freePort()), "--server-id=2", "--read-only=1",
                  "--relay-log=relay-bin"});
    try {
        // The replication's own login is kept out of the binary log: the replica starts from now.
        QString logins;
        for (const QString host : {"localhost", "127.0.0.1"})
            logins += "CREATE USER IF NOT EXISTS " + replicationLogin.arg(host) +
                      "; GRANT REPLICATION SLAVE ON *.* TO 'fenkard_repl'@'" + host + "';";
        // sql_log_bin counts for one session only, so it must travel in the same call as the
        // statements it covers.
        query("SET SESSION sql_log_bin = 0;" + logins);
        // The primary's current position becomes the replica's starting point, so earlier
        // transactions are not fetched.
        queryHere(
            "SET GLOBAL gtid_slave_pos = '" + value("SELECT @@gtid_binlog_pos") +
            "'; CHANGE MASTER TO MASTER_HOST = '127.0.0.1', MASTER_PORT = " +
            env("FENKARD_TEST_SERVER_PORT") +
            ", MASTER_USER = 'fenkard_repl', MASTER_PASSWORD = 'Repl-Jelszo-5', MASTER_USE_GTID = slave_pos; "
            "START SLAVE");
        catchUp();
    } catch (...) {
        // A throwing constructor gets no destructor call, so the started replica and its login are
        // removed here.
        stop();
        throw;
    }
}

Replica::~Replica()
{
    stop();
}

void Replica::stop() noexcept
{
    // If the orderly stop or the removal of the login fails, the replica is killed instead. The
    // inner catch is needed because an exception leaving a noexcept function ends the program.
    try {
        run(env("FENKARD_TEST_SERVER_CTL"), {"stop", m_dir});
        query("SET SESSION sql_log_bin = 0; DROP USER IF EXISTS 'fenkard_repl'@'localhost', "
              "'fenkard_repl'@'127.0.0.1'");
    } catch (const std::exception &) {
        try {
            run(env("FENKARD_TEST_SERVER_CTL"), {"kill", m_dir});
        } catch (const std::exception &) {
        }
    }
}

QString Replica::socket() const
{
    return m_dir + QStringLiteral("/mysqld.sock");
}

QString Replica::dataDir() const
{
    return m_dir + QStringLiteral("/data");
}

QStringList Replica::queryHere(const QString &sql) const
{
    return queryAt(socket(), sql);
}

bool Replica::following() const
{
    // The row reads "Slave_running", a tab, then ON or OFF; a missing row gives an empty string
    // and counts as not running.
    return queryAt(socket(), "SHOW GLOBAL STATUS LIKE 'Slave_running'").value(0).endsWith("ON");
}

void Replica::catchUp() const
{
    // Read once, so that what the primary logs during the wait does not move the goal.
    const QString position = value("SELECT @@gtid_binlog_pos");
    for (int i = 0; i < 300; ++i) {
        if (!following()) {
            QThread::msleep(100); // the threads start a moment after START SLAVE
            if (!following())
                throw std::runtime_error("the replica stopped following: " +
                                         queryHere("SHOW SLAVE STATUS").join(' ').toStdString());
        }
        // MASTER_GTID_WAIT gives 0 once the position is applied and -1 on timeout. 300 rounds of
        // up to 0.1 s make up the 30 s, with the clients' own run time on top.
        if (queryHere("SELECT MASTER_GTID_WAIT('" + position + "', 0.1)").value(0) == "0")
            return;
    }
    throw std::runtime_error("the replica did not catch up within 30 s");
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
    // The steady clock does not jump when the system time is set, so the measured wait stays true.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace testserver

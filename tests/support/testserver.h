#pragma once

#include "connectionprofile.h"

#include <QString>
#include <QStringList>

#include <chrono>

// The throwaway server that scripts/test starts; tests reach it through MYSQL_UNIX_PORT.
namespace testserver {

// Fails the calling test when the suite was not started by scripts/test.
bool available();

// The tool's own profile: with MYSQL_UNIX_PORT set it reaches the throwaway server as the
// operating-system user, whom the server knows by socket.
fenkard::ConnectionProfile profile();
fenkard::ConnectionProfile profileFor(const QString &user, const QString &password);

// Runs SQL with the command-line client as the server's administrator; rows as tab-separated
// lines. Throws std::runtime_error when the client fails.
QStringList query(const QString &sql);
QString value(const QString &sql);

// Whether the database fenkard exists on the server.
bool fenkardExists();

// Drives the server: "stop", "start" or "kill".
// A start may add server options (--skip-name-resolve); a test that uses them starts the server
// again without them before it ends.
void control(const QString &command, const QStringList &serverOptions = {});

// Stops the server process with SIGSTOP for its lifetime: it keeps its sockets but answers
// nothing, as on a hung disk. SIGCONT on every way out, or earlier with resume().
class PausedServer {
public:
    PausedServer();
    ~PausedServer() { resume(); }
    PausedServer(const PausedServer &) = delete;
    PausedServer &operator=(const PausedServer &) = delete;
    void resume();

private:
    int m_pid = 0;
};

// Another session of the administrator that runs the given SQL and then stays connected (holding
// whatever locks it took) until this object goes, which ends the session and frees them.
class HeldSession {
public:
    explicit HeldSession(const QString &sql);
    ~HeldSession();
    HeldSession(const HeldSession &) = delete;
    HeldSession &operator=(const HeldSession &) = delete;

private:
    struct Process;
    Process *m_process;
};

// The binary and relay logs of a server (the throwaway server's, or the one whose data directory
// is given) that hold these bytes.
QStringList logsHolding(const QByteArray &bytes, QString dataDir = {});

// Seconds since the given start, for checking that a wait ended within its limit.
double secondsSince(const std::chrono::steady_clock::time_point &start);

} // namespace testserver

#pragma once

#include "link/connectionprofile.h"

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
// The same, on the server at this socket.
QStringList queryAt(const QString &socket, const QString &sql);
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

// Another session of the administrator (or of the given login) that runs the given SQL and then
// stays connected (holding whatever locks it took) until this object goes, which ends the session
// and frees them.
class HeldSession {
public:
    explicit HeldSession(const QString &sql, const QString &user = {}, const QString &password = {});
    // The session's connection id, as the server's process list names it.
    QString id() const;
    ~HeldSession();
    HeldSession(const HeldSession &) = delete;
    HeldSession &operator=(const HeldSession &) = delete;

private:
    struct Process;
    Process *m_process;
};

// A second throwaway server that follows this one from its present state on, as a replica does
// (read-only, its own port, the primary's binary log applied from its relay log). It lives in the
// throwaway server's directory, whose cleanup stops it too should a test die; otherwise it stops
// when this object goes.
class Replica {
public:
    Replica();
    ~Replica();
    Replica(const Replica &) = delete;
    Replica &operator=(const Replica &) = delete;

    QString socket() const;
    QString dataDir() const;
    QStringList queryHere(const QString &sql) const;
    // Whether its replication threads run.
    bool following() const;
    // Waits until it has applied all the primary has logged so far; throws when it stopped
    // following or after 30 s.
    void catchUp() const;

private:
    void stop() noexcept;
    QString m_dir;
};

// The binary and relay logs of a server (the throwaway server's, or the one whose data directory
// is given) that hold these bytes.
QStringList logsHolding(const QByteArray &bytes, QString dataDir = {});

// Seconds since the given start, for checking that a wait ended within its limit.
double secondsSince(const std::chrono::steady_clock::time_point &start);

} // namespace testserver

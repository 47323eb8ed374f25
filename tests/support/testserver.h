#pragma once

#include "connectionprofile.h"

#include <QString>
#include <QStringList>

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
void control(const QString &command);

} // namespace testserver

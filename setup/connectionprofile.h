#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fenkard {

// How the tool reaches the local server. The defaults are the tool's fixed values; tests build
// other profiles (a socket path, an account, a missing library) to reach a throwaway server.
struct ConnectionProfile {
    std::string protocol = "mysql-4.1"; // the client protocol of server 4.1 and later
    std::string hostName;               // "": the local server, through its Unix socket
    unsigned int port = 3306;
    std::string database = "test"; // default database named in the login
    std::string catalog = "test";  // only remembered
    std::string user;              // "": the operating-system user (socket authentication)
    std::string password;          // "" and never NULL, or the library would read MYSQL_PWD
    // nullopt passes NULL, so MYSQL_UNIX_PORT can point the tool at another server's socket.
    std::optional<std::string> unixSocket;
    unsigned long clientFlags = 8; // CLIENT_CONNECT_WITH_DB alone: no multi-statements
    unsigned int connectTimeout = 0;

    // Remembered settings that change nothing on the wire: auto-commit stays the server's
    // default, no isolation statement is sent, the cursor never changes, no login dialog.
    bool autoCommit = true;
    bool readOnly = true;
    bool sqlHourGlass = false;
    bool loginPrompt = false;

    // Client libraries tried in this order on the first connect.
    std::vector<std::string> libraryNames = {"libmariadb.so.3", "libmysqlclient.so.21",
                                             "libmysqlclient.so.20", "libmysqlclient.so.18"};
};

} // namespace fenkard

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fenkard {

// The option files of the MariaDB client tools, read by the client library itself at connect:
// their [client], [client-server] and [client-mariadb] groups and the named one.
struct OptionFiles {
    std::string group;
    std::string file;      // "": the standard files; else this one alone (--defaults-file)
    std::string extraFile; // read as well, after the system-wide files (--defaults-extra-file)
};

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
    // The only authentication plugins the client library may answer (a comma-separated list): none
    // that sends the password in clear, for a server that asks for mysql_clear_password or dialog
    // (PAM) may be anyone listening at the socket or port. The links are not TLS-verified as a rule.
    std::string authPlugins = "mysql_native_password,client_ed25519";

    // nullopt reads no option file: the window's fixed login. With option files, an empty host,
    // user or database, port 0 and no socket leave the value to the files, and an empty password
    // takes the files' password (never MYSQL_PWD's).
    std::optional<OptionFiles> optionFiles;

    // No wait without an end, in seconds. A server that accepts but never answers (stopped, or
    // on a hung disk) gives up the login after connectTimeout and a statement after
    // readTimeout / writeTimeout. A statement behind another session's table lock ends after
    // lockWaitTimeout with the server's own message, which is why it is below readTimeout.
    unsigned int connectTimeout = 10;  // a local server answers a login in well under a second
    unsigned int readTimeout = 60;     // the slowest statement, a DROP on a busy disk, takes seconds
    unsigned int writeTimeout = 60;    // statements are a few hundred bytes
    unsigned int lockWaitTimeout = 20; // the server's default is a day

    // The session's sql_mode, whatever the server's global one: double quotes delimit strings
    // (no ANSI_QUOTES), a backslash escapes (no NO_BACKSLASH_ESCAPES), DATE stays a date (no
    // ORACLE), and no engine is swapped for MyISAM in silence (NO_ENGINE_SUBSTITUTION). Every
    // server from MySQL 4.1 to MariaDB 11 and MySQL 8 knows this one mode.
    std::string sqlMode = "NO_ENGINE_SUBSTITUTION";

    // The other session settings that change what the tool's statements return, fixed for the same
    // reason. A global sql_select_limit of 0 reaches new sessions and makes every SELECT return no
    // row, GET_LOCK's included; group_concat_max_len cuts a GROUP_CONCAT in silence (the data
    // check's list of tables, an account's ways to log in and the password policies are read that
    // way); and with sql_quote_show_create off, SHOW GRANTS and SHOW CREATE USER leave names
    // unquoted.
    unsigned long long sqlSelectLimit = 18446744073709551615ULL; // the largest value: no limit
    unsigned long groupConcatMaxLen = 16777216; // the server's default packet limit bounds it anyway
    bool sqlQuoteShowCreate = true;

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

#pragma once

#include "link/connectionprofile.h"
#include "link/programlogin.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The client library's handle (MYSQL); its header stays inside setup/.
struct st_mysql;
struct st_mysql_res;

namespace fenkard {

class ClientLibrary;

// Which server an open connection reached: its version text, and its socket, or its host and
// port. Socket and host stay empty when the client library cannot tell.
struct ServerEndpoint {
    std::string version;
    std::string unixSocket;
    std::string host;
    unsigned int port = 0;
};

// The tool's one connection to the server, opened with a ConnectionProfile. The client library is
// loaded on the first connect and tried again on the next connect after a failed load.
class TZConnection {
public:
    explicit TZConnection(ConnectionProfile profile = {});
    ~TZConnection();
    TZConnection(const TZConnection &) = delete;
    TZConnection &operator=(const TZConnection &) = delete;

    const ConnectionProfile &profile() const { return m_profile; }

    // Opens the connection; does nothing when it is open. Throws on any failure.
    void connect();
    bool connected() const { return m_handle != nullptr; }
    // Opens the connection when it is closed, and afresh when the server has closed it meanwhile
    // (an idle time-out, a restart); sends no statement. Throws as connect does.
    void refresh();
    // Closes without commit or rollback.
    void disconnect() noexcept;

    // Sends one statement text and discards any rows. When the server has dropped the
    // connection, the link counts as closed afterwards so the next connect starts afresh.
    void execute(const std::string &text);
    // Sends one statement and returns the first column of its first row: nullopt when it gives
    // no row or that value is NULL. Fails as execute does.
    std::optional<std::string> firstValue(const std::string &text);
    // Sends one statement and returns all its rows, each column nullopt when NULL. Fails as
    // execute does.
    std::vector<std::vector<std::optional<std::string>>> rows(const std::string &text);

    // The value escaped by the open connection, honouring its sql_mode; needs an open connection.
    std::string escape(std::string_view value);
    unsigned long serverVersion();
    bool serverIsMariaDB();
    ServerEndpoint endpoint();
    // The open link's socket, for asking the kernel who is at the other end; nullopt when the
    // library cannot tell.
    std::optional<int> socketDescriptor();
    // The login as the open connection made it, for the client programs that must make the same one.
    ProgramLogin programLogin();

private:
    // The TLS settings the open link was made with.
    ProgramLogin::Tls tlsSettings();

    // started: when the statement was sent, to tell a time-out from another lost link.
    [[noreturn]] void raiseStatementError(std::chrono::steady_clock::time_point started);
    // Sends one statement and returns its rows, all read (nullptr when it gives none); throws
    // on failure.
    st_mysql_res *send(const std::string &text);
    st_mysql *openHandle();
    void closeHandle(st_mysql *handle) noexcept;

    ConnectionProfile m_profile;
    std::unique_ptr<ClientLibrary> m_library;
    st_mysql *m_handle = nullptr;
};

} // namespace fenkard

/*
 * Opens one link to a MariaDB or MySQL server through a client library loaded at run time, runs
 * statements on it and reports what the link reached. connect() loads the library, and
 * openHandle() limits the login methods, logs in and sets the session before the handle is kept in
 * m_handle. Statements pass through send(), which needs an open link, while escaping and the
 * questions about the server open one themselves. Failures become EZSQLException, and one that
 * means a lost link also closes the handle, so the next connect() starts with a new one.
 */
#include "link/zconnection.h"

#include "link/clientlibrary.h"

#include "base/errors.h"
#include "base/wipe.h"
#include "link/optionfiles.h"

#include <errmsg.h>

#include <algorithm>
#include <stdexcept>

#include <string.h>

namespace fenkard {

namespace {

// Text of blanks alone comes back empty, which the callers test to put in a message of their own.
std::string trimmed(std::string_view text)
{
    const char *blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    // Both ends are kept: for "  ab\n" first is 2 and last is 3, so two characters are taken from
    // position 2.
    return std::string(text.substr(first, last - first + 1));
}

// These codes mean the handle is finished; after other errors, such as a rejected statement, it
// stays open for the next one.
bool connectionLost(unsigned int code)
{
    return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_SERVER_LOST_EXTENDED;
}

// A failed call raised as its kind. The library reports a read, write or login time-out as a lost
// link; only the time waited against the call's limit (in seconds, 0: none) tells them apart.
[[noreturn]] void raiseFailure(unsigned int code, const std::string &message,
                               std::chrono::steady_clock::time_point started, unsigned int limit,
                               LinkStage stage = LinkStage::Statement)
{
    // With a limit of 10, a link lost after 12 seconds is a time-out and one lost after 3 seconds
    // falls through to LinkLost.
    if (connectionLost(code) && limit > 0 &&
        std::chrono::steady_clock::now() - started >= std::chrono::seconds(limit))
        throw EZSQLException(message, code, stage, FailureKind::TimedOut);
    if (connectionLost(code))
        throw EZSQLException(message, code, stage, FailureKind::LinkLost);
    throw EZSQLException(message, code, stage);
}

} // namespace

TZConnection::TZConnection(ConnectionProfile profile) : m_profile(std::move(profile))
{
    wipe(profile.password); // a short one lives inside the string, and the move left it there
}

TZConnection::~TZConnection()
{
    // Goes first, since closing needs m_library, which is still alive while this body runs. Does
    // nothing when no link was opened.
    disconnect();
    wipe(m_profile.password);
}

// Needs a loaded library. It leaves m_handle alone, as openHandle() also calls it for handles not
// stored there yet; disconnect() resets the member itself.
void TZConnection::closeHandle(MYSQL *handle) noexcept
{
    // Connector/C keeps its own copy of the login password until the handle goes; the layout of
    // MYSQL is that of the header only for that library.
    if (m_library->fileName().starts_with("libmariadb") && handle->passwd)
        explicit_bzero(handle->passwd, strlen(handle->passwd));
    m_library->close(handle);
}

void TZConnection::connect()
{
    if (m_handle)
        return;
    // Once loaded, the library stays for later connects; disconnect() does not unload it.
    if (!m_library)
        m_library = std::make_unique<ClientLibrary>(m_profile.libraryNames);
    // Assigned only after login and session setup have both succeeded, so a throw leaves m_handle
    // null and connected() false.
    m_handle = openHandle();
}

MYSQL *TZConnection::openHandle()
{
    ClientLibrary &api = *m_library;
    MYSQL *handle = api.init(nullptr);
    if (!handle)
        throw EZSQLException("Can not connect to SQL server", 0, LinkStage::Login);

    // The library takes these options by address, hence the local copies. They must be set before
    // the connect to apply to it.
    unsigned int connectTimeout = m_profile.connectTimeout;
    unsigned int readTimeout = m_profile.readTimeout;
    unsigned int writeTimeout = m_profile.writeTimeout;
    api.options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    api.options(handle, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    api.options(handle, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
    // A peer that asks for another way (mysql_clear_password above all) gets no answer: the
    // password goes nowhere it was not meant for.
    const bool clearText = false;
    // Both options must be accepted. A library that refuses either one ends the login here, before
    // anything is sent to the server.
    if (api.options(handle, MARIADB_OPT_RESTRICTED_AUTH, m_profile.authPlugins.c_str()) != 0 ||
        api.options(handle, MYSQL_ENABLE_CLEARTEXT_PLUGIN, &clearText) != 0) {
        closeHandle(handle);
        throw EZSQLException("SQL Error: the client library " + api.fileName() +
                                 " cannot limit the login to " + m_profile.authPlugins,
                             0, LinkStage::Login);
    }

    // A null socket means the profile names none, which differs from an empty path.
    const char *socket = m_profile.unixSocket ? m_profile.unixSocket->c_str() : nullptr;
    const char *password = m_profile.password.c_str();
    // Declared outside the block below so that it lives through realConnect(), which reads the
    // generated file; leaving this function, by return or throw, removes that file.
    std::optional<OptionFileReading> optionFiles;
    if (m_profile.optionFiles) {
        optionFiles.emplace(api, handle, *m_profile.optionFiles);
        // A password in the profile wins over one from the option files. Null is passed only when
        // the profile has none and the handle's own password was set to "" beforehand.
        if (m_profile.password.empty() && optionFiles->passwordFromFiles())
            password = nullptr;
    }
    const auto started = std::chrono::steady_clock::now();
    if (!api.realConnect(handle, m_profile.hostName.c_str(), m_profile.user.c_str(), password,
                         m_profile.database.c_str(), m_profile.port, socket, m_profile.clientFlags)) {
        // Code and text are copied before the close, because both belong to the handle.
        const unsigned int code = api.errorNumber(handle);
        const std::string text = trimmed(api.errorText(handle));
        closeHandle(handle);
        if (text.empty())
            throw EZSQLException("Can not connect to SQL server", code, LinkStage::Login);
        // The library's own text names the way it started with, not the one the peer asked for.
        if (code == CR_PLUGIN_NOT_ALLOWED)
            throw EZSQLException("A kiszolgáló olyan belépési módot kért, amely a jelszót titkosítatlanul "
                                 "küldené el (például mysql_clear_password): a program nem lépett be, és a "
                                 "jelszót nem küldte el",
                                 code, LinkStage::Login);
        raiseFailure(code, "SQL Error: " + text, started, m_profile.connectTimeout, LinkStage::Login);
    }

    // Ends a login that connected but could not be set up. The handle is not in m_handle yet, so
    // it must be closed here or it would leak. raiseFailure() never returns, so the code after a
    // call to fail() runs only on success.
    const auto fail = [this, &api, handle, started] {
        const unsigned int code = api.errorNumber(handle);
        const std::string text = trimmed(api.errorText(handle));
        closeHandle(handle);
        // The clock started before the connect, so the limit covers both phases: with 10 seconds
        // to connect and 30 to read, a loss counts as a time-out from 40 seconds on.
        raiseFailure(code, "SQL Error: " + (text.empty() ? "unknown error" : text), started,
                     m_profile.connectTimeout + m_profile.readTimeout, LinkStage::Login);
    };
    // The tool's texts are UTF-8; fall back to utf8 on servers without utf8mb4.
    if (api.setCharacterSet(handle, "utf8mb4") != 0 && api.setCharacterSet(handle, "utf8") != 0)
        fail();
    // The statements must mean what they say whatever the server's global settings.
    const std::string session =
        "SET SESSION sql_mode = '" + m_profile.sqlMode +
        "', SESSION lock_wait_timeout = " + std::to_string(m_profile.lockWaitTimeout) +
        ", SESSION sql_select_limit = " + std::to_string(m_profile.sqlSelectLimit) +
        ", SESSION group_concat_max_len = " + std::to_string(m_profile.groupConcatMaxLen) +
        ", SESSION sql_quote_show_create = " + (m_profile.sqlQuoteShowCreate ? "1" : "0");
    // A server that refuses one of these settings fails the login, so no statement runs in a
    // session set up differently.
    if (api.realQuery(handle, session.data(), session.size()) != 0)
        fail();
    return handle;
}

void TZConnection::refresh()
{
    // A handle whose link the server closed never works again: a ping tells, sending nothing of
    // a command, and the handle goes.
    if (m_handle && m_library->ping(m_handle) != 0)
        disconnect();
    // Returns at once when the ping succeeded, and opens a new handle when there was none or it
    // was just dropped.
    connect();
}

void TZConnection::disconnect() noexcept
{
    if (m_handle) {
        // The pointer is cleared after the close, so a second call, such as the destructor's, does
        // nothing.
        closeHandle(m_handle);
        m_handle = nullptr;
    }
}

// The caller owns the returned rows and must free them. No reconnect happens here: a closed link
// throws, so connect() or refresh() has to come first.
MYSQL_RES *TZConnection::send(const std::string &text)
{
    if (!m_handle)
        throw EZSQLException("Can not connect to SQL server", 0);
    ClientLibrary &api = *m_library;
    const auto started = std::chrono::steady_clock::now();
    if (api.realQuery(m_handle, text.data(), text.size()) != 0)
        raiseStatementError(started);
    // Rows are read at once, or the next statement is out of sync.
    MYSQL_RES *rows = api.storeResult(m_handle);
    // A null result has two meanings: the statement gives no rows, or reading them failed. Only
    // the error number tells them apart.
    if (!rows && api.errorNumber(m_handle) != 0)
        raiseStatementError(started);
    return rows;
}

void TZConnection::execute(const std::string &text)
{
    if (MYSQL_RES *rows = send(text))
        m_library->freeResult(rows);
    static_cast<void>(m_library->affectedRows(m_handle));
}

std::optional<std::string> TZConnection::firstValue(const std::string &text)
{
    MYSQL_RES *rows = send(text);
    if (!rows)
        return std::nullopt; // a statement without a result set
    ClientLibrary &api = *m_library;
    // Frees the rows on each way out below, also when building the string throws.
    const std::unique_ptr<MYSQL_RES, decltype(api.freeResult)> result(rows, api.freeResult);
    if (api.numFields(rows) == 0)
        return std::nullopt;
    const MYSQL_ROW row = api.fetchRow(rows);
    if (!row || !row[0])
        return std::nullopt;
    // The length keeps zero bytes inside a value; without it the copy stops at the first one.
    const unsigned long *lengths = api.fetchLengths(rows);
    return lengths ? std::string(row[0], lengths[0]) : std::string(row[0]);
}

std::vector<std::vector<std::optional<std::string>>> TZConnection::rows(const std::string &text)
{
    std::vector<std::vector<std::optional<std::string>>> result;
    MYSQL_RES *rows = send(text);
    if (!rows)
        return result;
    ClientLibrary &api = *m_library;
    const std::unique_ptr<MYSQL_RES, decltype(api.freeResult)> owned(rows, api.freeResult);
    const unsigned int columns = api.numFields(rows);
    while (const MYSQL_ROW row = api.fetchRow(rows)) {
        // Fetched anew after each row, because the lengths describe only the row fetched last.
        const unsigned long *lengths = api.fetchLengths(rows);
        std::vector<std::optional<std::string>> &values = result.emplace_back();
        for (unsigned int i = 0; i < columns; ++i) {
            // NULL becomes nullopt, while an empty value becomes an empty string, so the two stay
            // distinct.
            if (!row[i])
                values.emplace_back();
            else
                values.emplace_back(lengths ? std::string(row[i], lengths[i]) : std::string(row[i]));
        }
    }
    return result;
}

void TZConnection::raiseStatementError(std::chrono::steady_clock::time_point started)
{
    // Code and text must be taken before disconnect() below, which frees the handle holding them
    // and sets m_handle to null.
    const unsigned int code = m_library->errorNumber(m_handle);
    std::string text = trimmed(m_library->errorText(m_handle));
    if (text.empty())
        text = "unknown error";
    // The library never recovers a dropped connection on the same handle.
    if (connectionLost(code))
        disconnect();
    // The shorter limit decides: with 30 seconds to read and 10 to write, a loss after 12 seconds
    // counts as a time-out.
    raiseFailure(code, "SQL Error: " + text, started,
                 std::min(m_profile.readTimeout, m_profile.writeTimeout));
}

std::string TZConnection::escape(std::string_view value)
{
    // Escaping depends on the link's character set and sql_mode, so a handle must exist first.
    connect();
    // Room for the worst case, two bytes for each one plus the closing zero: "O'Brien" has 7
    // bytes, gets 15, and is cut to the 8 that were written.
    std::string escaped(value.size() * 2 + 1, '\0');
    const unsigned long length =
        m_library->realEscapeString(m_handle, escaped.data(), value.data(), value.size());
    // Checked before the resize, which would otherwise be asked for an impossible size.
    if (length == static_cast<unsigned long>(-1))
        throw std::runtime_error(
            "A kliens könyvtár nem tudja a szöveget ehhez a kapcsolathoz illő alakra hozni (escape)");
    escaped.resize(length);
    return escaped;
}

unsigned long TZConnection::serverVersion()
{
    connect();
    return m_library->serverVersion(m_handle);
}

ServerEndpoint TZConnection::endpoint()
{
    connect();
    ServerEndpoint result;
    if (const char *info = m_library->serverInfo(m_handle))
        result.version = info;
    // The loaded library may lack this function; then only the version is filled in, and
    // programLogin() turns to the profile.
    if (const auto get = m_library->connectionInfo) {
        const char *socket = nullptr;
        const char *host = nullptr;
        unsigned int port = 0;
        if (get(m_handle, MARIADB_CONNECTION_UNIX_SOCKET, &socket) == 0 && socket)
            result.unixSocket = socket;
        if (get(m_handle, MARIADB_CONNECTION_HOST, &host) == 0 && host)
            result.host = host;
        if (get(m_handle, MARIADB_CONNECTION_PORT, &port) == 0)
            result.port = port;
    }
    return result;
}

std::optional<int> TZConnection::socketDescriptor()
{
    connect();
    // Starts at -1, so a call that reports success without setting it still gives nullopt. The
    // descriptor stays the library's: the caller must not close it, nor use it after disconnect().
    my_socket fd = -1;
    if (const auto get = m_library->connectionInfo;
        get && get(m_handle, MARIADB_CONNECTION_SOCKET, &fd) == 0 && fd >= 0)
        return int(fd);
    return std::nullopt;
}

ProgramLogin TZConnection::programLogin()
{
    // Also opens the link when needed, which the direct uses of m_handle below and in
    // tlsSettings() rely on.
    const ServerEndpoint server = endpoint();
    ProgramLogin login;
    login.unixSocket = server.unixSocket;
    login.host = server.host;
    login.port = server.port;
    if (server.unixSocket.empty() && server.host.empty()) {
        // A library that cannot tell: what the profile asked for.
        login.unixSocket = m_profile.unixSocket.value_or("");
        login.host = m_profile.hostName;
        login.port = m_profile.port;
    }
    const char *user = nullptr;
    if (m_library->connectionInfo &&
        m_library->connectionInfo(m_handle, MARIADB_CONNECTION_USER, &user) == 0 && user)
        login.user = user;
    else
        login.user = m_profile.user;
    // Connector/C keeps the password it logged in with, the one from an option file included; the
    // layout of MYSQL is that of the header only for that library.
    if (m_library->fileName().starts_with("libmariadb") && m_handle->passwd)
        login.password = m_handle->passwd;
    else
        login.password = m_profile.password;
    login.tls = tlsSettings();
    login.lockWaitTimeout = m_profile.lockWaitTimeout;
    return login;
}

ProgramLogin::Tls TZConnection::tlsSettings()
{
    ProgramLogin::Tls tls;
    // The library names a cipher only for an encrypted link, so a null name means plain text.
    // Without this function the link counts as not encrypted.
    tls.used = m_library->tlsCipher && m_library->tlsCipher(m_handle) != nullptr;
    if (!m_library->getOption)
        return tls;
    // A refused option and an unset one both give "", which ProgramLogin::Tls defines as not set.
    const auto text = [this](mysql_option option) {
        const char *value = nullptr;
        return m_library->getOption(m_handle, option, &value) == 0 && value ? std::string(value)
                                                                            : std::string();
    };
    tls.ca = text(MYSQL_OPT_SSL_CA);
    tls.caPath = text(MYSQL_OPT_SSL_CAPATH);
    tls.certificate = text(MYSQL_OPT_SSL_CERT);
    tls.key = text(MYSQL_OPT_SSL_KEY);
    tls.cipher = text(MYSQL_OPT_SSL_CIPHER);
    tls.crl = text(MYSQL_OPT_SSL_CRL);
    tls.crlPath = text(MYSQL_OPT_SSL_CRLPATH);
    tls.versions = text(MARIADB_OPT_TLS_VERSION);
    my_bool verify = 0;
    // True only when the library answers and the flag is on; a failed query leaves it false.
    tls.verifyServerCertificate =
        m_library->getOption(m_handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify) == 0 && verify;
    return tls;
}

bool TZConnection::serverIsMariaDB()
{
    connect();
    const char *info = m_library->serverInfo(m_handle);
    // Judged by the version text alone; a server whose text is missing counts as not MariaDB.
    return info && std::string_view(info).find("MariaDB") != std::string_view::npos;
}

} // namespace fenkard

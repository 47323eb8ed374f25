#pragma once

#include "link/programlogin.h"
#include "link/statementbatch.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenkard {

// One row of a result: each column as the server sends it, nullopt for NULL.
using ResultRow = std::vector<std::optional<std::string>>;

// What a command needs from the server link; tests may wrap it to fail at a chosen statement.
class BatchRunner {
public:
    virtual ~BatchRunner() = default;

    // Sends one batch as one statement, connecting first when needed; throws on failure.
    virtual void runBatch(const StatementBatch &batch) = 0;

    // Whether the link is open now; nothing is sent.
    virtual bool connected() = 0;

    // Called at the start of each command, before its first statement: opens the link when it is
    // closed, and opens it afresh when the server has closed it meanwhile (an idle time-out, a
    // restart). Nothing of the command has been sent yet, so this is safe.
    virtual void refreshLink() = 0;

    // Sends one read-only statement and returns the first column of its first row: nullopt when
    // it gives no row or that value is NULL. Connects first when needed; throws on failure.
    virtual std::optional<std::string> firstValue(const std::string &sql) = 0;

    // As firstValue, but every row with every column: for SHOW statements and lists of names,
    // which no separator can join safely.
    virtual std::vector<ResultRow> rows(const std::string &sql) = 0;

    // The first column of every row a read-only statement gives, in order (a NULL as ""), such as
    // the lines of SHOW GRANTS. Connects first when needed; throws on failure.
    std::vector<std::string> firstColumn(const std::string &sql)
    {
        std::vector<std::string> values;
        for (const ResultRow &row : rows(sql))
            values.push_back(row.empty() ? std::string() : row.front().value_or(""));
        return values;
    }

    // As firstValue, on a link of its own that logs in to the same server as another account,
    // with the same profile otherwise; that link is closed again before this returns.
    virtual std::optional<std::string> firstValueAs(const std::string &user, const std::string &password,
                                                    const std::string &sql) = 0;

    // Whether the open link reached the server over TCP; false through a socket or when the client
    // library cannot tell.
    virtual bool linkOverTcp() = 0;

    // As firstValueAs, logging in as user@localhost through the given Unix socket of this machine.
    virtual std::optional<std::string> firstValueAsThroughSocket(const std::string &socket,
                                                                 const std::string &user,
                                                                 const std::string &password,
                                                                 const std::string &sql) = 0;

    // A quoted string literal of the value, escaped by the open connection (connects if needed).
    virtual std::string quotedLiteral(std::string_view value) = 0;

    // The server's version as major * 10000 + minor * 100 + patch, and whether it is MariaDB.
    virtual unsigned long serverVersion() = 0;
    virtual bool serverIsMariaDB() = 0;

    // How mariadb-dump and mariadb log in to reach the same server as the same account (connects
    // first when needed).
    virtual ProgramLogin programLogin() = 0;
};

// Passes everything to another runner: a wrapper derives from it and overrides only what it
// changes.
class ForwardingRunner : public BatchRunner {
public:
    explicit ForwardingRunner(BatchRunner &real) : m_real(real) {}

    void runBatch(const StatementBatch &batch) override { m_real.runBatch(batch); }
    bool connected() override { return m_real.connected(); }
    void refreshLink() override { m_real.refreshLink(); }
    std::optional<std::string> firstValue(const std::string &sql) override { return m_real.firstValue(sql); }
    std::vector<ResultRow> rows(const std::string &sql) override { return m_real.rows(sql); }
    std::optional<std::string> firstValueAs(const std::string &user, const std::string &password,
                                            const std::string &sql) override
    {
        return m_real.firstValueAs(user, password, sql);
    }
    bool linkOverTcp() override { return m_real.linkOverTcp(); }
    std::optional<std::string> firstValueAsThroughSocket(const std::string &socket, const std::string &user,
                                                         const std::string &password,
                                                         const std::string &sql) override
    {
        return m_real.firstValueAsThroughSocket(socket, user, password, sql);
    }
    std::string quotedLiteral(std::string_view value) override { return m_real.quotedLiteral(value); }
    unsigned long serverVersion() override { return m_real.serverVersion(); }
    bool serverIsMariaDB() override { return m_real.serverIsMariaDB(); }
    ProgramLogin programLogin() override { return m_real.programLogin(); }

protected:
    BatchRunner &real() { return m_real; }

private:
    BatchRunner &m_real;
};

} // namespace fenkard

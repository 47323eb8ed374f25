/*
 * Puts the tool's SQL on one borrowed connection, behind the BatchRunner interface. A batch is
 * copied into m_sql and sent as one text, while firstValue and rows pass their own string straight
 * to the connection and leave m_sql alone. The calls that take a user and password open a separate
 * link from a copy of the connection's profile, so the shared session keeps its own login.
 */
#pragma once

#include "link/batchrunner.h"
#include "link/statementbatch.h"
#include "link/zconnection.h"

namespace fenkard {

// The shared query: every statement of the tool goes through it, one batch at a time.
class TZQuery : public BatchRunner {
public:
    explicit TZQuery(TZConnection &connection) : m_connection(connection) {}
    TZQuery(const TZQuery &) = delete;
    TZQuery &operator=(const TZQuery &) = delete;

    // The statement lines last appended; sent as one text.
    const StatementBatch &sql() const { return m_sql; }

    void runBatch(const StatementBatch &batch) override;
    bool connected() override { return m_connection.connected(); }
    void refreshLink() override { m_connection.refresh(); }
    std::optional<std::string> firstValue(const std::string &sql) override;
    std::vector<ResultRow> rows(const std::string &sql) override;
    std::optional<std::string> firstValueAs(const std::string &user, const std::string &password,
                                            const std::string &sql) override;
    bool linkOverTcp() override;
    std::optional<std::string> firstValueAsThroughSocket(const std::string &socket, const std::string &user,
                                                         const std::string &password,
                                                         const std::string &sql) override;
    std::string quotedLiteral(std::string_view value) override;
    unsigned long serverVersion() override { return m_connection.serverVersion(); }
    bool serverIsMariaDB() override { return m_connection.serverIsMariaDB(); }
    ProgramLogin programLogin() override { return m_connection.programLogin(); }

private:
    // Borrowed, not owned: the connection must outlive this object.
    TZConnection &m_connection;
    // Refilled by each runBatch, and wiped after one that holds a secret.
    StatementBatch m_sql;
};

} // namespace fenkard

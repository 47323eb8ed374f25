#include "link/zquery.h"

#include "base/errors.h"
#include "base/scopeexit.h"
#include "link/peercheck.h"

namespace fenkard {

void TZQuery::runBatch(const StatementBatch &batch)
{
    // The query is never opened as a result set, so closing it holds nothing to discard.
    m_sql.clear();
    for (const std::string &line : batch.lines())
        m_sql.append(line);
    m_sql.setHoldsSecret(batch.holdsSecret());
    std::string text = m_sql.text();
    // A secret is kept no longer than its statement takes, whether the server took it or not.
    const ScopeExit forget([this, &text] {
        if (m_sql.holdsSecret()) {
            m_sql.wipe();
            wipe(text);
        }
    });
    try {
        if (!m_connection.connected())
            m_connection.connect();
        m_connection.execute(text);
    } catch (const std::exception &error) {
        // Named by the step the batch is, so that whoever reports it can say where it stopped.
        if (batch.step().empty())
            throw;
        rethrowInStep(error, batch.step());
    }
}

std::optional<std::string> TZQuery::firstValue(const std::string &sql)
{
    m_connection.connect();
    return m_connection.firstValue(sql);
}

std::vector<ResultRow> TZQuery::rows(const std::string &sql)
{
    m_connection.connect();
    return m_connection.rows(sql);
}

namespace {

std::optional<std::string> firstValueOnOwnLink(ConnectionProfile profile, const std::string &user,
                                               const std::string &password, const std::string &sql)
{
    profile.user = user;
    profile.password = password;
    WipeOnExit forget(profile.password);
    TZConnection other(profile);
    other.connect();
    return other.firstValue(sql);
}

} // namespace

std::optional<std::string> TZQuery::firstValueAs(const std::string &user, const std::string &password,
                                                 const std::string &sql)
{
    return firstValueOnOwnLink(m_connection.profile(), user, password, sql);
}

bool TZQuery::linkOverTcp()
{
    const ServerEndpoint server = m_connection.endpoint();
    return server.unixSocket.empty() && !server.host.empty() && server.host != "localhost";
}

std::optional<std::string> TZQuery::firstValueAsThroughSocket(const std::string &socket,
                                                              const std::string &user,
                                                              const std::string &password,
                                                              const std::string &sql)
{
    // The socket is the one the server names, but anybody may listen at that path: the password
    // goes there only when the process listening is of the same user as the one that serves the
    // port this link reached, both asked of the kernel without a word sent.
    const std::optional<int> link = m_connection.socketDescriptor();
    const std::optional<uid_t> server = link ? tcpListenerOwner(*link) : std::nullopt;
    const std::optional<uid_t> listener = unixListenerOwner(socket);
    if (!server || !listener || *server != *listener)
        raise(FailureKind::UntrustedPeer,
              !server ? "a kiszolgáló portját figyelő folyamat nem ezen a gépen van, vagy nem állapítható meg"
              : !listener
                  ? "a socketen (" + socket + ") nem figyel semmi, vagy nem állapítható meg, ki figyel rajta"
                  : "a socketen (" + socket + ") a " + std::to_string(*listener) +
                        " azonosítójú felhasználó folyamata figyel, a kiszolgáló portján a " +
                        std::to_string(*server) + " azonosítójúé: ez nem a kiszolgáló socketje");
    ConnectionProfile profile = m_connection.profile();
    profile.hostName = "localhost";
    profile.unixSocket = socket;
    return firstValueOnOwnLink(std::move(profile), user, password, sql);
}

std::string TZQuery::quotedLiteral(std::string_view value)
{
    return "'" + m_connection.escape(value) + "'";
}

} // namespace fenkard

/*
 * Gives the commands their shared ground: the terminal, the connection to the server, and the
 * wording of failures and refusals. An AdminSession asks for the password if needed, connects, and
 * then describes the server it reached; a LoginSession does the same without a default database
 * and prints that server. The Invocation is the shared state, holding the terminal once opened and
 * the password once typed, so that a later session need not ask again.
 */
#include "session.h"

#include "base/failurehint.h"

#include <exception>
#include <iostream>

namespace fenkard::cli {

// The flag is set before the attempt, so a failed open is not repeated and later callers get
// nullptr again.
Terminal *Invocation::terminal()
{
    if (!m_terminalTried) {
        m_terminalTried = true;
        m_terminal = Terminal::open();
    }
    return m_terminal.get();
}

int fail(const std::string &command, const std::string &message)
{
    std::cerr << program << ": " << command << ": " << message << std::endl;
    // Called while a failure is being handled, the hint for it follows, as the window shows it
    // below its message.
    if (const std::exception_ptr current = std::current_exception()) {
        // Rethrowing is the way to get at the caught object, as failureHint needs the exception
        // and not just its message. One not derived from std::exception gets no hint and goes no
        // further.
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &error) {
            if (const FailureHint hint = failureHint(error); !hint.empty())
                std::cerr << hint.text << std::endl;
        } catch (...) {
        }
    }
    return failure;
}

int usage(const std::string &problem)
{
    std::cerr << program << ": " << problem << "\n"
              << "Használat: " << program << " [KAPCSOLÓK] PARANCS [ARGUMENTUM]\n"
              << "Részletek: " << program << " --help\n";
    return usageError;
}

namespace {

std::unique_ptr<TZConnection> openAdminConnection(Invocation &invocation, ConnectionProfile profile)
{
    if (invocation.askAdminPassword) {
        Terminal *terminal = invocation.terminal();
        if (!terminal)
            throw std::runtime_error(
                "a -p kapcsoló jelszót kér, de nincs terminál, ahol meg lehetne kérdezni");
        std::optional<std::string> password = terminal->askSecret("A kiszolgáló jelszava: ");
        if (!password)
            throw std::runtime_error("nincs jelszó: a bevitel véget ért");
        // The typed password goes to the invocation for later sessions and to this profile, a copy
        // made before the question. Clearing the flag prevents a second question, and the local
        // string is wiped once both have it.
        invocation.profile.password = *password;
        invocation.askAdminPassword = false;
        profile.password = *password;
        wipe(*password);
    }
    auto connection = std::make_unique<TZConnection>(std::move(profile));
    connection->connect();
    return connection;
}

} // namespace

// The members are initialised in the order the class declares them, so m_connection must stay
// first: the other two use it. On destruction the query goes before the connection.
AdminSession::AdminSession(Invocation &invocation, ConnectionProfile profile)
    : m_connection(openAdminConnection(invocation, std::move(profile))),
      m_server(serverDescription(m_connection->endpoint())), m_query(*m_connection)
{
}

std::string AdminSession::serverLine() const
{
    return "Kiszolgáló: " + m_server;
}

void AdminSession::printServer() const
{
    std::cout << serverLine() << std::endl;
}

namespace {

// Works on its own copy, so the invocation's profile keeps its database.
ConnectionProfile withoutDatabase(ConnectionProfile profile)
{
    profile.database.clear();
    profile.catalog.clear();
    return profile;
}

} // namespace

LoginSession::LoginSession(Invocation &invocation)
    : AdminSession(invocation, withoutDatabase(invocation.profile))
{
    if (!invocation.json) // JSON is one object alone
        printServer();
}

// A socket takes precedence over a host: version "X" with host "h" and port 3306 gives "X, gép: h,
// port: 3306", but with a socket only that is named.
std::string serverDescription(const ServerEndpoint &server)
{
    std::string text = server.version.empty() ? "ismeretlen változat" : server.version;
    if (!server.unixSocket.empty())
        text += ", socket: " + server.unixSocket;
    else if (!server.host.empty())
        text += ", gép: " + server.host + ", port: " + std::to_string(server.port);
    return text;
}

std::string refusal(Invocation &invocation, const std::string &what)
{
    // A terminal means the question was shown and not answered with a yes; without one, the
    // question's text is repeated here, since nobody has seen it.
    if (invocation.terminal()) // the user has just read the question
        return "megszakítva, nem történt változás";
    return what + " Megerősítést nem lehet kérni, mert nincs terminál "
                  "(a --force kapcsolóval kérdés nélkül fut).";
}

// An absent answer, an empty line and other spellings such as "IGEN" all count as no.
bool saidYes(const std::optional<std::string> &answer)
{
    return answer && (*answer == "i" || *answer == "I" || *answer == "igen" || *answer == "Igen");
}

} // namespace fenkard::cli

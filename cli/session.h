#pragma once

#include "base/wipe.h"
#include "link/connectionprofile.h"
#include "link/zconnection.h"
#include "link/zquery.h"
#include "terminal.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fenkard::cli {

inline constexpr const char *program = "fenkard-setup-cli";

enum ExitStatus { success = 0, failure = 1, usageError = 2 };

// One run of the program as the command line asked for it.
struct Invocation {
    Invocation() = default;
    ~Invocation() { wipe(profile.password); } // the administrator's password, when one was typed
    Invocation(const Invocation &) = delete;
    Invocation &operator=(const Invocation &) = delete;

    std::string command;
    std::vector<std::string> arguments; // those after the command's name
    ConnectionProfile profile;          // the administrator's login, option files included
    bool askAdminPassword = false;      // -p: asked on the terminal before the first connect
    bool force = false;
    bool json = false;
    bool noBackup = false;                       // --no-backup: no copy before a loss
    bool passwordInLog = false;                  // --password-in-log: the password may stay in a server log
    bool dropAccount = false;                    // --account: drop takes the service account too
    std::optional<std::size_t> keepCopies;       // prune --keep N
    std::optional<unsigned> copiesOlderThanDays; // prune --older-than DAYS

    // The user's terminal, opened on first use; nullptr when there is none.
    Terminal *terminal();

private:
    std::unique_ptr<Terminal> m_terminal;
    bool m_terminalTried = false;
};

// Writes "fenkard-setup-cli: COMMAND: MESSAGE" to stderr and returns the failure status. Called
// from a catch block, it writes below that the hint for the failure caught, when there is one.
int fail(const std::string &command, const std::string &message);

// Writes the problem and the short usage to stderr and returns the usage-error status.
int usage(const std::string &problem);

// The server a connection reached, in words: its version, and its socket or host and port.
std::string serverDescription(const ServerEndpoint &server);

// The administrator's login, opened with the given profile (the invocation's one, or a variant of
// it) after asking its password on the terminal when -p asked for that; the server it reached, in
// words; and the shared query on it. Throws on failure.
class AdminSession {
public:
    AdminSession(Invocation &invocation, ConnectionProfile profile);

    TZConnection &connection() { return *m_connection; }
    TZQuery &query() { return m_query; }
    const std::string &server() const { return m_server; }
    // The first line of a command's output: the server it acts on.
    std::string serverLine() const;
    void printServer() const;

private:
    std::unique_ptr<TZConnection> m_connection;
    std::string m_server;
    TZQuery m_query;
};

// The session of the commands that change logins: the administrator's login without a default
// database, as test may be missing (grant-login creates it). Opening it prints the server as the
// first line of the output (not for --json).
class LoginSession : public AdminSession {
public:
    explicit LoginSession(Invocation &invocation);
};

// Why a command that needed a yes did nothing.
std::string refusal(Invocation &invocation, const std::string &what);

// Whether a [i/N] question's answer is a yes: i or igen.
bool saidYes(const std::optional<std::string> &answer);

} // namespace fenkard::cli

#pragma once

#include "base/errors.h"
#include "link/batchrunner.h"
#include "schema/statements.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fenkard {

// A server's text with every trace of what was sent for the password masked: a syntax error's
// quoted fragment as a whole, and the secret wherever it stands.
std::string withoutSecret(std::string text, const std::string &sent);

// The service account's part of create: what goes to the server for the password, and the
// statements that carry it. On MariaDB that is the password's hash, unless a password-validation
// plugin is active: such a plugin can check only the password itself, so then the escaped literal
// goes, inside the one statement the binary log keeps with the hash (see AccountStatements). Every
// copy is wiped when this object goes, however the command ends.
class ServiceAccountStep {
public:
    ServiceAccountStep(BatchRunner &runner, const std::string &password);
    ~ServiceAccountStep();
    ServiceAccountStep(const ServiceAccountStep &) = delete;
    ServiceAccountStep &operator=(const ServiceAccountStep &) = delete;

    // The account's statements, in the order they are sent.
    const std::vector<StatementBatch> &accountBatches() const { return m_account; }

    // The active password-validation plugins, comma-separated; empty when none is.
    const std::string &passwordPolicies() const { return m_policies; }

    // Gives the account its rights and password, before anything is copied or dropped. A failure
    // leaves with the secret masked, a password the server's policy refused is reported with the
    // policy's settings, and an account made here goes again.
    void runAccount(BatchRunner &runner);
    bool done() const { return m_done; }

    // Runs the action, rethrowing its failure, of the same kind, with the secret masked.
    template <typename Action> void hidingSecret(Action &&action) const
    {
        try {
            action();
        } catch (const std::exception &error) {
            rethrowReworded(error, withoutSecret(error.what(), m_sent));
        }
    }

    // Wipes every copy of the secret now; the account batches are empty afterwards.
    void wipeAll() noexcept;

private:
    std::string m_sent; // the hash or the literal: masked in every error text
    std::string m_throwaway;
    std::string m_policies;
    std::vector<StatementBatch> m_account;
    std::optional<StatementBatch> m_undo;
    bool m_done = false;
};

// Where the service account's password itself would stay on the server if create ran now: the
// Hungarian sentence naming the logs that would keep it, "" when none would (its hash goes, or no
// such log is on). Where it would go as itself, this session's statements are first kept out of
// performance_schema's statement history, if the login may.
std::string passwordInLogText(BatchRunner &runner);

// The Hungarian report of a password the server's validation plugins refused, naming their
// settings as the server holds them.
std::string passwordPolicyRefusal(BatchRunner &runner, const std::string &policies);

// Whether create would change the password the service account logs in with now: read from the
// account's definition and compared with the password's hash here, so that the password goes
// nowhere for it.
enum class PasswordStanding {
    NoAccount, // create makes the account
    Same,      // the account's password already
    Different, // create replaces the account's password: the application's login breaks
    Unknown,   // the account logs in another way, which cannot be compared here
};
PasswordStanding servicePasswordStanding(BatchRunner &runner, const std::string &password);

// What the question says before create replaces the service account's password.
std::string passwordChangeText(PasswordStanding standing);

// A create is done only when the application can use it: the service account logs in as the
// application does, as 'fenkard'@'localhost' through the server's socket, and sees create's tables.
// When the command reached the server over TCP, the login goes through the server's own socket
// (@@socket) if it is on this machine and leads to the same server. A locked account is reported,
// never unlocked. Returns a warning when the login cannot be checked from here; throws when it
// fails.
std::optional<std::string> checkServiceLogin(BatchRunner &runner, const std::string &password);

} // namespace fenkard

#pragma once

#include "batchrunner.h"
#include "errors.h"
#include "statements.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fenkard {

// A server's text with every trace of what was sent for the password masked: a syntax error's
// quoted fragment as a whole, and the secret wherever it stands.
std::string withoutSecret(std::string text, const std::string &sent);

// The service account's part of create: what goes to the server for the password, and the account
// batches that carry it. On MariaDB that is the password's hash, unless a password-validation
// plugin is active: such a plugin can check only the password itself, so then it is the escaped
// literal, as on other servers. Every copy is wiped when this object goes, however the command
// ends.
class ServiceAccountStep {
public:
    ServiceAccountStep(BatchRunner &runner, const std::string &password);
    ~ServiceAccountStep();
    ServiceAccountStep(const ServiceAccountStep &) = delete;
    ServiceAccountStep &operator=(const ServiceAccountStep &) = delete;

    // The creation script in the order it is sent, the account batches first.
    std::vector<statements::CreateStep> &script() { return m_script; }

    // The active password-validation plugins, comma-separated; empty when none is.
    const std::string &passwordPolicies() const { return m_policies; }

    // Sends one batch of the script; an account batch's failure leaves with the secret masked, and
    // a password the server's policy refused is reported with the policy's settings.
    void run(BatchRunner &runner, const statements::CreateStep &step) const;

    // Runs the action, rethrowing its failure, of the same kind, with the secret masked.
    template <typename Action> void hidingSecret(Action &&action) const
    {
        try {
            action();
        } catch (const std::exception &error) {
            rethrowReworded(error, withoutSecret(error.what(), m_sent));
        }
    }

    // Wipes every copy of the secret now; the script's account batches are empty afterwards.
    void wipeAll() noexcept;

private:
    std::string m_sent;         // the hash or the literal: masked in every error text
    std::string m_identifiedBy; // what follows IDENTIFIED BY
    std::string m_policies;
    std::vector<statements::CreateStep> m_script;
};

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
// application does, as 'fenkard'@'localhost' through the server's socket, and sees the five tables.
// When the command reached the server over TCP, the login goes through the server's own socket
// (@@socket) if it is on this machine and leads to the same server. A locked account is reported,
// never unlocked. Returns a warning when the login cannot be checked from here; throws when it
// fails.
std::optional<std::string> checkServiceLogin(BatchRunner &runner, const std::string &password);

} // namespace fenkard

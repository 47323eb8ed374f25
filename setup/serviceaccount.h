#pragma once

#include "batchrunner.h"
#include "errors.h"
#include "statements.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace fenkard {

// A server's text with every trace of what was sent for the password masked: a syntax error's
// quoted fragment as a whole, and the secret wherever it stands.
std::string withoutSecret(std::string text, const std::string &sent);

// The service account's part of create: what goes to the server for the password (its hash on
// MariaDB, the escaped literal elsewhere), and the account batches that carry it. Every copy is
// wiped when this object goes, however the command ends.
class ServiceAccountStep {
public:
    ServiceAccountStep(BatchRunner &runner, const std::string &password);
    ~ServiceAccountStep();
    ServiceAccountStep(const ServiceAccountStep &) = delete;
    ServiceAccountStep &operator=(const ServiceAccountStep &) = delete;

    // The creation script in the order it is sent, the account batches first.
    std::vector<statements::CreateStep> &script() { return m_script; }

    // Sends one batch of the script; an account batch's failure leaves with the secret masked.
    void run(BatchRunner &runner, const statements::CreateStep &step) const;

    // Runs the action, rethrowing its failure with the secret masked.
    template <typename Action> void hidingSecret(Action &&action) const
    {
        try {
            action();
        } catch (const EZSQLException &error) {
            throw EZSQLException(withoutSecret(error.what(), m_sent), error.errorCode(), error.timedOut());
        } catch (const std::exception &error) {
            throw std::runtime_error(withoutSecret(error.what(), m_sent));
        }
    }

private:
    void wipeAll() noexcept;

    std::string m_sent;         // the hash or the literal: masked in every error text
    std::string m_identifiedBy; // what follows IDENTIFIED BY
    std::vector<statements::CreateStep> m_script;
};

// A create is done only when the application can use it: the service account logs in, through
// the same library and socket, and sees the five tables. A locked account is reported, never
// unlocked.
void checkServiceLogin(BatchRunner &runner, const std::string &password);

} // namespace fenkard

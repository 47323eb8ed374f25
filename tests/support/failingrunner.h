#pragma once

#include "base/errors.h"
#include "link/batchrunner.h"
#include "schema/statements.h"

#include <functional>
#include <string>
#include <vector>

// Passes batches to the real link and refuses the first one the rule picks, the way the server
// refuses a statement. Records what of the command's work reached the link: not the session's
// setting that keeps it open, nor the service account's lock for the command, which change nothing
// that outlives it.
class FailingRunner : public fenkard::ForwardingRunner {
public:
    using Rule = std::function<bool(const fenkard::StatementBatch &)>;

    FailingRunner(fenkard::BatchRunner &real, Rule failHere, std::string message = "SQL Error: refused here",
                  unsigned int code = 1142)
        : ForwardingRunner(real), m_failHere(std::move(failHere)), m_message(std::move(message)), m_code(code)
    {
    }

    std::vector<std::string> sent;

    void runBatch(const fenkard::StatementBatch &batch) override
    {
        if (m_failHere && m_failHere(batch))
            throw fenkard::EZSQLException(
                m_message.empty() ? "SQL Error: near '" + batch.text() + "' at line 1" : m_message, m_code);
        real().runBatch(batch);
        const std::string text = batch.text();
        if (text != fenkard::statements::keepSessionOpenBatch().text() &&
            text != fenkard::statements::lockServiceAccountBatch().text() &&
            text != fenkard::statements::unlockServiceAccountBatch().text())
            sent.push_back(text);
    }

private:
    Rule m_failHere;
    std::string m_message;
    unsigned int m_code;
};

inline FailingRunner::Rule startingWith(std::string prefix)
{
    return [prefix = std::move(prefix)](const fenkard::StatementBatch &batch) {
        return !batch.lines().empty() && batch.lines().front().starts_with(prefix);
    };
}

#pragma once

#include "base/errors.h"
#include "link/batchrunner.h"

#include <functional>
#include <string>
#include <vector>

// Passes batches to the real link and refuses the first one the rule picks, the way the server
// refuses a statement. Records what reached the link.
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
        sent.push_back(batch.text());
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

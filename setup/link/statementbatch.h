#pragma once

#include "base/wipe.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace fenkard {

// Lines sent together as one statement: each line followed by CR LF, the last one too.
class StatementBatch {
public:
    StatementBatch() = default;
    StatementBatch(std::initializer_list<std::string> lines) : m_lines(lines) {}
    explicit StatementBatch(std::vector<std::string> lines) : m_lines(std::move(lines)) {}

    void append(std::string line) { m_lines.push_back(std::move(line)); }
    void clear() { m_lines.clear(); }
    const std::vector<std::string> &lines() const { return m_lines; }

    // A batch that carries a password or its hash: whoever keeps a copy wipes it once sent.
    bool holdsSecret() const { return m_holdsSecret; }
    void setHoldsSecret(bool holdsSecret) { m_holdsSecret = holdsSecret; }
    void wipe() noexcept
    {
        for (std::string &line : m_lines)
            fenkard::wipe(line);
        m_lines.clear();
    }

    // The step of a command this batch is, as a failure names it ("CREATE TABLE `gep`"); empty for
    // a batch the schema does not name, such as the service account's, which holds the password.
    const std::string &step() const { return m_step; }
    void setStep(std::string step) { m_step = std::move(step); }

    std::string text() const
    {
        std::size_t size = 0;
        for (const std::string &line : m_lines)
            size += line.size() + 2;
        std::string joined;
        joined.reserve(size); // grown in one step: no partial copy is left behind
        for (const std::string &line : m_lines) {
            joined += line;
            joined += "\r\n";
        }
        return joined;
    }

private:
    std::vector<std::string> m_lines;
    bool m_holdsSecret = false;
    std::string m_step;
};

} // namespace fenkard

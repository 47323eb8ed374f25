#pragma once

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

    std::string text() const
    {
        std::string joined;
        for (const std::string &line : m_lines) {
            joined += line;
            joined += "\r\n";
        }
        return joined;
    }

private:
    std::vector<std::string> m_lines;
};

} // namespace fenkard

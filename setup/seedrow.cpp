#include "seedrow.h"

#include <cctype>
#include <stdexcept>

namespace fenkard {

namespace {

class Reader {
public:
    explicit Reader(std::string text) : m_text(std::move(text)) {}

    void skipBlanks()
    {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }

    bool take(char c)
    {
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    void expect(char c)
    {
        if (!take(c))
            fail(std::string("'") + c + "' expected");
    }

    // Moves past the next occurrence of the keyword, in any case.
    void skipPast(const std::string &keyword)
    {
        for (std::size_t i = m_at; i + keyword.size() <= m_text.size(); ++i) {
            bool same = true;
            for (std::size_t k = 0; k < keyword.size() && same; ++k)
                same = std::toupper(static_cast<unsigned char>(m_text[i + k])) == keyword[k];
            if (same) {
                m_at = i + keyword.size();
                return;
            }
        }
        fail(keyword + " expected");
    }

    // A quoted token, its quote doubled or escaped with a backslash inside; or a bare one up to
    // the next comma, parenthesis or blank.
    std::string token()
    {
        skipBlanks();
        if (m_at >= m_text.size())
            fail("value expected");
        const char quote = m_text[m_at];
        if (quote != '"' && quote != '\'' && quote != '`') {
            const std::size_t start = m_at;
            while (m_at < m_text.size() && m_text[m_at] != ',' && m_text[m_at] != ')' &&
                   !std::isspace(static_cast<unsigned char>(m_text[m_at])))
                ++m_at;
            if (m_at == start)
                fail("value expected");
            return m_text.substr(start, m_at - start);
        }
        std::string value;
        for (++m_at; m_at < m_text.size(); ++m_at) {
            const char c = m_text[m_at];
            if (c == '\\' && quote != '`' && m_at + 1 < m_text.size()) {
                value += m_text[++m_at];
            } else if (c == quote) {
                if (m_at + 1 < m_text.size() && m_text[m_at + 1] == quote) {
                    value += quote;
                    ++m_at;
                } else {
                    ++m_at;
                    return value;
                }
            } else {
                value += c;
            }
        }
        fail("unterminated quote");
    }

    std::vector<std::string> list()
    {
        std::vector<std::string> items;
        expect('(');
        do
            items.push_back(token());
        while (take(','));
        expect(')');
        return items;
    }

    [[noreturn]] void fail(const std::string &what) const
    {
        throw std::logic_error("seed row statement: " + what + " at " + std::to_string(m_at));
    }

private:
    std::string m_text;
    std::size_t m_at = 0;
};

} // namespace

SeedRow seedRowOf(const StatementBatch &insert)
{
    Reader reader(insert.text());
    reader.skipPast("INTO");
    reader.token(); // the table's name
    SeedRow row;
    row.columns = reader.list();
    reader.skipPast("VALUES");
    row.values = reader.list();
    if (row.columns.size() != row.values.size())
        reader.fail("as many values as columns expected");
    return row;
}

} // namespace fenkard

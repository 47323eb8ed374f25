/*
 * Turns the text of a CREATE TABLE batch into a TableDefinition by recursive descent with one
 * token of lookahead. The readers for key parts, columns and table options share a single Tokens
 * object, each going on where the one before stopped, so the order of calls follows the order of
 * the text. Optional clauses are probed with the take functions, which consume nothing when they
 * don't match; required ones go through the expect functions, which throw. What the primary key
 * means for its columns is applied last, once all clauses are read.
 */
#include "schema/tabledefinition.h"

#include <cctype>
#include <stdexcept>

namespace fenkard {

namespace {

// The kind is kept beside the value so that a back-quoted key is a Name and can't be taken for the
// keyword KEY. A number is a Word too, and End has an empty value.
struct Token {
    enum class Kind { Word, Name, Text, Mark, End };
    Kind kind;
    std::string value; // a word as written; a back-quoted name or a string literal without quotes
};

std::string lower(std::string text)
{
    // The cast matters: tolower is undefined for a negative value, which a byte above 127 gives
    // where char is signed.
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The statement as words, back-quoted names, string literals and single marks such as "(".
class Tokens {
public:
    // The members have their initial values before this body runs, so advance() starts at 0 and
    // loads the first token. Text that opens with an unterminated quote throws already here.
    explicit Tokens(std::string text) : m_text(std::move(text)) { advance(); }

    const Token &next() const { return m_next; }

    Token take()
    {
        Token taken = m_next;
        advance();
        return taken;
    }

    // Whether the next token is this word (in any case) or this mark; takes it if so.
    bool takeWord(const std::string &word)
    {
        if (m_next.kind != Token::Kind::Word || lower(m_next.value) != lower(word))
            return false;
        advance();
        return true;
    }
    bool takeMark(char mark)
    {
        if (m_next.kind != Token::Kind::Mark || m_next.value != std::string(1, mark))
            return false;
        advance();
        return true;
    }
    void expectWord(const std::string &word)
    {
        if (!takeWord(word))
            fail(word + " expected");
    }
    void expectMark(char mark)
    {
        if (!takeMark(mark))
            fail(std::string("'") + mark + "' expected");
    }

    // A table, column or key name, back-quoted or bare.
    std::string name()
    {
        if (m_next.kind != Token::Kind::Name && m_next.kind != Token::Kind::Word)
            fail("name expected");
        return take().value;
    }

    unsigned int number()
    {
        // Copied because advance() overwrites m_next. Nine digits at most, since 999999999 fits a
        // 32-bit unsigned int and ten digits may not.
        const std::string digits = m_next.value;
        if (m_next.kind != Token::Kind::Word || digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            fail("number expected");
        advance();
        return static_cast<unsigned int>(std::stoul(digits));
    }

    [[noreturn]] void fail(const std::string &what) const
    {
        // The position lies after the lookahead token, not at its start: "CREATE VIEW v" fails on
        // VIEW and reports 11.
        throw std::logic_error("CREATE TABLE statement: " + what + " at " + std::to_string(m_at));
    }

private:
    void advance()
    {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
        // Calling again at the end gives End again, so probing past the last token does no harm.
        if (m_at >= m_text.size()) {
            m_next = {Token::Kind::End, {}};
            return;
        }
        const char c = m_text[m_at];
        if (c == '`' || c == '"' || c == '\'') {
            m_next = {c == '`' ? Token::Kind::Name : Token::Kind::Text, quoted(c)};
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            const std::size_t start = m_at;
            while (m_at < m_text.size() &&
                   (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '_'))
                ++m_at;
            m_next = {Token::Kind::Word, m_text.substr(start, m_at - start)};
        } else {
            // No character is refused here. An unquoted -1 after DEFAULT, for example, arrives as
            // the mark "-" and is turned down by column().
            ++m_at;
            m_next = {Token::Kind::Mark, std::string(1, c)};
        }
    }

    // The quoted token at m_at: its quote doubled or escaped with a backslash inside.
    std::string quoted(char quote)
    {
        std::string value;
        // A doubled quote has to be tested before a closing one, or 'it''s' would end after "it"
        // instead of giving it's. Back-quoted names keep their backslashes as ordinary characters.
        for (++m_at; m_at < m_text.size(); ++m_at) {
            const char c = m_text[m_at];
            if (c == '\\' && quote != '`' && m_at + 1 < m_text.size()) {
                value += m_text[++m_at];
            } else if (c == quote && m_at + 1 < m_text.size() && m_text[m_at + 1] == quote) {
                value += quote;
                ++m_at;
            } else if (c == quote) {
                ++m_at;
                return value;
            } else {
                value += c;
            }
        }
        fail("unterminated quote");
    }

    std::string m_text;
    // The first character not yet read, just past m_next.
    std::size_t m_at = 0;
    Token m_next{Token::Kind::End, {}};
};

// For example (a(10),b) gives a with prefix 10 and b with prefix 0. An empty list is refused,
// because name() needs a name first.
std::vector<KeyPart> keyParts(Tokens &tokens)
{
    std::vector<KeyPart> parts;
    tokens.expectMark('(');
    do {
        KeyPart part;
        part.column = tokens.name();
        if (tokens.takeMark('(')) {
            part.prefix = tokens.number();
            tokens.expectMark(')');
        }
        parts.push_back(part);
    } while (tokens.takeMark(','));
    tokens.expectMark(')');
    return parts;
}

ColumnDefinition column(Tokens &tokens)
{
    ColumnDefinition column;
    column.name = tokens.name();
    if (tokens.next().kind != Token::Kind::Word)
        tokens.fail("type expected");
    column.type = lower(tokens.take().value);
    if (tokens.takeMark('(')) {
        std::string arguments;
        // Building the list again from the parsed numbers drops blanks: DECIMAL(10, 2) becomes
        // "decimal(10,2)". String arguments make number() throw.
        do
            arguments += (arguments.empty() ? "" : ",") + std::to_string(tokens.number());
        while (tokens.takeMark(','));
        tokens.expectMark(')');
        column.type += "(" + arguments + ")";
    }
    // Remembered rather than appended at once, so the suffix comes once, after the arguments,
    // wherever the word stands among the attributes. The loop stops at the comma or bracket and
    // leaves it to the caller.
    bool isUnsigned = false;
    while (tokens.next().kind == Token::Kind::Word) {
        if (tokens.takeWord("unsigned")) {
            isUnsigned = true;
        } else if (tokens.takeWord("not")) {
            tokens.expectWord("null");
            column.notNull = true;
        } else if (tokens.takeWord("null")) {
            column.notNull = false;
        } else if (tokens.takeWord("auto_increment")) {
            column.autoIncrement = true;
        } else if (tokens.takeWord("default")) {
            // A bare 0 and a quoted '0' both end up as the value "0".
            if (tokens.next().kind != Token::Kind::Text && tokens.next().kind != Token::Kind::Word)
                tokens.fail("default value expected");
            column.defaultValue = tokens.take().value;
        } else {
            tokens.fail("unknown column attribute " + tokens.next().value);
        }
    }
    if (isUnsigned)
        column.type += " unsigned";
    return column;
}

// The value of a table option, with or without "=".
std::string optionValue(Tokens &tokens)
{
    tokens.takeMark('=');
    return tokens.name();
}

void tableOptions(Tokens &tokens, TableDefinition &table)
{
    // Reading on to End means that trailing text is refused rather than ignored.
    while (tokens.next().kind != Token::Kind::End) {
        // DEFAULT is skipped on its own, so DEFAULT CHARSET=utf8 and CHARSET=utf8 reach the same
        // branch.
        if (tokens.takeMark(';') || tokens.takeWord("default")) {
            continue;
        } else if (tokens.takeWord("engine")) {
            table.engine = optionValue(tokens);
        } else if (tokens.takeWord("charset")) {
            table.charset = optionValue(tokens);
        } else if (tokens.takeWord("character")) {
            tokens.expectWord("set");
            table.charset = optionValue(tokens);
        } else {
            tokens.fail("unknown table option " + tokens.next().value);
        }
    }
}

} // namespace

TableDefinition tableDefinitionOf(const StatementBatch &create)
{
    Tokens tokens(create.text());
    tokens.expectWord("create");
    tokens.expectWord("table");
    TableDefinition table;
    table.name = tokens.name();
    tokens.expectMark('(');
    do {
        // The key words must be tried before column(), which accepts any word as a name and would
        // read PRIMARY as a column. A column with such a name has to be back-quoted.
        if (tokens.takeWord("primary")) {
            tokens.expectWord("key");
            table.keys.push_back({"PRIMARY", true, keyParts(tokens)});
        } else if (tokens.takeWord("unique")) {
            // KEY or INDEX may be left out after UNIQUE, but the key's name may not: UNIQUE (a)
            // throws in name().
            if (!tokens.takeWord("key"))
                tokens.takeWord("index");
            const std::string name = tokens.name();
            table.keys.push_back({name, true, keyParts(tokens)});
        } else if (tokens.takeWord("key") || tokens.takeWord("index")) {
            const std::string name = tokens.name();
            table.keys.push_back({name, false, keyParts(tokens)});
        } else {
            table.columns.push_back(column(tokens));
        }
    } while (tokens.takeMark(','));
    tokens.expectMark(')');
    tableOptions(tokens, table);

    // The server makes the primary key's columns NOT NULL whatever the text says.
    for (const KeyDefinition &key : table.keys)
        if (key.name == "PRIMARY")
            for (const KeyPart &part : key.parts)
                for (ColumnDefinition &column : table.columns)
                    if (column.name == part.column)
                        column.notNull = true;
    return table;
}

} // namespace fenkard

// sql: what create sends, as a script for the mariadb client, without connecting anywhere.
#include "registry.h"
#include "schema/statements.h"

#include <iostream>

namespace fenkard::cli {

namespace {

// What stands where create puts the password's hash; the manual page says how to fill it in.
constexpr const char *maskedHash = "PASSWORD '********'";

// Whether the statement's text ends with its own semicolon (blanks and line ends after it aside).
bool terminated(const StatementBatch &batch)
{
    const std::string text = batch.text();
    const auto last = text.find_last_not_of(" \t\r\n");
    return last != std::string::npos && text[last] == ';';
}

} // namespace

int runSql(Invocation &)
{
    // Connects to nothing, so the server is taken to be a current MariaDB, the tool's own: the
    // account statements in the form create sends there, the password's hash masked. Every
    // statement ends with a semicolon, so that the mariadb client runs the script as it stands.
    for (const statements::CreateStep &step :
         statements::createScript(statements::AccountSyntax::CreateAlterGrant, maskedHash)) {
        const std::vector<std::string> &lines = step.batch.lines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            std::cout << lines[i] << (i + 1 == lines.size() && !terminated(step.batch) ? ";" : "") << '\n';
        std::cout << '\n';
    }
    std::cout.flush();
    return std::cout ? success : failure;
}

} // namespace fenkard::cli

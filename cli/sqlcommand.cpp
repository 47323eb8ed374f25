// sql: what create sends, listed without connecting anywhere.
#include "registry.h"
#include "statements.h"

#include <iostream>

namespace fenkard::cli {

int runSql(Invocation &)
{
    // Connects to nothing, so the server's kind is unknown: the current servers' form is shown.
    for (const statements::CreateStep &step :
         statements::createScript(statements::AccountSyntax::CreateAlterGrant, "'********'")) {
        for (const std::string &line : step.batch.lines())
            std::cout << line << '\n';
        std::cout << '\n';
    }
    std::cout.flush();
    return std::cout ? success : failure;
}

} // namespace fenkard::cli

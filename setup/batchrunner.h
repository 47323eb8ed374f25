#pragma once

#include "statementbatch.h"

#include <string>
#include <string_view>

namespace fenkard {

// What a command needs from the server link; tests may wrap it to fail at a chosen statement.
class BatchRunner {
public:
    virtual ~BatchRunner() = default;

    // Sends one batch as one statement, connecting first when needed; throws on failure.
    virtual void runBatch(const StatementBatch &batch) = 0;

    // A quoted string literal of the value, escaped by the open connection (connects if needed).
    virtual std::string quotedLiteral(std::string_view value) = 0;

    // The server's version as major * 10000 + minor * 100 + patch, and whether it is MariaDB.
    virtual unsigned long serverVersion() = 0;
    virtual bool serverIsMariaDB() = 0;
};

} // namespace fenkard

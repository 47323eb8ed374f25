#pragma once

#include "statementbatch.h"

#include <string>
#include <vector>

namespace fenkard {

// The row a table's INSERT batch puts there: the columns it lists and their values, in order,
// as the statement writes them (quotes removed, numbers as their text).
struct SeedRow {
    std::vector<std::string> columns;
    std::vector<std::string> values;
};

// Reads the seed row from the text of an INSERT ... (columns) VALUES (values) batch. Throws
// std::logic_error when the text is not of that form.
SeedRow seedRowOf(const StatementBatch &insert);

} // namespace fenkard

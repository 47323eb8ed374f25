#pragma once

#include "batchrunner.h"

#include <optional>
#include <string>
#include <vector>

namespace fenkard {

// One row of a packed read: its fields in the order asked for, nullopt where the value is NULL.
using PackedRow = std::vector<std::optional<std::string>>;

// Reads every row of "SELECT fields FROM ..." through the one value a query gives back: the rows
// are packed on the server with GROUP_CONCAT, each field hex-encoded so that no value can pass for
// a separator, and led by their count, so that a list the server cut short fails here rather than
// passing for a shorter one. from is the rest of the statement after the fields ("FROM ... WHERE
// ..."); orderBy orders the rows by field expressions. Throws when the answer does not read back.
std::vector<PackedRow> packedRows(BatchRunner &runner, const std::vector<std::string> &fields,
                                  const std::string &from, const std::string &orderBy);

} // namespace fenkard

#pragma once

#include "link/statementbatch.h"

#include <optional>
#include <string>
#include <vector>

namespace fenkard {

// One column as a CREATE TABLE text declares it. type is written as the server writes a column's
// type: lower case, its arguments without blanks, " unsigned" after them ("int(10) unsigned").
struct ColumnDefinition {
    std::string name;
    std::string type;
    bool notNull = false;                    // declared NOT NULL, or part of the primary key
    std::optional<std::string> defaultValue; // the literal's value, quotes removed; nullopt: none
    bool autoIncrement = false;
};

// One column of a key; prefix 0 means the whole column.
struct KeyPart {
    std::string column;
    unsigned int prefix = 0;
};

// A key as the server names it: the primary key is "PRIMARY".
struct KeyDefinition {
    std::string name;
    bool unique = false;
    std::vector<KeyPart> parts;
};

// What a CREATE TABLE text asks the server to make, read back from the text.
struct TableDefinition {
    std::string name;
    std::vector<ColumnDefinition> columns;
    std::vector<KeyDefinition> keys;
    std::string engine;  // "" when the text names none
    std::string charset; // the table's default character set as written ("utf8"); "" when none
};

// Reads the CREATE TABLE texts of the creation script: columns with a type, UNSIGNED, NULL or
// NOT NULL, DEFAULT and AUTO_INCREMENT; PRIMARY KEY, UNIQUE KEY and KEY; ENGINE and DEFAULT
// CHARSET. Throws std::logic_error on anything else, so that a new kind of clause in the script
// is noticed rather than left out of the comparison.
TableDefinition tableDefinitionOf(const StatementBatch &create);

} // namespace fenkard

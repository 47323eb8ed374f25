#pragma once

#include <string_view>

namespace fenkard {

// The environment settings of the service account's password: the password itself, or the file
// that holds it. The first is a secret that no program the tool starts is ever handed.
inline constexpr const char *servicePasswordVariable = "FENKARD_SERVICE_PASSWORD";
inline constexpr const char *servicePasswordFileVariable = "FENKARD_SERVICE_PASSWORD_FILE";

// The client programs' own password setting, which they take when no password is given.
inline constexpr const char *clientPasswordVariable = "MYSQL_PWD";

// Whether entry ("NAME=value") sets the variable name.
constexpr bool setsVariable(std::string_view entry, std::string_view name)
{
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

} // namespace fenkard

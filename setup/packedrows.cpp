/*
 * Reads a multi-row result through a runner that hands back one value. packedRows builds a query
 * that yields one string, "count:row;row", with commas between fields, then takes that string
 * apart again, and unpacked turns each field back into bytes or NULL. Whatever does not fit the
 * form ends in unreadable, which throws.
 */
#include "packedrows.h"

#include "split.h"

#include <charconv>
#include <stdexcept>

namespace fenkard {

namespace {

[[noreturn]] void unreadable()
{
    throw std::runtime_error("a kiszolgáló válasza nem olvasható ki: a lista csonka vagy hibás");
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    unreadable();
}

// A field as packed: "-" for NULL, else the value's bytes in hex.
std::optional<std::string> unpacked(const std::string &field)
{
    if (field == "-")
        return std::nullopt;
    if (field.size() % 2 != 0)
        unreadable();
    std::string value;
    for (std::size_t i = 0; i < field.size(); i += 2)
        value += static_cast<char>(hexDigit(field[i]) * 16 + hexDigit(field[i + 1]));
    return value;
}

} // namespace

std::vector<PackedRow> packedRows(BatchRunner &runner, const std::vector<std::string> &fields,
                                  const std::string &from, const std::string &orderBy)
{
    std::string row;
    // The cast comes before HEX because HEX of a number gives its value in base 16: 255 has to
    // travel as 323535, not FF. CONCAT_WS skips NULL arguments, so without the "-" the later
    // fields would move up a place.
    for (const std::string &field : fields)
        row += (row.empty() ? "" : ", ") + ("IFNULL(HEX(CAST(" + field + " AS CHAR)), '-')");
    const std::string query = "SELECT CONCAT(COUNT(*), ':', IFNULL(GROUP_CONCAT(CONCAT_WS(',', " + row +
                              ") ORDER BY " + orderBy + " SEPARATOR ';'), '')) " + from;
    const std::string packed = runner.firstValue(query).value_or("");

    const std::size_t colon = packed.find(':');
    unsigned long long count = 0;
    if (colon == std::string::npos ||
        std::from_chars(packed.data(), packed.data() + colon, count).ptr != packed.data() + colon)
        unreadable();
    std::vector<PackedRow> rows;
    // With no rows, nothing may follow the colon; the text after it is not split.
    if (count == 0) {
        if (colon + 1 != packed.size())
            unreadable();
        return rows;
    }
    for (const std::string &line : split(packed.substr(colon + 1), ';')) {
        const std::vector<std::string> parts = split(line, ',');
        if (parts.size() != fields.size())
            unreadable();
        PackedRow values;
        for (const std::string &part : parts)
            values.push_back(unpacked(part));
        rows.push_back(std::move(values));
    }
    // A list that lost whole rows at its end can still parse row by row; the count shows the loss.
    if (rows.size() != count)
        unreadable();
    return rows;
}

} // namespace fenkard

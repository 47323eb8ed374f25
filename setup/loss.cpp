#include "loss.h"

#include "datacheck.h"

#include <algorithm>

namespace fenkard {

namespace {

Loss fromTables(const std::vector<TableRows> &tables)
{
    Loss loss;
    for (const TableRows &table : tables)
        loss.objects.push_back({LostObject::Kind::Table, table.table, table.rows});
    return loss;
}

} // namespace

bool Loss::within(const Loss &agreed) const
{
    return std::all_of(objects.begin(), objects.end(), [&agreed](const LostObject &object) {
        return std::any_of(agreed.objects.begin(), agreed.objects.end(), [&object](const LostObject &named) {
            return named.kind == object.kind && named.name == object.name && object.rows <= named.rows;
        });
    });
}

Loss lossOfCreate(BatchRunner &runner)
{
    return fromTables(tablesCreateWouldEmpty(runner));
}

Loss lossOfRemoval(BatchRunner &runner)
{
    return fromTables(tablesDropWouldEmpty(runner));
}

std::string describeLoss(const Loss &loss)
{
    std::vector<TableRows> tables;
    for (const LostObject &object : loss.objects)
        tables.push_back({object.name, object.rows});
    return dataLossWarning(tables);
}

} // namespace fenkard

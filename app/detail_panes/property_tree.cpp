/*
 * Builds and walks PropertyTree content. Add appends a row to a group, and GreyAll marks every
 * group and row greyed recursively. Flatten walks depth first, a group's rows before its
 * sub-groups, and pairs each row with the names of the groups above it.
 */
#include "app/detail_panes/property_tree.h"

namespace tenrec::detail_panes {

PropertyRow& PropertyGroup::Add(std::string_view rowName, std::string rowValue,
                                std::string_view rowDescription, bool rowGreyed) {
    // The returned reference lasts only until the next Add on the same group, since the rows
    // vector may reallocate.
    return rows.emplace_back(PropertyRow{std::string(rowName), std::move(rowValue),
                                         std::string(rowDescription), rowGreyed, false});
}

namespace {

void GreyGroup(PropertyGroup& group) noexcept {
    group.greyed = true;
    for (PropertyRow& row : group.rows) row.greyed = true;
    for (PropertyGroup& sub : group.groups) GreyGroup(sub);
}

void FlattenGroup(const PropertyGroup& group, std::vector<std::string>& path, std::vector<FlatRow>& out) {
    path.push_back(group.name);
    // Each FlatRow points into the tree, so the flat list is only good while the tree stays
    // unchanged.
    for (const PropertyRow& row : group.rows) out.push_back({path, &row});
    for (const PropertyGroup& sub : group.groups) FlattenGroup(sub, path, out);
    path.pop_back();
}

}  // namespace

void GreyAll(PropertyTree& tree) noexcept {
    for (PropertyGroup& group : tree) GreyGroup(group);
}

std::vector<FlatRow> Flatten(const PropertyTree& tree) {
    std::vector<FlatRow> out;
    std::vector<std::string> path;
    for (const PropertyGroup& group : tree) FlattenGroup(group, path, out);
    return out;
}

}  // namespace tenrec::detail_panes

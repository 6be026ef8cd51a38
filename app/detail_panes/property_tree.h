#pragma once
// The content of a property grid: groups of name/value rows, sub-groups after a group's own
// rows. The three information grids are built as such trees and the widget only draws them.
#include <string>
#include <string_view>
#include <vector>

namespace tenrec::detail_panes {

struct PropertyRow {
    std::string name;
    std::string value;
    std::string description;
    bool greyed = false;
    bool editable = false;
};

struct PropertyGroup {
    std::string name;
    bool expanded = true;
    bool greyed = false;
    std::vector<PropertyRow> rows;
    std::vector<PropertyGroup> groups;  // shown after `rows`

    PropertyRow& Add(std::string_view rowName, std::string rowValue, std::string_view rowDescription = {},
                     bool rowGreyed = false);
};

using PropertyTree = std::vector<PropertyGroup>;

/// Every group and row of `tree` greyed, sub-groups included (the content stays).
void GreyAll(PropertyTree& tree) noexcept;

/// One row with the names of the groups above it, top down: the rows in the order a grid
/// with every group expanded lists them.
struct FlatRow {
    std::vector<std::string> path;
    const PropertyRow* row;
};
[[nodiscard]] std::vector<FlatRow> Flatten(const PropertyTree& tree);

}  // namespace tenrec::detail_panes

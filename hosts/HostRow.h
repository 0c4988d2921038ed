#pragma once
// One row of the host list as the grid's data stream stores it: four numbers the grid keeps
// for every row, the cell texts and the child rows. The host list itself only uses top-level
// rows with one text, but a file may hold whole trees and we carry them unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/HostTexts.h"

namespace dvr {

struct HostRow {
    std::int32_t imageIndex = 0;
    std::int32_t selectedImageIndex = -1;
    std::int32_t stateIndex = -1;
    std::int32_t userData = 0;
    HostTexts texts;  // cell order
    std::vector<HostRow> children;

    bool operator==(const HostRow&) const = default;
};

/// A top-level row the way the host list dialog adds one: the address in its first cell, no image,
/// no state, no data, no children.
HostRow makeHostRow(std::string_view address);

/// The first cell of each top-level row, in order (empty for a row without texts).
std::vector<std::string> hostAddresses(const std::vector<HostRow>& rows);

/// Removes the first top-level row whose first cell is `address`, with its children.
/// False when there is none.
bool removeFirstHost(std::vector<HostRow>& rows, std::string_view address);

}  // namespace dvr

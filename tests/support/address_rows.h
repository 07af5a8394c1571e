#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/store.h"

// The address tests' view of the store: its rows of addresses and patterns as they stand.
namespace noctaris::test {

// One row of メール or パターン: the address (or pattern) and the display name (none for Null).
using AddressRow = std::pair<std::string, std::optional<std::string>>;

std::vector<AddressRow> allRows(Store& store);
std::vector<AddressRow> allPatterns(Store& store);
// Inserts rows of メール as they are, past the rules of registration.
void insertRows(Store& store, const std::vector<AddressRow>& rows);

// Names of the files in a folder, sorted, to see that no temporary file is left behind.
std::vector<std::string> filesIn(const std::filesystem::path& folder);

}  // namespace noctaris::test

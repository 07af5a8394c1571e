/*
 * Reads and writes the メール and パターン rows for the address tests, and lists the file names in a
 * folder. Rows come back in rowid order with the name column kept as an optional, so Null and text
 * stay apart; insertRows binds an empty Param where a name is missing.
 */
#include "support/address_rows.h"

#include <algorithm>

namespace noctaris::test {

std::vector<AddressRow> allRows(Store& store) {
  std::vector<AddressRow> rows;
  for (ResultSet r = store.query("SELECT メール,予備１ FROM メール ORDER BY rowid ;"); !r.eof();
       r.next()) {
    // value is used for the name because text throws on a Null field; a Null name stays distinct
    // from a text one.
    rows.emplace_back(r.text(0), r.value(1));
  }
  return rows;
}

std::vector<AddressRow> allPatterns(Store& store) {
  std::vector<AddressRow> rows;
  for (ResultSet r = store.query("SELECT パターン,予備１ FROM パターン ORDER BY rowid ;"); !r.eof();
       r.next()) {
    rows.emplace_back(r.text(0), r.value(1));
  }
  return rows;
}

void insertRows(Store& store, const std::vector<AddressRow>& rows) {
  for (const auto& [address, name] : rows) {
    store.execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;",
                  {address, name ? Param(*name) : Param()});
  }
}

std::vector<std::string> filesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so the names are sorted before callers compare them.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace noctaris::test

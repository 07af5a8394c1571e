#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/prompter.h"
#include "store/store.h"

namespace noctaris {

// One record of an address list file: where it starts (from 1), and its name and address in
// UTF-8, or why it cannot be registered.
struct ListRecord {
  std::size_t line = 0;
  std::string name;
  std::string address;
  std::string_view problem;  // one of the system's texts; empty when the record is read
};

// The records of an address list file, empty lines left out (see importAddresses).
std::vector<ListRecord> readAddressList(std::string_view bytes);

struct SkippedLine {
  std::size_t line;    // where the record starts, from 1
  std::string reason;  // the message's words
};

struct ImportResult {
  std::size_t added = 0;
  std::size_t updated = 0;
  std::vector<SkippedLine> skipped;
};

// Brings in an address list in the export's format: RFC 4180 records of "name,address" (a
// quoted field may hold commas, doubled quotes and line breaks; CR LF, CR or LF ends a record),
// in CP932, or in UTF-8 when the file starts with a byte-order mark or is UTF-8 throughout. The
// apostrophe that the export puts before a quoted formula-like field is taken off again. Every
// record is registered as add registers it (registerEntry; an address with "*" is a pattern), all
// in one transaction. Also read: a record of the address alone, and an unquoted record of more
// fields, whose last field is the address (a name with commas, written unquoted by older
// exports). The address is trimmed of blanks; one without "@" is skipped, as is a record that
// cannot be read, each named with its line; empty lines are passed over. Tells the counts and the
// skipped lines through the prompter. A file that cannot be read, or a store that fails, changes
// nothing and throws Error naming it.
ImportResult importAddresses(Store& store, Prompter& prompter, const std::filesystem::path& file);

}  // namespace noctaris

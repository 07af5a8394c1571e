#include "addresses/address_list.h"

#include <string>

#include "addresses/patterns.h"
#include "addresses/sender.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/text.h"
#include "files/atomic_replace.h"
#include "mailbox/cp932_text.h"
#include "store/schema.h"

namespace noctaris {

bool isFormulaLike(std::string_view bytes) {
  const std::size_t first = bytes.find_first_not_of('\'');
  return first != std::string_view::npos &&
         std::string_view("=+-@").find(bytes[first]) != std::string_view::npos;
}

// Decided on the bytes written, since other characters can become these bytes (U+F7A2, which
// stands for a byte of its own, is written as 0x22, a quote); none of them is ever the trail byte
// of a double-byte character. The guard keeps a spreadsheet from taking a sender's name or
// address for a formula.
std::string csvField(std::string_view bytes) {
  bool formula = isFormulaLike(bytes);
  bool special = bytes.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!formula && !special) return std::string(bytes);
  std::string field = "\"";
  if (formula) field += '\'';
  for (char c : bytes) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

namespace {

// How many of the texts that could not be written exactly the export names.
constexpr std::size_t kInexactNamed = 5;

// The export is written in pieces of about this many bytes.
constexpr std::size_t kPiece = 64 * 1024;

// The export's lines in CP932, and the texts that do not read back as they are stored.
struct CsvText {
  std::string bytes;
  std::size_t inexact = 0;
  std::vector<std::string> named;  // the first few of them

  void add(std::string_view text) {
    const std::string encoded = Cp932Text::fromUtf8(text).bytes();
    bytes += csvField(encoded);
    if (Cp932Text::fromBytes(encoded).utf8() == text) return;
    if (++inexact <= kInexactNamed) named.emplace_back(text);
  }
};

// The statements of one table of the hand-kept list; an entry's table is tableOf(entry).
struct HandKeptTable {
  std::string_view select;
  std::string_view insert;
  std::string_view update;
  std::string_view search;
  std::string_view remove;
  std::string_view removeAll;
  std::string_view list;
};

template <typename Entries>
constexpr HandKeptTable handKept() {
  return {Entries::kSelect, Entries::kInsert,    Entries::kUpdateName, Entries::kSearch,
          Entries::kDelete, Entries::kDeleteAll, Entries::kList};
}

constexpr HandKeptTable kTables[] = {handKept<schema::Addresses>(), handKept<schema::Patterns>()};

const HandKeptTable& tableOf(std::string_view entry, EntryKind kind) {
  const bool pattern = kind == EntryKind::ByText ? isPattern(entry) : kind == EntryKind::Pattern;
  return pattern ? kTables[1] : kTables[0];
}

// Why add refuses a pattern that is too broad.
std::string refusalOf(const TooBroadPattern& broad, std::string_view pattern) {
  switch (broad.reason) {
    case TooBroadPattern::Reason::kOpenDomain:
      return msg::openDomainRefused(pattern);
    case TooBroadPattern::Reason::kPublicSuffix:
      return msg::publicSuffixRefused(pattern, broad.domain);
    case TooBroadPattern::Reason::kEverySender:
      break;
  }
  return std::string(msg::kEverySenderRefused);
}

bool hasFullWidthMark(std::string_view address) {
  return address.find("＠") != std::string_view::npos ||
         address.find("＊") != std::string_view::npos;
}

}  // namespace

Registration registerEntry(Store& store, std::string_view entry, std::string_view name,
                           EntryKind kind) {
  const HandKeptTable& table = tableOf(entry, kind);
  const std::string_view shownName = name.empty() ? std::string_view(" ") : name;
  // An address registered under another spelling of its domain is that one.
  std::optional<std::string> stored;
  if (&table == &kTables[0]) {
    stored = storedSpelling(store, entry);
  } else if (!store.query(table.select, {entry}).eof()) {
    stored = std::string(entry);
  }
  if (!stored) {
    store.execute(table.insert, {entry, shownName});
    return Registration::Added;
  }
  store.execute(table.update, {shownName, *stored});
  return Registration::Updated;
}

bool addAddress(Store& store, Prompter& prompter, std::string_view address, std::string_view name) {
  if (address.empty()) {
    prompter.inform(msg::kAddressMissing);
    return false;
  }
  if (!isUtf8(address) || !isUtf8(name)) {
    prompter.inform(msg::kNotUtf8);
    return false;
  }
  if (const std::optional<TooBroadPattern> broad =
          isPattern(address) ? tooBroad(address) : std::nullopt) {
    prompter.inform(refusalOf(*broad, address));
    return false;
  }
  registerEntry(store, address, name);
  if (hasFullWidthMark(address)) prompter.inform(msg::kFullWidthWarning);
  return true;
}

std::optional<std::vector<std::string>> searchAddresses(Store& store, Prompter& prompter,
                                                        std::string_view key) {
  if (key.empty()) {
    prompter.inform(msg::kSearchKeyMissing);
    return std::nullopt;
  }
  std::vector<std::string> found;
  for (const HandKeptTable& table : kTables) {
    for (ResultSet rows = store.query(table.search, {key}); !rows.eof(); rows.next()) {
      found.push_back(rows.text(0));
    }
  }
  return found;
}

DeleteOutcome deleteAddress(Store& store, Prompter& prompter, std::string_view text) {
  if (text.empty()) {
    prompter.inform(msg::kDeleteAddressMissing);
    return DeleteOutcome::Refused;
  }
  // An address from a mail may hold "*" too: the text goes wherever it stands.
  bool deleted = false;
  for (const HandKeptTable& table : kTables) {
    if (store.query(table.select, {text}).eof()) continue;
    store.execute(table.remove, {text});
    deleted = true;
  }
  if (!deleted) {
    prompter.inform(msg::shown(text) + std::string(msg::kNotRegisteredSuffix));
    return DeleteOutcome::NotRegistered;
  }
  prompter.inform(msg::shown(text) + std::string(msg::kDeletedSuffix));
  return DeleteOutcome::Deleted;
}

bool deleteAllAddresses(Store& store, Prompter& prompter) {
  if (!prompter.askYesNo(msg::kDeleteAllQuestion)) return false;
  Store::Transaction batch(store);
  for (const HandKeptTable& table : kTables) store.execute(table.removeAll);
  batch.commit();
  return true;
}

void forEachRegisteredAddress(
    Store& store, const std::function<void(std::optional<std::string_view> name,
                                           std::string_view address, bool pattern)>& visit) {
  // Each table in its own order, which needs no sorting; both seen in one state of the store.
  const Store::Snapshot both(store);
  for (const bool pattern : {false, true}) {
    store.each(kTables[pattern ? 1 : 0].list, {}, [&](const RowView& row) {
      visit(row.isNull(0) ? std::nullopt : std::optional(row.text(0)), row.text(1), pattern);
    });
  }
}

std::optional<std::filesystem::path> csvPathOf(std::string_view chosenName) {
  if (chosenName.empty()) return std::nullopt;
  std::string name(chosenName);
  if (name.find(".csv") == std::string::npos) name += ".csv";
  return std::filesystem::path(name);
}

std::optional<std::filesystem::path> exportAddresses(Store& store, Prompter& prompter,
                                                     std::string_view chosenName) {
  std::optional<std::filesystem::path> csvpath = csvPathOf(chosenName);
  if (!csvpath) return std::nullopt;
  exportAddressesTo(store, prompter, *csvpath);
  return csvpath;
}

void exportAddressesTo(Store& store, Prompter& prompter, const std::filesystem::path& file) {
  const std::filesystem::path* csvpath = &file;
  CsvText csv;
  bool writeFailed = false;
  bool storeFailed = false;
  try {
    writeFileAtomically(*csvpath, [&](const ByteSink& sink) {
      auto put = [&] {
        try {
          sink(csv.bytes);
        } catch (...) {
          writeFailed = true;
          throw;
        }
        csv.bytes.clear();
      };
      try {
        forEachRegisteredAddress(store, [&](auto name, std::string_view address, bool pattern) {
          // No name (Null) is written as one blank, like the blank that an unnamed address is
          // given.
          csv.add(name.value_or(" "));
          csv.bytes += ',';
          csv.add(address);
          // Without its mark, an address with "*" would come back from an import as a pattern.
          if (isPattern(address)) {
            csv.bytes += ',';
            csv.add(pattern ? msg::kPatternMark : msg::kAddressMark);
          }
          csv.bytes += "\r\n";
          if (csv.bytes.size() >= kPiece) put();
        });
      } catch (...) {
        storeFailed = !writeFailed;
        throw;
      }
      put();
    });
  } catch (const Error& e) {
    // A failure of the store is the store's to tell; every other one is the file's, with the
    // system's reason as its cause.
    if (storeFailed) throw;
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(*csvpath, ec))) {
      throw Error(msg::fileFailure(csvpath->string(), msg::kCannotWrite, msg::kLinkNotFollowed));
    }
    throw Error(msg::cannotWriteFile(csvpath->string()), ErrorKind::Failure, e.text());
  }
  if (csv.inexact > 0) {
    prompter.inform(msg::exportedInexactly(csv.inexact, csv.named));
    return;
  }
  prompter.inform(msg::kExported);
}

}  // namespace noctaris

#include "addresses/address_list.h"

#include <string>

#include "common/error.h"
#include "common/messages.h"
#include "common/text.h"
#include "mailbox/ansi_text.h"
#include "mailbox/lines.h"

namespace noctaris {

// Decided on the bytes written, since other characters can become these bytes (U+F7A2, which
// stands for a byte of its own, is written as 0x22, a quote); none of them is ever the trail byte
// of a double-byte character. The guard keeps a spreadsheet from taking a sender's name or
// address for a formula.
std::string csvField(std::string_view bytes) {
  bool formula =
      !bytes.empty() && (bytes[0] == '=' || bytes[0] == '+' || bytes[0] == '-' || bytes[0] == '@');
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
    const std::string encoded = AnsiText::fromUtf8(text).bytes();
    bytes += csvField(encoded);
    if (AnsiText::fromBytes(encoded).utf8() == text) return;
    if (++inexact <= kInexactNamed) named.emplace_back(text);
  }
};

}  // namespace

WindowAfter addAddress(Store& store, Prompter& prompter, std::string_view address,
                       std::string_view name) {
  if (address.empty()) {
    prompter.inform(msg::kAddressMissing);
    return WindowAfter::StayOpen;
  }
  if (!isUtf8(address) || !isUtf8(name)) {
    prompter.inform(msg::kNotUtf8);
    return WindowAfter::StayOpen;
  }
  const std::string_view shownName = name.empty() ? std::string_view(" ") : name;
  ResultSet rows = store.query("SELECT メール,予備１ FROM メール WHERE メール = ? ;", {address});
  if (rows.eof()) {
    store.execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;", {address, shownName});
  } else {
    store.execute("UPDATE メール SET 予備１ = ? WHERE メール = ? ;", {shownName, address});
  }
  return WindowAfter::Close;
}

std::optional<std::vector<std::string>> searchAddresses(Store& store, Prompter& prompter,
                                                        std::string_view key) {
  if (key.empty()) {
    prompter.inform(msg::kSearchKeyMissing);
    return std::nullopt;
  }
  ResultSet rows = store.query(
      "SELECT メール FROM メール WHERE メール LIKE '*' || ? || '*' ORDER BY rowid ;", {key});
  std::vector<std::string> found;
  found.reserve(rows.rowCount());
  for (; !rows.eof(); rows.next()) found.push_back(rows.text(0));
  return found;
}

DeleteOutcome deleteAddress(Store& store, Prompter& prompter, std::string_view text) {
  if (text.empty()) {
    prompter.inform(msg::kDeleteAddressMissing);
    return DeleteOutcome::Refused;
  }
  if (store.query("SELECT メール FROM メール WHERE メール = ? ;", {text}).eof()) {
    prompter.inform(std::string(text) + std::string(msg::kNotRegisteredSuffix));
    return DeleteOutcome::NotRegistered;
  }
  store.execute("DELETE FROM メール WHERE メール = ? ;", {text});
  prompter.inform(std::string(text) + std::string(msg::kDeletedSuffix));
  return DeleteOutcome::Deleted;
}

DeleteAllOutcome deleteAllAddresses(Store& store, Prompter& prompter) {
  DeleteAllOutcome outcome;
  if (prompter.askYesNo(msg::kDeleteAllQuestion)) {
    store.execute("DELETE FROM メール ;");
    outcome.deleted = true;
  }
  return outcome;
}

namespace {

constexpr std::string_view kRegisteredAddresses =
    "SELECT 予備１,メール FROM メール ORDER BY rowid ;";

}  // namespace

ResultSet registeredAddresses(Store& store) {
  return store.query(kRegisteredAddresses);
}

void forEachRegisteredAddress(Store& store,
                              const std::function<void(std::optional<std::string_view> name,
                                                       std::string_view address)>& visit) {
  store.each(kRegisteredAddresses, {}, [&](const RowView& row) {
    visit(row.isNull(0) ? std::nullopt : std::optional(row.text(0)), row.text(1));
  });
}

std::optional<std::filesystem::path> csvPathOf(std::string_view chosenName) {
  if (chosenName.empty()) return std::nullopt;
  std::string name(chosenName);
  if (name.find(".csv") == std::string::npos) name += ".csv";
  return std::filesystem::path(name);
}

std::optional<std::filesystem::path> csvout(Store& store, Prompter& prompter,
                                            std::string_view chosenName) {
  std::optional<std::filesystem::path> csvpath = csvPathOf(chosenName);
  if (!csvpath) return std::nullopt;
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
        forEachRegisteredAddress(store, [&](auto name, std::string_view address) {
          // No name (Null) is written as one blank, like the blank that an unnamed address is
          // given.
          csv.add(name.value_or(" "));
          csv.bytes += ',';
          csv.add(address);
          csv.bytes += "\r\n";
          if (csv.bytes.size() >= kPiece) put();
        });
      } catch (...) {
        storeFailed = !writeFailed;
        throw;
      }
      put();
    });
  } catch (const Error&) {
    // A failure of the store is the store's to tell; every other one is the file's.
    if (storeFailed) throw;
    throw Error(msg::cannotWriteFile(csvpath->string()));
  }
  if (csv.inexact > 0) {
    prompter.inform(msg::exportedInexactly(csv.inexact, csv.named));
    return csvpath;
  }
  prompter.inform(msg::kExported);
  return csvpath;
}

}  // namespace noctaris

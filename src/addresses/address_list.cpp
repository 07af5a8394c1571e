#include "addresses/address_list.h"

#include <string>

#include "common/error.h"
#include "common/messages.h"
#include "mailbox/ansi_text.h"
#include "mailbox/lines.h"

namespace noctaris {

// A CSV field as a spreadsheet reads it back: quoted when it holds a comma, a quote or a line
// break, and kept from being taken for a formula when a sender's name or address starts like one.
std::string csvField(std::string_view text) {
  bool formula =
      !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@');
  bool special = text.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!formula && !special) return std::string(text);
  std::string field = "\"";
  if (formula) field += '\'';
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

WindowAfter addAddress(Store& store, Prompter& prompter, std::string_view address,
                       std::string_view name) {
  if (address.empty()) {
    prompter.inform(msg::kAddressMissing);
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

ResultSet registeredAddresses(Store& store) {
  return store.query("SELECT 予備１,メール FROM メール ORDER BY rowid ;");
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
  ResultSet rows = registeredAddresses(store);
  std::string text;
  for (; !rows.eof(); rows.next()) {
    // No name (Null) is written as one blank, like the blank that an unnamed address is given.
    const std::string name = rows.isNull(0) ? std::string(" ") : csvField(rows.text(0));
    text += name + "," + csvField(rows.value(1).value_or("")) + "\r\n";
  }
  try {
    writeFileAtomically(*csvpath, AnsiText::fromUtf8(text).bytes());
  } catch (const Error&) {
    throw Error(msg::cannotWriteFile(csvpath->string()));
  }
  prompter.inform(msg::kExported);
  return csvpath;
}

}  // namespace noctaris

#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/prompter.h"
#include "store/store.h"

// The hand-kept address list: add, search, delete, delete all and the CSV export. Each function
// is the whole of one button's work; the window or command that calls it only shows the result.
// Texts are UTF-8; messages go through the prompter. An entry with "*" is a pattern (isPattern):
// it is kept in table パターン and takes part in every operation here like an address.
namespace noctaris {

enum class Registration { Added, Updated };

// Whether an entry is a pattern: by its text (isPattern), or as an export marked it.
enum class EntryKind { ByText, Address, Pattern };

// Registers an address or a pattern with the display name (one blank when the name is empty):
// a new row, or the name of a registered one replaced. Neither text is checked.
Registration registerEntry(Store& store, std::string_view entry, std::string_view name,
                           EntryKind kind = EntryKind::ByText);

// Registers the address or pattern as registerEntry does. The address is taken as typed: blanks
// alone make an address too. An empty address, an address or name that is not UTF-8, or a pattern
// that is too broad (tooBroad: it matches every sender, or strangers of unrelated domains), is
// refused with a message that names the reason: false then. An
// address with a full-width "＠" or "＊" is registered with a warning: it matches no address
// written with "@" and "*". True when registered.
bool addAddress(Store& store, Prompter& prompter, std::string_view address, std::string_view name);

// Every registered address that contains the key, in the order they were registered, then every
// pattern that does. In the key, "*" stands for any run of characters; every other character
// stands for itself, and ASCII letters match either case. An empty key is refused with a
// message and gives none: the list of earlier results stays as it is.
std::optional<std::vector<std::string>> searchAddresses(Store& store, Prompter& prompter,
                                                        std::string_view key);

enum class DeleteOutcome {
  Refused,        // empty text; nothing changes
  Deleted,        // the window empties its search key and its address list
  NotRegistered,  // nothing changes
};

// Deletes one registered address or pattern, telling the user either way.
DeleteOutcome deleteAddress(Store& store, Prompter& prompter, std::string_view text);

// Asks first; deletes every registered address and pattern on Yes. True when deleted.
bool deleteAllAddresses(Store& store, Prompter& prompter);

// Every registered address in the order they were registered, then every pattern, one by one
// without keeping them: the display name (none for Null), the address or pattern, and whether it
// is a pattern.
void forEachRegisteredAddress(
    Store& store, const std::function<void(std::optional<std::string_view> name,
                                           std::string_view address, bool pattern)>& visit);

// The export file for the name chosen in the save dialog: none when the name is empty (the
// dialog was cancelled); ".csv" is appended to a name that does not contain ".csv" anywhere
// (letter case counts, so "list.CSV" becomes "list.CSV.csv").
std::optional<std::filesystem::path> csvPathOf(std::string_view chosenName);

// True when a field's bytes, after any apostrophes, begin with "=", "+", "-" or "@": a
// spreadsheet would take the field for a formula.
bool isFormulaLike(std::string_view bytes);

// One field of an export line, from the CP932 bytes it is written with: quoted, with its quotes
// doubled, when they hold a comma, a double quote, CR or LF; written as "'..." when they are
// formula-like (isFormulaLike), so that the import, which takes one apostrophe off a quoted
// formula-like field, gives back what was written.
std::string csvField(std::string_view bytes);

// Exports every registered address, then every pattern, to a CSV file in CP932, one line each
// in the order of forEachRegisteredAddress: display name (one blank when it has none), comma,
// address or pattern, CR LF; no header; each field as csvField writes it. A text with "*" gets a
// third field that says what it is, "パターン" or "アドレス", so that the import keeps it so; the
// other lines stay "name,address". The file replaces one of that name whole or not at all; a
// link of that name is not followed but refused, naming it. When some addresses or names do not
// read back from CP932 as they are stored (a character CP932 lacks is written as "?"), the message
// says how many and names the first few. Returns the file written, or none when the dialog was
// cancelled (nothing happens then). Throws Error, naming the file, when it cannot be written; no
// message is shown then.
std::optional<std::filesystem::path> exportAddresses(Store& store, Prompter& prompter,
                                                     std::string_view chosenName);
// The export to exactly this file, whatever its name ends with: the desktop program's save dialog
// gives the name the user sees and was asked about.
void exportAddressesTo(Store& store, Prompter& prompter, const std::filesystem::path& file);

}  // namespace noctaris

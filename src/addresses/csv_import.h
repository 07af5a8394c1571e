#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addresses/address_list.h"
#include "common/prompter.h"
#include "store/store.h"

namespace noctaris {

enum class ListEncoding { Cp932, Utf8, Utf16Le, Utf16Be };

// "CP932", "UTF-8", "UTF-16LE" or "UTF-16BE".
std::string_view encodingName(ListEncoding encoding);

// Gives up to size bytes into data; 0 at the end.
using ByteSource = std::function<std::size_t(char* data, std::size_t size)>;

// The encoding of an address list file. A byte-order mark decides (UTF-8, UTF-16LE, UTF-16BE).
// Without one, the file is CP932, as the export writes it, unless more of its lines are UTF-8
// than CP932: a line is UTF-8 when it is UTF-8 and either holds a character of three or four
// bytes or is no CP932 at all (CP932 text forms UTF-8 mostly by runs of half-width katakana,
// "ﾐｷ" is the bytes of "з", which give only two-byte characters). A line that is no text in the
// encoding chosen is skipped by the import, not read in the other one. A file of ASCII alone is
// CP932 too (it reads the same either way).
ListEncoding detectListEncoding(const ByteSource& source);

// One record of an address list file: its lines (from 1; lastLine is later when a quoted name
// holds line breaks), and its name, entry and kind in UTF-8, or why it cannot be registered.
struct ListRecord {
  std::size_t line = 0;
  std::size_t lastLine = 0;
  std::string name;
  std::string address;
  EntryKind kind = EntryKind::ByText;
  std::string_view problem;  // one of the system's texts; empty when the record is read
};

// What reading a whole list found beside its records.
struct ListReading {
  std::size_t lines = 0;      // the lines read, a last one without line end counted
  bool controlBytes = false;  // a NUL or another control character that no text holds
};

// Reads an address list in the encoding given (its byte-order mark, if any, is passed over) and
// gives its records one by one, in the order of their lines, empty lines left out: every other
// line is part of exactly one record. See importAddresses for the format. Holds about one
// record at a time, never more than a little over kLongestRecord bytes.
ListReading readAddressList(const ByteSource& source, ListEncoding encoding,
                            const std::function<void(const ListRecord& record)>& visit);

// The same over bytes in memory, in the encoding given or else the one they are detected in.
std::vector<ListRecord> readAddressList(std::string_view bytes,
                                        std::optional<ListEncoding> encoding = std::nullopt);

// A record longer than this is skipped: nothing a user keeps comes near it.
inline constexpr std::size_t kLongestRecord = 1024 * 1024;

// A line of the import's report: skipped with a reason, or read as one record with the lines
// after it (a quoted name with line breaks).
struct ImportNote {
  std::size_t line;
  std::size_t lastLine;
  std::string_view reason;  // empty for a record read across lines
};

struct ImportResult {
  ListEncoding encoding = ListEncoding::Cp932;
  std::size_t added = 0;
  std::size_t updated = 0;
  std::size_t skipped = 0;
  std::vector<ImportNote> notes;  // the first kNotesShown
  std::size_t notesLeftOut = 0;
};

inline constexpr std::size_t kNotesShown = 100;

// Lines that are no text in the encoding read that a list may hold and still be imported: up to
// this many, or up to 1 % of its lines.
inline constexpr std::size_t kUndecodableLinesAllowed = 10;

// Brings in an address list in the export's format: RFC 4180 records of "name,address" (a
// quoted field may hold commas, doubled quotes and line breaks; CR LF, CR or LF ends a record),
// with a third field "パターン" on a pattern and "アドレス" on an address that holds "*". The
// encoding is the one given, or else the detected one (detectListEncoding). The apostrophe that
// the export puts before a quoted formula-like field is taken off again. Every record is
// registered as add registers it: a marked one as its mark says, an unmarked one with "*" as a
// pattern (a list written by hand), all in one transaction. Also read: a record of the address
// alone, and an unquoted record of more fields, whose last field is the address (a name with
// commas, written unquoted by older exports). The address is trimmed of blanks. Skipped, each
// named with its line: an address without "@", a pattern that is too broad (tooBroad), a field with
// bytes that are not of the encoding, a record longer than kLongestRecord, and a record that
// cannot be read. A quoted field that a record cannot be read with once it runs past
// its line gives up only its first line, and the lines after it are read again on their own.
// Tells the encoding, the counts and the first kNotesShown notes through the prompter. A file
// that cannot be read, a store that fails, and a file that is no text (a NUL or another control
// character, more lines that are not of the encoding than kUndecodableLinesAllowed and 1 % of its
// lines) change nothing and throw Error naming it. The file is read up to the size it had when
// it was opened. A stop asked for (stopRequested, or stopAsked when given, asked between two
// records) throws Stopped, registering nothing.
ImportResult importAddresses(Store& store, Prompter& prompter, const std::filesystem::path& file,
                             std::optional<ListEncoding> encoding = std::nullopt,
                             const std::function<bool()>& stopAsked = {});

}  // namespace noctaris

// The From text of any mail file is the value of its header's From field: the first line of the
// header named "From" in any letter case, blanks before the colon, from after the colon, with
// its continuation lines, joined without their line ends; empty without one. Only a line feed
// ends a line for a mail server, so the reference reads the header by line feeds, and the header
// ends at the first line that is empty there. A head with a second From field, a From field
// that begins after a bare carriage return, or one with a bare carriage return in it names no
// sender: its field is unreadable. The reference works on the whole list of lines.

#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mailbox/mailbox.h"

using noctaris::Cp932Text;
using noctaris::fuzz::expect;

namespace {

// The lines where a line feed, or a carriage return and a line feed, ends a line; a carriage
// return alone stays in its line.
std::vector<std::string> serverLines(std::string_view mail) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < mail.size(); ++i) {
    if (mail[i] == '\n' || (mail[i] == '\r' && i + 1 < mail.size() && mail[i + 1] == '\n')) {
      if (mail[i] == '\r') ++i;
      lines.emplace_back();
    } else {
      lines.back() += mail[i];
    }
  }
  return lines;
}

// Where the value of a From field begins in the text: after "From", blanks and the colon.
std::optional<std::size_t> fromValueAt(std::string_view text) {
  if (text.size() < 5 || (text[0] | 0x20) != 'f' || (text[1] | 0x20) != 'r' ||
      (text[2] | 0x20) != 'o' || (text[3] | 0x20) != 'm') {
    return std::nullopt;
  }
  const std::size_t colon = text.find_first_not_of(" \t", 4);
  if (colon == std::string::npos || text[colon] != ':') return std::nullopt;
  return colon + 1;
}

bool continues(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

struct Reference {
  bool found = false;
  std::string value;  // of the first From field, where it can be read
  bool unreadable = false;
};

Reference reference(std::string_view mail) {
  const std::vector<std::string> lines = serverLines(mail);
  Reference found;
  int fields = 0;
  for (std::size_t i = 0; i < lines.size() && !lines[i].empty(); ++i) {
    const std::string& line = lines[i];
    // Each piece after a bare carriage return is a line of its own for another reader.
    for (std::size_t cr = line.find('\r'); cr != std::string::npos; cr = line.find('\r', cr + 1)) {
      if (fromValueAt(std::string_view(line).substr(cr + 1))) {
        ++fields;
        found.unreadable = true;
      }
    }
    if (continues(line)) continue;
    const std::optional<std::size_t> at = fromValueAt(line);
    if (!at) continue;
    std::string extent = line;
    for (std::size_t next = i + 1; next < lines.size() && continues(lines[next]); ++next) {
      extent += lines[next];
    }
    if (extent.find('\r') != std::string::npos) found.unreadable = true;
    if (++fields == 1) found.value = extent.substr(*at);
  }
  found.found = fields > 0;
  if (fields > 1) found.unreadable = true;
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view mail = noctaris::fuzz::bytesOf(data, size);
  const std::filesystem::path file = noctaris::fuzz::scratchFolder() / "mail.ALM";
  noctaris::fuzz::writeFile(file, mail);
  const noctaris::FromLines from = noctaris::fromLinesOf(file);
  const Reference expected = reference(mail);
  expect(from.field.isUnreadable() == expected.unreadable,
         "a second From field or a bare carriage return beside it names no sender");
  const Cp932Text* value = from.fieldValue();
  expect((value != nullptr) == (expected.found && !expected.unreadable),
         "a From field that names a sender");
  if (value) expect(value->bytes() == expected.value, "the From field's value");
  if (!expected.found) expect(from.fromText.bytes().empty(), "no From text without a From field");
  return 0;
}

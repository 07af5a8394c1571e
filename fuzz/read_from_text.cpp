// The From text of any mail file is the deciding From line from its sixth character on (the first
// line that begins with "From:", else the first that holds it), with the continuation lines right
// after it; empty without such a line. Its From field is the first line of the header (before
// the first empty line) named "From" in any letter case, blanks before the colon, with its
// continuation lines, where a bare line feed ends a line of the header too; none without one.
// The references work on the whole list of lines.

#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "mailbox/crlf_lines.h"
#include "mailbox/mailbox.h"

using noctaris::Cp932Text;
using noctaris::fuzz::expect;

namespace {

std::string continued(const std::vector<Cp932Text>& lines, std::size_t line, std::string text) {
  for (std::size_t i = line + 1;
       i < lines.size() && (lines[i].startsWith(U" ") || lines[i].startsWith(U"\t")); ++i) {
    text += lines[i].bytes();
  }
  return text;
}

std::string reference(const std::vector<Cp932Text>& lines) {
  std::optional<std::size_t> deciding;
  for (std::size_t i = 0; i < lines.size() && !deciding; ++i) {
    if (lines[i].startsWith(U"From:")) deciding = i;
  }
  for (std::size_t i = 0; i < lines.size() && !deciding; ++i) {
    if (lines[i].contains(U"From:")) deciding = i;
  }
  if (!deciding) return {};
  return continued(lines, *deciding, lines[*deciding].mid(6).bytes());
}

// The mail's lines where a carriage return, a line feed or both in this order end a line.
std::vector<std::string> headerLines(std::string_view mail) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < mail.size(); ++i) {
    if (mail[i] == '\r' || mail[i] == '\n') {
      if (mail[i] == '\r' && i + 1 < mail.size() && mail[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += mail[i];
    }
  }
  return lines;
}

std::optional<std::string> fieldReference(std::string_view mail) {
  const std::vector<std::string> lines = headerLines(mail);
  for (std::size_t i = 0; i < lines.size() && !lines[i].empty(); ++i) {
    const std::string& bytes = lines[i];
    if (bytes.size() < 5 || (bytes[0] | 0x20) != 'f' || (bytes[1] | 0x20) != 'r' ||
        (bytes[2] | 0x20) != 'o' || (bytes[3] | 0x20) != 'm') {
      continue;
    }
    const std::size_t colon = bytes.find_first_not_of(" \t", 4);
    if (colon == std::string::npos || bytes[colon] != ':') continue;
    std::string field = bytes.substr(colon + 1);
    for (++i; i < lines.size() && (lines[i].starts_with(' ') || lines[i].starts_with('\t')); ++i) {
      field += lines[i];
    }
    return field;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view mail = noctaris::fuzz::bytesOf(data, size);
  const std::filesystem::path file = noctaris::fuzz::scratchFolder() / "mail.ALM";
  noctaris::fuzz::writeFile(file, mail);
  const std::vector<Cp932Text> lines = noctaris::readLines(std::string(mail), file);
  const noctaris::FromLines from = noctaris::fromLinesOf(file);
  expect(from.fromText.bytes() == reference(lines),
         "the deciding From line with its continuation lines");
  const std::optional<std::string> field = fieldReference(mail);
  const Cp932Text* value = from.fieldValue();
  expect((value != nullptr) == field.has_value() && (!field || value->bytes() == *field),
         "the header's From field");
  return 0;
}

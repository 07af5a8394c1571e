// Any file read as an address list gives records in the order of their lines, each line that is
// not empty in exactly one record; each read one has an address that holds "@", no blank at
// either end and no NUL, in UTF-8, and is a pattern only when it holds "*" and is no pattern of
// every sender. A line of export fields, with the mark the export gives a text with "*", reads
// back as the name, the address and the kind it was written from, in UTF-8 and in UTF-16.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "addresses/address_list.h"
#include "addresses/csv_import.h"
#include "addresses/patterns.h"
#include "common/messages.h"
#include "common/text.h"
#include "fuzz_support.h"

using noctaris::fuzz::expect;

namespace {

// The lines of a text that hold something, numbered from 1 as the import numbers them.
std::vector<std::size_t> linesWithText(std::string_view text) {
  std::vector<std::size_t> lines;
  std::size_t line = 1;
  bool empty = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      empty = false;
      continue;
    }
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (!empty) lines.push_back(line);
    ++line;
    empty = true;
  }
  if (!empty) lines.push_back(line);
  return lines;
}

std::string utf16Of(std::string_view utf8, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  auto unit = [&](char32_t u) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  };
  for (const char32_t c : noctaris::toU32(utf8)) {
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = noctaris::fuzz::bytesOf(data, size);
  const std::vector<noctaris::ListRecord> records = noctaris::readAddressList(bytes);
  std::vector<std::size_t> covered;
  std::size_t after = 0;
  for (const noctaris::ListRecord& record : records) {
    expect(record.line > after && record.lastLine >= record.line,
           "the records come in the order of their lines, each line in one");
    after = record.lastLine;
    for (std::size_t line = record.line; line <= record.lastLine; ++line) covered.push_back(line);
    if (!record.problem.empty()) continue;
    expect(record.address.find('@') != std::string::npos, "an address holds an at sign");
    expect(!record.address.starts_with(' ') && !record.address.ends_with(' '),
           "an address has no blank at either end");
    expect(noctaris::isUtf8(record.address) && noctaris::isUtf8(record.name), "UTF-8 texts");
    expect(record.address.find('\0') == std::string::npos &&
               record.name.find('\0') == std::string::npos,
           "no NUL");
    const bool pattern =
        record.kind == noctaris::EntryKind::Pattern ||
        (record.kind == noctaris::EntryKind::ByText && noctaris::isPattern(record.address));
    expect(!pattern || (noctaris::isPattern(record.address) && !noctaris::tooBroad(record.address)),
           "a pattern holds \"*\" and is not too broad");
  }
  const noctaris::ListEncoding encoding =
      noctaris::detectListEncoding([rest = bytes](char* out, std::size_t n) mutable {
        n = std::min(n, rest.size());
        std::copy_n(rest.data(), n, out);
        rest.remove_prefix(n);
        return n;
      });
  if (encoding == noctaris::ListEncoding::Cp932 || encoding == noctaris::ListEncoding::Utf8) {
    std::string_view text = bytes;
    if (encoding == noctaris::ListEncoding::Utf8 && text.starts_with("\xEF\xBB\xBF")) {
      text.remove_prefix(3);
    }
    for (const std::size_t line : linesWithText(text)) {
      expect(std::find(covered.begin(), covered.end(), line) != covered.end(),
             "every line that is not empty is read or named");
    }
  }

  FuzzedDataProvider input(data, size);
  const bool marked = input.ConsumeBool();  // a pattern, when the address has "*"
  const std::string name = input.ConsumeRandomLengthString();
  const std::string address = input.ConsumeRemainingBytesAsString();
  if (!noctaris::isUtf8(name) || !noctaris::isUtf8(address) ||
      address.find('@') == std::string::npos || address.starts_with(' ') ||
      address.ends_with(' ') ||
      address.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos ||
      name.find('\0') != std::string::npos || name.size() + address.size() > 1000) {
    return 0;
  }
  const bool pattern = marked && noctaris::isPattern(address);
  if (pattern && noctaris::tooBroad(address)) return 0;
  std::string line = noctaris::csvField(name) + "," + noctaris::csvField(address);
  if (noctaris::isPattern(address)) {
    line += ",";
    line += pattern ? noctaris::msg::kPatternMark : noctaris::msg::kAddressMark;
  }
  line += "\r\n";
  const noctaris::EntryKind kind =
      !noctaris::isPattern(address)
          ? noctaris::EntryKind::ByText
          : (pattern ? noctaris::EntryKind::Pattern : noctaris::EntryKind::Address);
  for (const std::string& file :
       {"\xEF\xBB\xBF" + line, utf16Of(line, false), utf16Of(line, true)}) {
    const auto read = noctaris::readAddressList(file);
    expect(read.size() == 1 && read[0].problem.empty(), "the line is read");
    expect(read[0].name == name && read[0].address == address && read[0].kind == kind,
           "the line reads back as its name, address and kind");
  }
  return 0;
}

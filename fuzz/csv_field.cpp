// A line of export fields, read back by a plain RFC 4180 reader, gives the fields again: each as
// it was, or after an apostrophe when it begins like a formula.

#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <vector>

#include "addresses/address_list.h"
#include "fuzz_support.h"

using noctaris::fuzz::expect;

namespace {

using Record = std::vector<std::string>;

// The records of a CSV text; none when it is not RFC 4180: a quote inside an unquoted field, a
// line break outside quotes that is not CR LF, an unclosed quote, or text after a closing quote.
std::optional<std::vector<Record>> readCsv(std::string_view csv) {
  std::vector<Record> records;
  Record record;
  std::size_t i = 0;
  for (;;) {
    std::string field;
    if (i < csv.size() && csv[i] == '"') {
      for (++i;; ++i) {
        if (i == csv.size()) return std::nullopt;
        if (csv[i] != '"') {
          field += csv[i];
        } else if (i + 1 < csv.size() && csv[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    } else {
      for (; i < csv.size() && csv[i] != ',' && csv[i] != '\r'; ++i) {
        if (csv[i] == '"' || csv[i] == '\n') return std::nullopt;
        field += csv[i];
      }
    }
    record.push_back(std::move(field));
    if (i == csv.size()) break;
    if (csv[i] == ',') {
      ++i;
      continue;
    }
    if (csv.substr(i, 2) != "\r\n") return std::nullopt;
    i += 2;
    records.push_back(std::move(record));
    record.clear();
    if (i == csv.size()) return records;
  }
  records.push_back(std::move(record));
  return records;
}

std::string readBack(std::string_view text) {
  const bool formula =
      !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@');
  return (formula ? "'" : "") + std::string(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string name = input.ConsumeRandomLengthString();
  const std::string address = input.ConsumeRemainingBytesAsString();
  const std::string line = noctaris::csvField(name) + "," + noctaris::csvField(address) + "\r\n";
  const std::optional<std::vector<Record>> records = readCsv(line);
  expect(records.has_value(), "the line is RFC 4180");
  expect(*records == std::vector<Record>{{readBack(name), readBack(address)}},
         "the line reads back as its two fields");
  return 0;
}

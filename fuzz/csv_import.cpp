// Any file read as an address list gives records in order, each read one with an address that
// holds "@" and no blank at either end, in UTF-8. A line of export fields in a marked UTF-8 file
// reads back as the name and the address it was written from.

#include <fuzzer/FuzzedDataProvider.h>

#include "addresses/address_list.h"
#include "addresses/csv_import.h"
#include "common/text.h"
#include "fuzz_support.h"

using noctaris::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t line = 1;
  for (const noctaris::ListRecord& record :
       noctaris::readAddressList(noctaris::fuzz::bytesOf(data, size))) {
    expect(record.line >= line, "the records come in the order of their lines");
    line = record.line;
    if (!record.problem.empty()) continue;
    expect(record.address.find('@') != std::string::npos, "an address holds an at sign");
    expect(!record.address.starts_with(' ') && !record.address.ends_with(' '),
           "an address has no blank at either end");
    expect(noctaris::isUtf8(record.address) && noctaris::isUtf8(record.name), "UTF-8 texts");
  }

  FuzzedDataProvider input(data, size);
  const std::string name = input.ConsumeRandomLengthString();
  const std::string address = input.ConsumeRemainingBytesAsString();
  if (!noctaris::isUtf8(name) || !noctaris::isUtf8(address) ||
      address.find('@') == std::string::npos || address.starts_with(' ') ||
      address.ends_with(' ')) {
    return 0;
  }
  const auto records = noctaris::readAddressList("\xEF\xBB\xBF" + noctaris::csvField(name) + "," +
                                                 noctaris::csvField(address) + "\r\n");
  expect(records.size() == 1 && records[0].problem.empty(), "the line is read");
  expect(records[0].name == name && records[0].address == address,
         "the line reads back as its name and address");
  return 0;
}

// The From text of any mail file is the deciding From line from its sixth character on (the first
// line that begins with "From:", else the first that holds it), with the continuation lines right
// after it; empty without such a line. The reference works on the whole list of lines.

#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "mailbox/lines.h"
#include "mailbox/mailbox.h"

using noctaris::AnsiText;
using noctaris::fuzz::expect;

namespace {

std::string reference(const std::vector<AnsiText>& lines) {
  std::optional<std::size_t> deciding;
  for (std::size_t i = 0; i < lines.size() && !deciding; ++i) {
    if (lines[i].startsWith(U"From:")) deciding = i;
  }
  for (std::size_t i = 0; i < lines.size() && !deciding; ++i) {
    if (lines[i].contains(U"From:")) deciding = i;
  }
  if (!deciding) return {};
  std::string text = lines[*deciding].mid(6).bytes();
  for (std::size_t i = *deciding + 1;
       i < lines.size() && (lines[i].startsWith(U" ") || lines[i].startsWith(U"\t")); ++i) {
    text += lines[i].bytes();
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view mail = noctaris::fuzz::bytesOf(data, size);
  const std::filesystem::path file = noctaris::fuzz::scratchFolder() / "mail.ALM";
  noctaris::fuzz::writeFile(file, mail);
  const AnsiText from = noctaris::fromdata(file);
  expect(from.bytes() == reference(noctaris::readLines(std::string(mail), file)),
         "the deciding From line with its continuation lines");
  return 0;
}

// The refusal of patterns that are too broad: no pattern that add and import accept matches two
// addresses of unrelated registrable domains, whatever the spelling of the pattern (full-width
// stars, a trailing dot, Unicode or punycode, letter case) and of the addresses.

#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <string>

#include "addresses/domain.h"
#include "addresses/patterns.h"
#include "fuzz_support.h"

using noctaris::fuzz::expect;

namespace {

// The registrable domain of an address as the check compares it: its domain in the normal form.
std::optional<std::string> ownerOf(const std::string& address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string::npos) return std::nullopt;
  return noctaris::registrableDomain(noctaris::normalDomain(address.substr(at + 1)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string pattern = input.ConsumeRandomLengthString(200);
  const std::string first = input.ConsumeRandomLengthString(200);
  const std::string second = input.ConsumeRemainingBytesAsString();
  if (!noctaris::isPattern(pattern) || noctaris::tooBroad(pattern)) return 0;
  const noctaris::PatternList list({pattern});
  if (!list.matches(first) || !list.matches(second)) return 0;
  const std::optional<std::string> firstOwner = ownerOf(first);
  const std::optional<std::string> secondOwner = ownerOf(second);
  if (!firstOwner || !secondOwner) return 0;
  expect(*firstOwner == *secondOwner,
         "an accepted pattern matches addresses of one registrable domain only");
  return 0;
}

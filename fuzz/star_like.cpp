// The store's LIKE, called from SQL as the search calls it, and the function behind it, agree
// with a plain matcher: "*" stands for any run of bytes, every other byte for itself, ASCII
// letters in either case.

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "store/like.h"
#include "store/store.h"

using noctaris::fuzz::expect;

namespace {

char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// matched[j]: the pattern read so far matches the first j bytes of the text.
bool reference(std::string_view pattern, std::string_view text) {
  std::vector<bool> matched(text.size() + 1, false);
  matched[0] = true;
  for (char p : pattern) {
    std::vector<bool> next(text.size() + 1, false);
    for (std::size_t j = 0; j <= text.size(); ++j) {
      if (p == '*') {
        next[j] = matched[j] || (j > 0 && next[j - 1]);
      } else {
        next[j] = j > 0 && matched[j - 1] && fold(p) == fold(text[j - 1]);
      }
    }
    matched.swap(next);
  }
  return matched[text.size()];
}

noctaris::Store& store() {
  static const std::unique_ptr<noctaris::Store> instance =
      noctaris::Store::open(noctaris::fuzz::scratchFolder() / "data.mdb");
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string pattern = input.ConsumeRandomLengthString();
  const std::string text = input.ConsumeRemainingBytesAsString();
  const bool expected = reference(pattern, text);
  expect(noctaris::starLike(pattern, text) == expected, "the function matches as the reference");
  const noctaris::ResultSet rows = store().query("SELECT ? LIKE ? ;", {text, pattern});
  expect(rows.text(0) == (expected ? "1" : "0"), "LIKE in SQL matches as the reference");
  return 0;
}

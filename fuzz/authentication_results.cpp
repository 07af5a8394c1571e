// The reader of Authentication-Results fields on any bytes: it reads nothing past the field (the
// field is a block of its own, so a read past it is a finding), names, methods and results come
// in lower case without blanks, what follows the line end that ends the field changes nothing,
// and a blank folded onto a line of its own reads as the blank.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "mailbox/authentication_results.h"

using noctaris::AuthenticationResult;
using noctaris::AuthenticationResults;
using noctaris::readAuthenticationResults;
using noctaris::fuzz::expect;

namespace {

// A name as the reader gives it: no upper-case letter and nothing that ends a word.
bool isFoldedName(const std::string& name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '(' ||
           c == '"' || c == '=' || c == ';';
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(noctaris::fuzz::bytesOf(data, size));
  const std::unique_ptr<char[]> block(new char[size]);
  std::copy(input.begin(), input.end(), block.get());
  const std::optional<AuthenticationResults> read =
      readAuthenticationResults(std::string_view(block.get(), size));
  if (read) {
    expect(!read->authservId.empty() || !read->results.empty(),
           "a field names its server, or begins with a result");
    // A field without an authserv-id begins with a result, before any semicolon.
    expect(read->results.size() <=
               static_cast<std::size_t>(std::count(input.begin(), input.end(), ';')) +
                   (read->authservId.empty() ? 1 : 0),
           "no more results than semicolons, and the first one of a field without a server");
    for (const AuthenticationResult& result : read->results) {
      expect(!result.method.empty() && isFoldedName(result.method), "a method is a folded name");
      expect(isFoldedName(result.result), "a result is a folded name");
      for (const auto& property : result.properties) {
        expect(!property.first.empty() && isFoldedName(property.first),
               "a property's name is a folded name");
      }
    }
  }

  expect(
      readAuthenticationResults(input + "\r\nX-Other: x; dmarc=fail header.from=a.example") == read,
      "a line end that no blank follows ends the field");
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] != ' ') continue;
    const char before = i > 0 ? input[i - 1] : '\0';
    if (before == '\\' || before == '\r' || before == '\n') break;
    std::string folded = input;
    folded.insert(i, "\r\n");
    expect(readAuthenticationResults(folded) == read, "a fold reads as the blank after it");
    break;
  }
  return 0;
}

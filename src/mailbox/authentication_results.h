#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace noctaris {

// One result of an Authentication-Results field, such as "dmarc=fail (p=REJECT)
// header.from=bank.example": the method and the result in lower case (a method's version is
// dropped), and its properties in their order, each as "ptype.property" in lower case (a reason
// as "reason") with its value as written, quotes taken off.
struct AuthenticationResult {
  std::string method;
  std::string result;
  std::vector<std::pair<std::string, std::string>> properties;

  // The value of the first property of that name; none without one.
  std::optional<std::string_view> property(std::string_view name) const;

  bool operator==(const AuthenticationResult&) const = default;
};

// What an Authentication-Results field says: which server judged the mail (authserv-id), and
// its results in their order.
struct AuthenticationResults {
  std::string authservId;
  std::vector<AuthenticationResult> results;

  bool operator==(const AuthenticationResults&) const = default;
};

// Reads the value of an Authentication-Results field (the bytes after its colon) as mail writes
// it: comments are passed over, values may be quoted, results are separated by semicolons, and a
// result or property that cannot be read is passed over with the rest of its result. A line end
// followed by a blank or a tab folds the field; any other line end (CRLF, CR or a bare LF) ends
// it. None when the field names no server.
std::optional<AuthenticationResults> readAuthenticationResults(std::string_view value);

// The name of the field, which a header line starts with in any letter case.
inline constexpr std::string_view kAuthenticationResultsName = "authentication-results";

}  // namespace noctaris

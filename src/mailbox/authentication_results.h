#pragma once

#include <cstddef>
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

// What an Authentication-Results field says: which server judged the mail (authserv-id, empty for
// a field written without one), and its results in their order.
struct AuthenticationResults {
  std::string authservId;
  std::vector<AuthenticationResult> results;

  bool operator==(const AuthenticationResults&) const = default;
};

// Reads the value of an Authentication-Results field (the bytes after its colon) as mail writes
// it: comments are passed over, values may be quoted, results are separated by semicolons, and a
// result or property that cannot be read is passed over with the rest of its result. A line end
// followed by a blank or a tab folds the field; any other line end (CRLF, CR or a bare LF) ends
// it. A field that begins with a result ("spf=fail (sender IP is ...) smtp.mailfrom=...; dkim=none;
// dmarc=fail action=none header.from=...", as one large provider writes it) has no authserv-id and
// is read from that result on. None when the field names neither a server nor a result first.
std::optional<AuthenticationResults> readAuthenticationResults(std::string_view value);

// The Authentication-Results fields of a mail's head above its From field, topmost first, each
// value with its continuation lines joined (every server on the way adds its fields on top of what
// it received, so those below the From field were written by the sender and are not kept). They
// are kept up to kLongestAuthenticationResults bytes in all; cut says that more followed.
struct AuthenticationFields {
  std::vector<std::string> values;
  bool cut = false;

  bool operator==(const AuthenticationFields&) const = default;
};

// More bytes of Authentication-Results fields are not kept: no server writes that much, and the
// verdict on a mail whose fields were cut is that its sender is not proven (see forgedSenderIn).
inline constexpr std::size_t kLongestAuthenticationResults = 64 * 1024;

// The name of the field, which a header line starts with in any letter case.
inline constexpr std::string_view kAuthenticationResultsName = "authentication-results";

}  // namespace noctaris

#include "addresses/provider_verdict.h"

#include <algorithm>

#include "addresses/domain.h"
#include "common/messages.h"
#include "common/text.h"
#include "mailbox/authentication_results.h"

namespace noctaris {

namespace {

constexpr std::string_view kDmarc = "dmarc";
constexpr std::string_view kFail = "fail";

// The domain of an address, or a domain alone: what follows its last at sign.
std::string_view domainPart(std::string_view address) {
  const std::size_t at = address.rfind('@');
  return at == std::string_view::npos ? address : address.substr(at + 1);
}

}  // namespace

bool mayJudgeForged(std::string_view authenticationResults) {
  const auto found =
      std::search(authenticationResults.begin(), authenticationResults.end(), kFail.begin(),
                  kFail.end(), [](char c, char wanted) { return foldAscii(c) == wanted; });
  return found != authenticationResults.end();
}

std::optional<ForgedSender> forgedSenderIn(std::string_view authenticationResults,
                                           const std::vector<std::string>& fromDomains) {
  if (fromDomains.empty() || !mayJudgeForged(authenticationResults)) return std::nullopt;
  const std::optional<AuthenticationResults> field =
      readAuthenticationResults(authenticationResults);
  if (!field) return std::nullopt;
  for (const AuthenticationResult& result : field->results) {
    if (result.method != kDmarc || result.result != kFail) continue;
    const std::optional<std::string_view> judged = result.property("header.from");
    if (!judged || domainPart(*judged).empty()) continue;
    const std::string domain = normalDomain(domainPart(*judged));
    if (std::find(fromDomains.begin(), fromDomains.end(), domain) != fromDomains.end()) {
      return ForgedSender{field->authservId, std::string(kDmarc) + "=" + std::string(kFail),
                          std::string(*judged)};
    }
  }
  return std::nullopt;
}

std::string forgedSenderNote(const ForgedSender& forged) {
  return msg::forgedSenderNote(forged.server, forged.result, forged.domain);
}

}  // namespace noctaris

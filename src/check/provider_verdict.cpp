/*
 * Reads the provider's DMARC verdict from a mail's Authentication-Results field. The first
 * dmarc=fail result whose header.from domain matches the domain of a From-field mailbox becomes a
 * ForgedSender. Domains are matched after folding case and dropping a trailing dot. The remaining
 * functions word that verdict for display.
 */
#include "check/provider_verdict.h"

#include <vector>

#include "addresses/from_field.h"
#include "common/messages.h"
#include "common/text.h"
#include "mailbox/authentication_results.h"

namespace noctaris {

namespace {

constexpr std::string_view kDmarc = "dmarc";
constexpr std::string_view kFail = "fail";

// The domain of an address or of a domain alone: what follows its last at sign.
std::string_view domainPart(std::string_view address) {
  const std::size_t at = address.rfind('@');
  return at == std::string_view::npos ? address : address.substr(at + 1);
}

}  // namespace

std::string asciiFoldedDomain(std::string_view domain) {
  // Only one trailing dot is dropped.
  if (domain.ends_with('.')) domain.remove_suffix(1);
  return foldAscii(domain);
}

std::optional<ForgedSender> forgedSenderOf(const FromLines& from) {
  if (!from.authenticationResults) return std::nullopt;
  const std::optional<AuthenticationResults> field =
      readAuthenticationResults(*from.authenticationResults);
  if (!field) return std::nullopt;
  std::vector<std::string> domains;
  for (const AuthenticationResult& result : field->results) {
    // Method and result are compared byte for byte, as readAuthenticationResults gives them.
    if (result.method != kDmarc || result.result != kFail) continue;
    const std::optional<std::string_view> judged = result.property("header.from");
    if (!judged || judged->empty()) continue;
    // The From field's domains are worked out only once, at the first dmarc=fail result that names
    // a header.from.
    if (domains.empty()) {
      for (const std::string& address : addressesOfFromField(from.field().bytes())) {
        domains.push_back(asciiFoldedDomain(domainPart(address)));
      }
    }
    const std::string domain = asciiFoldedDomain(domainPart(*judged));
    for (const std::string& own : domains) {
      if (own == domain) {
        // The result text is always "dmarc=fail", and the domain is kept as the field writes it,
        // unfolded.
        return ForgedSender{field->authservId, std::string(kDmarc) + "=" + std::string(kFail),
                            std::string(*judged)};
      }
    }
  }
  // Reached when no failing result names one of the From field's domains, including when the From
  // field yields no addresses.
  return std::nullopt;
}

std::string forgedSenderNote(const ForgedSender& forged) {
  return msg::forgedSenderNote(forged.server, forged.result, forged.domain);
}

std::string forgedSenderExplanation(const ForgedSender& forged) {
  return msg::forgedSenderExplanation(forged.server, forged.result, forged.domain);
}

}  // namespace noctaris

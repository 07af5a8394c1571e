/*
 * Reads the provider's verdict on a mail's sender out of its Authentication-Results fields and
 * words it for display. mayJudgeForged is a cheap filter run before any parsing. forgedSenderIn
 * then reads the topmost field to fix the server, scans it and the later fields of that server for
 * dmarc results, and picks a verdict Kind. forgedSenderNote and forgedSenderExplanation turn a
 * verdict into text, choosing the message by its Kind.
 */
#include "addresses/provider_verdict.h"

#include <algorithm>

#include "addresses/domain.h"
#include "common/messages.h"
#include "common/text.h"

namespace noctaris {

namespace {

constexpr std::string_view kDmarc = "dmarc";
constexpr std::string_view kFail = "fail";

// The domain of an address, or a domain alone: what follows its last at sign.
std::string_view domainPart(std::string_view address) {
  const std::size_t at = address.rfind('@');
  return at == std::string_view::npos ? address : address.substr(at + 1);
}

// Only the text's characters are folded, so the word must already be given folded, as kDmarc is;
// "DMARC=fail" then matches.
bool containsFolded(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [](char c, char wanted) { return foldAscii(c) == wanted; }) != text.end();
}

// The server's name as the messages show it.
std::string_view serverShown(const ForgedSender& forged) {
  return forged.server.empty() ? msg::kUnnamedServer : std::string_view(forged.server);
}

}  // namespace

bool mayJudgeForged(const AuthenticationFields& fields) {
  return fields.cut ||
         std::any_of(fields.values.begin(), fields.values.end(),
                     [](const std::string& value) { return containsFolded(value, kDmarc); });
}

std::optional<ForgedSender> forgedSenderIn(const AuthenticationFields& fields,
                                           const std::vector<std::string>& fromDomains) {
  if (fromDomains.empty() || fields.values.empty() || !mayJudgeForged(fields)) return std::nullopt;
  std::optional<std::string> server;  // the topmost field's authserv-id, once it is read
  std::optional<ForgedSender> otherDomain;
  for (const std::string& value : fields.values) {
    std::optional<AuthenticationResults> field = readAuthenticationResults(value);
    // The first field read fixes the server: its folded authserv-id is what every later field must
    // carry to count.
    if (!server) {
      // When the topmost field cannot be read, no field is looked at, and only a cut can still
      // give a verdict.
      if (!field) break;  // a topmost field that cannot be read says nothing
      server = foldAscii(field->authservId);
    } else if (!field || foldAscii(field->authservId) != *server) {
      continue;
    }
    for (AuthenticationResult& result : field->results) {
      if (result.method != kDmarc) continue;
      const std::optional<std::string_view> judged = result.property("header.from");
      if (!judged || domainPart(*judged).empty()) continue;
      // header.from is normalized so that it compares with fromDomains, which are in the normal
      // form too.
      const std::string domain = normalDomain(domainPart(*judged));
      const bool read =
          std::find(fromDomains.begin(), fromDomains.end(), domain) != fromDomains.end();
      // A fail for a From domain returns at once, ahead of any other-domain result seen before it.
      if (read && result.result == kFail) {
        return ForgedSender{field->authservId, std::string(kDmarc) + "=" + std::string(kFail),
                            std::string(*judged), ForgedSender::Kind::kFailed};
      }
      // Only the first result for another domain is kept; later ones are ignored.
      if (!read && !otherDomain) {
        otherDomain = ForgedSender{field->authservId, std::string(kDmarc) + "=" + result.result,
                                   std::string(*judged), ForgedSender::Kind::kOtherDomain};
      }
    }
  }
  if (otherDomain) return otherDomain;
  if (fields.cut) {
    // The cut verdict names the topmost field's server, or none when that field cannot be read.
    std::optional<AuthenticationResults> top = readAuthenticationResults(fields.values.front());
    return ForgedSender{top ? top->authservId : std::string(),
                        std::string(kDmarc) + "=" + std::string(kFail),
                        {},
                        ForgedSender::Kind::kCut};
  }
  return std::nullopt;
}

std::string forgedSenderNote(const ForgedSender& forged) {
  switch (forged.kind) {
    case ForgedSender::Kind::kOtherDomain:
      return msg::otherSenderNote(serverShown(forged), forged.result, forged.domain);
    case ForgedSender::Kind::kCut:
      return msg::cutVerdictNote(serverShown(forged));
    case ForgedSender::Kind::kFailed:
      // kFailed leaves the switch and falls through to the forged-sender message below.
      break;
  }
  return msg::forgedSenderNote(serverShown(forged), forged.result, forged.domain);
}

std::string forgedSenderExplanation(const ForgedSender& forged) {
  switch (forged.kind) {
    case ForgedSender::Kind::kOtherDomain:
      return msg::explainOtherSender(serverShown(forged), forged.result, forged.domain);
    case ForgedSender::Kind::kCut:
      return msg::explainCutVerdict(serverShown(forged));
    case ForgedSender::Kind::kFailed:
      break;
  }
  return msg::explainForged(serverShown(forged), forged.result, forged.domain);
}

}  // namespace noctaris

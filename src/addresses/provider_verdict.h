#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailbox/authentication_results.h"

namespace noctaris {

// The verdict of the user's mail provider that a mail's sender is not the one its From field
// names: the provider's Authentication-Results fields say dmarc=fail for the domain of the From
// field, or judged the From field of another domain than the one the check read (so the provider
// and the check read two different senders), or were too long to be read whole.
struct ForgedSender {
  enum class Kind {
    kFailed,       // dmarc=fail for a domain of the From field
    kOtherDomain,  // a dmarc result whose header.from is none of the From field's domains
    kCut,          // the fields were longer than kLongestAuthenticationResults
  };
  std::string server;  // the authserv-id of the server that judged it; empty when it names none
  std::string result;  // how it judged, as "dmarc=fail"
  std::string domain;  // header.from as the field writes it; empty for kCut
  Kind kind = Kind::kFailed;

  bool operator==(const ForgedSender&) const = default;
};

// False when Authentication-Results fields cannot give a verdict (they hold no "dmarc" in any
// letter case, and were not cut), so that most mails are passed over without reading them.
bool mayJudgeForged(const AuthenticationFields& fields);

// The verdict that a mail's Authentication-Results fields give on a mail whose From field's
// mailboxes have these domains (normalDomain). The fields that count are the topmost one and every
// other one with its authserv-id (a provider may write dkim and dmarc in two fields; a topmost
// field without an authserv-id counts with the others written without one). In them, a dmarc
// result "fail" whose header.from, in the normal form, is one of the domains gives kFailed; else
// fields that were cut give kCut; else a dmarc result whose header.from is none of the domains
// gives kOtherDomain. None for every other case: dmarc=pass, none or temperror for the domain read,
// no dmarc result, no header.from, a field of another server, no domains.
std::optional<ForgedSender> forgedSenderIn(const AuthenticationFields& fields,
                                           const std::vector<std::string>& fromDomains);

// The verdict in a line: which server judged the mail and how (the junk list's tooltip, the
// command line's rows).
std::string forgedSenderNote(const ForgedSender& forged);

// Why the verdict moves the mail, for check --explain.
std::string forgedSenderExplanation(const ForgedSender& forged);

}  // namespace noctaris

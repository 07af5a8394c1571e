#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace noctaris {

// The verdict of the user's mail provider that a mail's sender is forged: the topmost
// Authentication-Results field of its header says dmarc=fail for the domain of its From field.
struct ForgedSender {
  std::string server;  // the authserv-id of the server that judged it
  std::string result;  // how it judged, as "dmarc=fail"
  std::string domain;  // header.from as the field writes it

  bool operator==(const ForgedSender&) const = default;
};

// False when the value of an Authentication-Results field cannot say that a sender is forged (it
// holds no "fail" in any letter case), so that most mails are passed over without reading it.
bool mayJudgeForged(std::string_view authenticationResults);

// The verdict that an Authentication-Results field's value (as FromLines keeps it) gives on a mail
// whose From field's mailboxes have these domains (normalDomain): a dmarc result "fail" whose
// header.from, in the normal form, is one of them. None for every other field: dmarc=pass, none,
// temperror, no dmarc result, no header.from, or one about another domain.
std::optional<ForgedSender> forgedSenderIn(std::string_view authenticationResults,
                                           const std::vector<std::string>& fromDomains);

// The verdict in a line: which server judged the mail and how (the junk list's tooltip, the
// command line's rows).
std::string forgedSenderNote(const ForgedSender& forged);

}  // namespace noctaris

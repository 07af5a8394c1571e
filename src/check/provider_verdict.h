#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mailbox/mailbox.h"

namespace noctaris {

// The verdict of the user's mail provider that a mail's sender is forged: its topmost
// Authentication-Results field says dmarc=fail for the domain of the mail's From field.
struct ForgedSender {
  std::string server;  // the authserv-id of the server that judged it
  std::string result;  // how it judged, as "dmarc=fail"
  std::string domain;  // header.from as the field writes it

  bool operator==(const ForgedSender&) const = default;
};

// A domain as header.from and the From field's mailbox are compared: ASCII letters in lower case
// and a trailing dot dropped. Internationalised domains compare only when both are written alike
// (both as A-labels, or both in the same Unicode form).
std::string asciiFoldedDomain(std::string_view domain);

// The verdict that a mail's sender is forged, read from its From lines: the topmost
// Authentication-Results field (FromLines::authenticationResults) has a dmarc result "fail"
// whose header.from is the domain of a mailbox of the From field (addressesOfFromField). None
// for every other mail: dmarc=pass, none, temperror, no field, or a field about another domain.
std::optional<ForgedSender> forgedSenderOf(const FromLines& from);

// The verdict as a line: which server judged the mail and how (the junk list's tooltip, the
// command line's rows).
std::string forgedSenderNote(const ForgedSender& forged);
// Why the verdict moves the mail although its sender is registered, for explaining a decision.
std::string forgedSenderExplanation(const ForgedSender& forged);

}  // namespace noctaris

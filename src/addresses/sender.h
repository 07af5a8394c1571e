#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "addresses/patterns.h"
#include "addresses/provider_verdict.h"
#include "mailbox/cp932_text.h"
#include "mailbox/mailbox.h"
#include "store/store.h"

namespace noctaris {

// The older rule's sender address of a From text: the longest run of characters around the
// last at sign that holds none of the delimiters (double quote, "<", ">", "(", ")", blank), so
// "Taro <taro@example.jp>" gives "taro@example.jp". Tab, comma, semicolon and the full-width
// blank are not delimiters and stay in the result. Empty when the text has no at sign.
std::u32string lookupAddressOf(std::u32string_view fromText);
// lookupAddressOf of a From text as read from a mail file, found on its bytes: the address as
// UTF-8. A From text of megabytes is not decoded as a whole for it.
std::string lookupAddressOfUtf8(const Cp932Text& fromText);

// True when the address does not count as registered: it is not in メール under any spelling of
// its domain (spellingsOf), or it also stands in the harvest's work list リストアップ. Letter case
// of ASCII letters does not matter.
bool isUnregistered(Store& store, std::string_view address);

// The registered address as stored under any spelling of the address's domain; none when the
// store holds it under none.
std::optional<std::string> storedSpelling(Store& store, std::string_view address);

// The address and the display name that registration takes from a From text, either empty when
// there is none: the address holds an at sign.
std::pair<std::u32string, std::u32string> senderOf(std::u32string_view fromText);

// What a mail's From field says of its sender, worked out without the store (so on any thread).
struct SenderReading {
  enum class State {
    kNoField,    // the header has no From field
    kNoMailbox,  // the field is no mailbox list, a mailbox of it names no address, or the header
                 // has no From field that can be read (FromFieldValue::isUnreadable)
    kMailboxes,
  };
  // One mailbox of the field and what the store is asked of it.
  struct Mailbox {
    std::string address;  // UTF-8: its bytes when they are UTF-8, else read as CP932
    // The bytes read as CP932 when address holds them as UTF-8 and that reading differs; empty
    // otherwise. Both readings are looked up, this one first.
    std::string asCp932;
    // The older rule's text anchored on the mailbox's at sign, when it is not the address itself:
    // the run around it that holds none of the older rule's delimiters ("taro@example.jp;",
    // "\ttaro@example.jp", "mailto:taro@example.jp"), which lists of older versions hold. Looked
    // up after every spelling (spellingsOf) of both readings; empty when there is none.
    std::string olderRule;
  };
  State state = State::kNoField;
  std::vector<Mailbox> mailboxes;  // every mailbox of the field, when State is kMailboxes
  // The mail provider's verdict that the sender is forged, where the check follows it
  // (forgedSenderOf): it moves the mail whoever the sender is.
  std::optional<ForgedSender> forged;
};
SenderReading readSender(const FromLines& from);

// The mail provider's verdict in the mail's topmost Authentication-Results field that the sender
// is forged: dmarc=fail for the domain of any mailbox of its From field (forgedSenderIn). A
// forger who writes a registered address beside his own gets no further than with it alone.
std::optional<ForgedSender> forgedSenderOf(const FromLines& from, const SenderReading& reading);
std::optional<ForgedSender> forgedSenderOf(const FromLines& from);

// Why a mail is kept or moved.
struct SenderDecision {
  enum class Outcome { kKept, kNoField, kNoMailbox, kUnregistered, kForged };
  // The entry that keeps a mailbox: a registered address as stored, or a pattern.
  struct Entry {
    std::string text;
    bool pattern = false;
  };
  Outcome outcome = Outcome::kNoField;
  std::vector<std::string> addresses;  // the mailboxes' addresses
  std::vector<Entry> entries;          // kKept: the entry of each mailbox, in their order
  std::string unregistered;            // kUnregistered: the first mailbox no entry keeps
  std::optional<ForgedSender> forged;  // kForged: the provider's verdict
  bool kept() const { return outcome == Outcome::kKept; }
};

// Decides mails on the store and the patterns: a mail is kept only when every mailbox of its
// From field is registered (under a spelling of its address) or matched by a pattern, and the
// reading holds no verdict that the sender is forged (which moves it before any lookup). What it
// learns of an address is kept for the address's next mails; the store must not change meanwhile.
class SenderJudge {
 public:
  SenderJudge(Store& store, const PatternList& patterns);
  // Whether the mail is kept, and if not, why: decide's outcome without the details.
  SenderDecision::Outcome outcomeOf(const SenderReading& reading);
  SenderDecision decide(const SenderReading& reading);

 private:
  const std::optional<SenderDecision::Entry>& entryOf(const SenderReading::Mailbox& mailbox);
  std::optional<SenderDecision::Entry> lookUp(const SenderReading::Mailbox& mailbox);

  Store& store_;
  const PatternList& patterns_;
  std::unordered_map<std::string, std::optional<SenderDecision::Entry>> known_;
  std::string key_;  // the key of the mailbox last looked for in known_
};

// Registers the sender of a mail: the address of each mailbox of its From field that is a real
// one (isRealAddress), never a comment's or a quoted string's text, nor the older rule's. A lone
// mailbox gets the display name that the From field gives by senderOf's rule. A new address is
// inserted with its display name (one blank when it has none); a registered address (under any
// spelling of its domain) whose name is Null or one blank gets the name found here; any other
// stored name, the empty one included, is kept. A mail without an address stores nothing and
// runs no query.
void registerSenderOf(Store& store, const FromLines& from);

// registerSenderOf in two steps: what a mail registers, worked out without the store (so on any
// thread), then the registration itself.
struct SenderRegistration {
  std::vector<std::string> addresses;  // UTF-8
  std::string name;
};
SenderRegistration registrationOf(const FromLines& from);
void registerSender(Store& store, const SenderRegistration& registration);

// Registers many senders within one transaction of the store, as registerSender does one by
// one. Inside a transaction nothing else changes the addresses, so what it learns of an
// address spares it a second look; it must not outlive the transaction.
class SenderRegistrar {
 public:
  explicit SenderRegistrar(Store& store);
  ~SenderRegistrar();
  SenderRegistrar(const SenderRegistrar&) = delete;
  SenderRegistrar& operator=(const SenderRegistrar&) = delete;
  void add(const SenderRegistration& registration);
  // Registers an address as add does, with no name; true when the store did not hold it.
  bool addAddress(const std::string& address);

 private:
  // What the store holds for an address, and the spelling it holds it under.
  enum class Stored : unsigned char { kNone, kNoName, kName };
  struct Known {
    Stored stored = Stored::kNone;
    std::string as;
  };
  Known storedFor(const std::string& address);
  void registerAddress(const std::string& address, const std::string& name, Known& known);

  Store& store_;
  std::unordered_map<std::string, Known> known_;  // by normal address, ASCII letters in lower case
};

}  // namespace noctaris

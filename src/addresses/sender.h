#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mailbox/cp932_text.h"
#include "mailbox/mailbox.h"
#include "store/store.h"

namespace noctaris {

// The sender address of a From text for the junk check: the longest run of characters around the
// last at sign that holds none of the delimiters (double quote, "<", ">", "(", ")", blank), so
// "Taro <taro@example.jp>" gives "taro@example.jp". Tab, comma, semicolon and the full-width
// blank are not delimiters and stay in the result. Empty when the text has no at sign.
std::u32string lookupAddressOf(std::u32string_view fromText);
// lookupAddressOf of a From text as read from a mail file, found on its bytes: the address as
// UTF-8. A From text of megabytes is not decoded as a whole for it.
std::string lookupAddressOfUtf8(const Cp932Text& fromText);

// True when the address does not count as registered: it is not in メール, or it also stands in
// the harvest's work list リストアップ. Letter case of ASCII letters does not matter.
bool isUnregistered(Store& store, std::string_view address);

// The address and the display name that registration takes from a From text, either empty when
// there is none: the address holds an at sign.
std::pair<std::u32string, std::u32string> senderOf(std::u32string_view fromText);

// The addresses that the junk check looks up for a mail, UTF-8, each once: those of its From
// field's mailboxes (addressesOfFromField), each as CP932 text and, when its bytes are UTF-8
// with more than ASCII, as that UTF-8 text too (as a user types it); then the address that
// lookupAddressOf takes from the From text. The mail is kept when any of them is registered.
std::vector<std::string> lookupAddressesOf(const FromLines& from);

// Registers the sender of a mail: the address of the first mailbox of its From field, and the
// address that lookupAddressOf takes from its From text when that differs, so that the junk check
// finds the sender registered by either. Both get the display name that the From field gives by
// senderOf's rule. A new address is inserted with its display name (one blank when it has none);
// a registered address whose name is Null or one blank gets the name found here; any other
// stored name, the empty one included, is kept. A mail without an address stores nothing and
// runs no query.
void registerSenderOf(Store& store, const FromLines& from);

// registerSenderOf in two steps: what a mail registers, worked out without the store (so on any
// thread), then the registration itself.
struct SenderRegistration {
  std::string address;  // UTF-8; empty when the mail names none
  std::string name;
  std::string checked;  // lookupAddressOf's address when it differs; else empty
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
  // What the store holds for an address.
  enum class Stored : unsigned char { kNone, kNoName, kName };
  Stored storedFor(const std::string& address);
  Stored registerAddress(const std::string& address, const std::string& name, Stored stored);

  Store& store_;
  std::unordered_map<std::string, Stored> known_;  // by address, ASCII letters in lower case
};

}  // namespace noctaris

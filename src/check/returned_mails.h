#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "files/descriptors.h"
#include "mailbox/cp932_text.h"
#include "store/store.h"

namespace noctaris {

// What a mail is remembered by beside the name of its file: the value of its Message-ID field
// (blanks around it taken off; empty without one) and a SHA-256 of its head (every byte up to the
// first empty line, or the whole file when it has none, at most kLongestMarkedHead bytes), in hex.
// A new mail under the name of one returned before has another head: its servers' trace fields
// alone differ.
struct MailContent {
  std::string messageId;
  std::string headHash;

  bool operator==(const MailContent&) const = default;
};

// More of a head is not read for its mark.
inline constexpr std::size_t kLongestMarkedHead = 1 << 20;

// The content of a mail file; none when it cannot be read.
std::optional<MailContent> mailContentOf(const OpenFolder& folder, const std::string& name);
std::optional<MailContent> mailContentOf(const std::filesystem::path& mailFile);

// The mails that the user returned to the inbox although their mail provider judged the sender
// forged, by the name of their mail file in the inbox folder and their content: the check leaves
// them to the white list. The rows are read from the store once, when first asked, so that a
// check without any forged mail never reads them; a mail's content is read only when its name is
// remembered.
class ReturnedMails {
 public:
  ReturnedMails(Store& db, const OpenFolder& inbox) : db_(db), inbox_(inbox) {}
  // True when the mail of the entry line was returned by the user: its name is remembered, and
  // its file holds the content remembered with it.
  bool holds(const Cp932Text& entryLine);

 private:
  Store& db_;
  const OpenFolder& inbox_;
  std::optional<std::unordered_map<std::string, MailContent>> returned_;
};

// Every remembered name.
std::unordered_set<std::string> returnedMailNames(Store& db);

// Remembers a returned mail by its file name and its content (none when the file could not be
// read: it is then never held).
void rememberReturnedMail(Store& db, std::string_view mailFileName,
                          const std::optional<MailContent>& content);

// Forgets the returned mails whose files are no longer in the inbox folder, in one transaction: a
// later mail of the same name is judged anew.
void forgetGoneReturnedMails(Store& db, const OpenFolder& inbox);

}  // namespace noctaris

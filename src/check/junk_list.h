#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addresses/provider_verdict.h"
#include "mailbox/cp932_text.h"
#include "mailbox/mailbox.h"

namespace noctaris {

// One mail that the junk check moved to the trash index.
struct JunkMail {
  Cp932Text title;        // titleOf of the entry line
  Cp932Text fromText;     // the From field's value that the decision read, untrimmed
  Cp932Text entryLine;    // exactly as read from ENTRY.LST
  bool restored = false;  // returned to the inbox (shown blue)
  // The mail's From field (FromLines::field) beside fromText, none when its header has none: a
  // restore registers the sender from it.
  FromFieldValue fromField{};
  // Set when the mail's provider judged its sender forged: the check moved it on that verdict, or
  // (in the trash listing) its file holds it.
  std::optional<ForgedSender> forged{};
  // The mail has no valid sender (no From field, none that names a mailbox): it is shown so, and
  // its restore registers nothing.
  bool withoutSender = false;
};

// The From text of a listed mail as a window or a command shows it: the From field's value, its
// MIME encoded words decoded when decode is set, after the mark of a mail without a valid sender.
std::string shownFromText(const JunkMail& mail, bool decode);

// The junk list: the listed mails in the order they were added. The view adds a header row
// above them and one empty row below, so view row r is list row r - 1.
class JunkList {
 public:
  void add(JunkMail row) { rows_.push_back(std::move(row)); }
  // Adds rows at the end, in their order.
  void add(std::vector<JunkMail>&& rows);
  void clear() {
    rows_.clear();
    ++clears_;
  }
  void markRestored(std::size_t index) { rows_.at(index).restored = true; }

  std::size_t count() const { return rows_.size(); }
  const JunkMail& row(std::size_t index) const { return rows_.at(index); }
  const std::vector<JunkMail>& rows() const { return rows_; }

  // How often the list was emptied: a view that saw another number shows rows that may be gone.
  std::size_t clears() const { return clears_; }

 private:
  std::vector<JunkMail> rows_;
  std::size_t clears_ = 0;
};

}  // namespace noctaris

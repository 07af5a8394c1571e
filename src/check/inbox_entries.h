#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "addresses/sender.h"
#include "check/unfinished_lines.h"
#include "common/read_ahead.h"
#include "files/descriptors.h"
#include "mailbox/cp932_text.h"
#include "mailbox/crlf_lines.h"
#include "mailbox/mailbox.h"

// The check's reading of the inbox index and of the senders of its mails; not part of the check's
// interface.
namespace noctaris::check_detail {

inline std::string_view lineIn(std::string_view content, const LineRange& line) {
  return content.substr(line.begin, line.end - line.begin);
}

// A mail's From lines and what its From field (and, where the check follows it, its provider's
// verdict) says of the sender, worked out on the reading threads.
struct MailSenders {
  FromLines from;
  SenderReading reading;
};

// The lines of content, a file of the mailbox named file, that are decided: every whole line, and
// an unfinished last line (no terminator, or a carriage return whose line feed may follow) only
// when it has not changed since the last run (UnfinishedLines). An unfinished last line that waits
// is left out, its bytes in pending.
std::vector<LineRange> decidedLines(std::string_view content, const std::string& file,
                                    UnfinishedLines& unfinished, std::string_view& pending);

// One reading of ENTRY.LST: its decided entry lines, and the From texts of their mails, read ahead
// in entry order on threads of their own from the moment it is made while the entries are decided
// in order. A mail file that cannot be read fails at its own entry; an empty line names no mail.
// providerVerdict: the senders carry their provider's verdict (forgedSenderOf); the field it is
// read from is dropped once read.
class InboxEntries {
 public:
  InboxEntries(const OpenFolder& inbox, const std::filesystem::path& inboxIndex,
               UnfinishedLines& unfinished, bool providerVerdict);
  InboxEntries(const InboxEntries&) = delete;
  InboxEntries& operator=(const InboxEntries&) = delete;

  // Exactly the bytes that the lines come from, which the run compares with the file again
  // before replacing it.
  const std::string& bytes() const { return bytes_; }
  std::size_t size() const { return lines_.size(); }
  std::string_view line(std::size_t i) const { return lineIn(bytes_, lines_[i]); }
  // The line's own terminator.
  std::string_view lineEnd(std::size_t i) const {
    return std::string_view(bytes_).substr(lines_[i].end, lines_[i].next - lines_[i].end);
  }
  Cp932Text entryLine(std::size_t i) const { return Cp932Text::fromBytes(line(i)); }
  // The unfinished last line that waits for the mail client, byte for byte; empty without one.
  std::string_view pending() const { return pending_; }
  // The senders of entry i, once each, in entry order; throws the failure of its mail file.
  MailSenders takeSenders(std::size_t i) { return senders_.take(i); }

 private:
  const std::string bytes_;
  std::string_view pending_;
  const std::vector<LineRange> lines_;
  ReadAhead<MailSenders> senders_;
};

}  // namespace noctaris::check_detail

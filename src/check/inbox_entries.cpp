/*
 * Finds the decided lines of a mailbox file and, for ENTRY.LST, starts reading each entry's mail
 * senders ahead on reading threads, bounded by a mail count and a byte budget that sizeOf
 * measures.
 */
#include "check/inbox_entries.h"

#include <optional>
#include <utility>

#include "check/mailbox_files.h"
#include "files/whole_file.h"

namespace noctaris::check_detail {

namespace {

// Mail files whose From texts are read ahead of the decisions, and how much of them at most.
constexpr std::size_t kReadAheadMails = 256;
// 16 << 20 is 16,777,216 bytes.
constexpr std::size_t kReadAheadBytes = 16 << 20;

// The bytes that a mail's senders hold, as far as they grow with the mail.
std::size_t sizeOf(const MailSenders& senders) {
  std::size_t size = senders.from.fromText.bytes().size();
  for (const SenderReading::Mailbox& mailbox : senders.reading.mailboxes) {
    size += mailbox.address.size() + mailbox.asCp932.size() + mailbox.olderRule.size();
  }
  if (const std::optional<ForgedSender>& forged = senders.reading.forged) {
    size += forged->server.size() + forged->domain.size();
  }
  return size;
}

}  // namespace

std::vector<LineRange> decidedLines(std::string_view content, const std::string& file,
                                    UnfinishedLines& unfinished, std::string_view& pending) {
  std::vector<LineRange> lines = lineRanges(content);
  pending = {};
  // A last line with its terminator, in content not ending in a carriage return, is decided as it
  // stands; e.g. "a\r\nb" hands "b" to UnfinishedLines.
  if (lines.empty() || (lines.back().whole() && !content.ends_with('\r'))) return lines;
  const std::string_view last = content.substr(lines.back().begin);
  // Undecided, the last line leaves the list and its bytes go to pending.
  if (!unfinished.decide(file, last)) {
    pending = last;
    lines.pop_back();
  }
  return lines;
}

InboxEntries::InboxEntries(const OpenFolder& inbox, const std::filesystem::path& inboxIndex,
                           UnfinishedLines& unfinished, bool providerVerdict)
    : bytes_(readFileBytes(inboxIndex)),
      lines_(decidedLines(bytes_, "ENTRY.LST", unfinished, pending_)),
      senders_(lines_.size(),
               [this, &inbox, providerVerdict](std::size_t i) {
                 // An empty entry line names no mail, so no file is read for it.
                 if (line(i).empty()) return MailSenders{};
                 MailSenders senders{fromLinesOf(inbox, entryLine(i)), {}};
                 senders.reading = readSender(senders.from);
                 if (providerVerdict) {
                   senders.reading.forged = forgedSenderOf(senders.from, senders.reading);
                 }
                 // Once the verdict is read, the field is dropped so that senders held ahead do
                 // not keep it.
                 senders.from.authenticationResults.reset();
                 return senders;
               },
               sizeOf, {readingThreads(), kReadAheadMails, kReadAheadBytes}) {}

}  // namespace noctaris::check_detail

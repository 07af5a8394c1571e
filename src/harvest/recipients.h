#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "files/descriptors.h"

namespace noctaris {

// How much of a mail file is read at most to find its recipients: the header ends before it.
inline constexpr std::size_t kRecipientHeaderLimit = 256 * 1024;

// What the header of a mail file says of where it went and where it came from.
struct MailHeader {
  // The values of the header fields To, Cc and Bcc (names in any letter case), their continuation
  // lines joined, in their order. A field that the limit cuts holds its whole mailboxes alone: it
  // ends before the comma after the last of them (none when the cut falls in its first).
  std::vector<std::string> recipientFields;
  // Recipient fields cut so (the one the limit fell in, if it is one).
  int cutFields = 0;
  // A Received, Return-Path or Authentication-Results field: a server passed the mail on to this
  // mailbox. The user's own mail, as the mail client keeps what it sent, has none.
  bool cameThroughServer = false;
};

// Reads no further than the end of the header and at most kRecipientHeaderLimit bytes. Throws
// Error when the file cannot be read.
MailHeader mailHeaderOf(const OpenFolder& folder, const std::string& name);
MailHeader mailHeaderOf(const std::filesystem::path& mailFile);

// The addresses of the mailboxes of those fields, read as the From field is read, as UTF-8
// (bytes that are no UTF-8 taken as the Japanese Windows code page), each once whatever the
// case of its ASCII letters, in their order.
std::vector<std::string> recipientsOf(const std::vector<std::string>& fields);

}  // namespace noctaris

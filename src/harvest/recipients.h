#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "files/descriptors.h"

namespace noctaris {

// How much of a mail file is read at most to find its recipients: the header ends before it.
inline constexpr std::size_t kRecipientHeaderLimit = 256 * 1024;

// The values of the header fields To, Cc and Bcc of a mail file (names in any letter case),
// their continuation lines joined, in their order. Reads no further than the end of the header
// and at most kRecipientHeaderLimit bytes. Throws Error when the file cannot be read.
std::vector<std::string> recipientFieldsOf(const OpenFolder& folder, const std::string& name);
std::vector<std::string> recipientFieldsOf(const std::filesystem::path& mailFile);

// The addresses of the mailboxes of those fields, read as the From field is read, as UTF-8
// (bytes that are no UTF-8 taken as the Japanese Windows code page), each once whatever the
// case of its ASCII letters, in their order.
std::vector<std::string> recipientsOf(const std::vector<std::string>& fields);

}  // namespace noctaris

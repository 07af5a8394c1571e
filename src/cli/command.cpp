/*
 * Checks a --mailbox path: another mail program's mailbox gets its own message first, then a
 * folder passes with an empty string, and anything else is reported as missing or not a folder.
 */
#include "cli/command.h"

#include <filesystem>

#include "common/messages.h"
#include "mailbox/foreign_mailbox.h"

namespace noctaris {

std::string existingFolder(const std::string& path) {
  std::error_code ec;
  if (auto foreign = foreignMailboxMessage(std::filesystem::absolute(path, ec).string())) {
    return *foreign;
  }
  auto type = std::filesystem::status(path, ec).type();
  if (type == std::filesystem::file_type::directory) return {};
  return type == std::filesystem::file_type::not_found || ec ? msg::folderMissing(path)
                                                             : msg::notAFolder(path);
}

}  // namespace noctaris

#pragma once

#include <cstddef>
#include <filesystem>

#include "store/store.h"

// A small mailbox to try the program on: twenty mails in the mail client's format (CP932, CR LF),
// some from registered senders and some not, among them a folded From header, a mail without a
// From line and a display name written as an encoded word.
namespace noctaris::demo {

struct DemoCounts {
  std::size_t mails = 0;
  std::size_t junk = 0;  // mails whose sender is not registered
};

DemoCounts counts();

// Writes the mailbox into folder: Inbox.box with ENTRY.LST, ENTRY.INI and one file per mail, and
// an empty Trash.box. Files of those names are replaced, each whole or not at all; nothing else
// in the folder is touched.
void writeMailbox(const std::filesystem::path& folder);

// Registers the demo's known senders, forgets its unknown ones (so that a check lists them
// again), and points the mailbox setting at folder.
void prepareStore(Store& db, const std::filesystem::path& folder);

// True when the store names no mailbox folder, or names folder while its inbox is missing.
bool needed(Store& db, const std::filesystem::path& folder);

}  // namespace noctaris::demo

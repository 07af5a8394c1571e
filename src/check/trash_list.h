#pragma once

#include <filesystem>
#include <vector>

#include "app/module1.h"
#include "check/junk_list.h"
#include "mailbox/ansi_text.h"

namespace noctaris {

// The entry lines of the trash lines that the check wrote (kTrashPrefix + a non-empty entry
// line), in file order. Every other line of Trash.box belongs to the mail client.
std::vector<AnsiText> movedEntries(const std::filesystem::path& trashBox);

// Every mail that the check moved and that still stands in Trash.box, in file order: its title,
// the From text of its mail file (empty when the file is missing, is no plain file or cannot be
// named) and its entry line. Reads only: takes no lock and creates no file, so it may run beside
// any check. A mailbox folder that is not set, or a Trash.box that cannot be read, is an Error.
std::vector<JunkRow> trashList(const Module1& m);

}  // namespace noctaris

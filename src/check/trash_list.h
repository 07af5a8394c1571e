#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "app/app_state.h"
#include "check/junk_list.h"
#include "mailbox/cp932_text.h"

namespace noctaris {

// Hands take the entry line of each trash line that the check wrote (kTrashPrefix + a non-empty
// entry line), in file order, reading Trash.box a line at a time. Every other line of Trash.box
// belongs to the mail client.
void forEachMovedEntry(const std::filesystem::path& trashIndex,
                       const std::function<void(Cp932Text&& entry)>& take);

// True when the mail file named fileName (a mail name and ".ALM") is one of the mailbox: an entry
// line of ENTRY.LST, or of a mail that the check moved to Trash.box, names it. Reads the index
// files a line at a time; a missing index names none. A mailbox folder that is not set is an Error.
bool isListedMail(const AppState& appState, std::string_view fileName);

// Hands take every mail that the check moved and that still stands in Trash.box, in file order, as
// it is read: its title, the From text of its mail file (empty when the file is missing, is no
// plain file or cannot be named), its entry line, and the provider's verdict that its sender is
// forged, which its mail file holds, when appState.providerVerdict. Reads only: takes no lock and
// creates no file, so it may run beside any check. A mailbox folder that is not set, or a Trash.box
// that cannot be read, is an Error.
void forEachTrashRow(const AppState& appState, const std::function<void(JunkMail&& row)>& take);

}  // namespace noctaris

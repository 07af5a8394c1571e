#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Mailboxes of other mail programs, which the check does not read: told apart so that the user
// hears what the folder is rather than only that it is no mailbox.
namespace noctaris {

enum class ForeignMailbox {
  Maildir,             // a folder with cur, new and tmp
  Mbox,                // a file of mails, each beginning with a "From " line
  ThunderbirdProfile,  // prefs.js beside ImapMail or Mail, or the profiles' folder
};

// What path is when it is another program's mailbox; none for anything else (this program's
// layout, an empty folder, a missing path). A trailing separator is no part of the name.
std::optional<ForeignMailbox> foreignMailboxAt(const std::filesystem::path& path);

// The message for a mailbox folder setting that names another program's mailbox; none when it
// does not (the usual message for a mailbox that is not set applies then).
std::optional<std::string> foreignMailboxMessage(std::string_view folder);

}  // namespace noctaris

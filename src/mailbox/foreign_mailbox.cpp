/*
 * Tells whether a path is another program's mailbox (an mbox file, a Maildir folder or a
 * Thunderbird profile). It looks only at which files and folders exist and at the first five bytes
 * of a file. foreignMailboxMessage applies this to absolute settings and turns the kind found into
 * a message naming the path.
 */
#include "mailbox/foreign_mailbox.h"

#include <unistd.h>

#include "common/messages.h"
#include "files/descriptors.h"

namespace noctaris {

namespace {

namespace fs = std::filesystem;

bool isFolder(const fs::path& path) {
  // The error_code overload makes a missing or unreadable path count as false instead of throwing.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool isFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Only a plain file is opened: a pipe or a device named as the mailbox never holds the run up.
bool startsWithFromLine(const fs::path& file) {
  // A failure to open or read, or fewer than five bytes, counts as no "From " line.
  try {
    const Fd fd(openForReading(file));
    char head[5];
    return ::read(fd.get(), head, sizeof head) == static_cast<ssize_t>(sizeof head) &&
           std::string_view(head, sizeof head) == "From ";
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<ForeignMailbox> foreignMailboxAt(const fs::path& given) {
  // "/home/u/mbox/" has an empty filename, so its parent "/home/u/mbox" is looked at instead.
  const fs::path path = given.has_filename() ? given : given.parent_path();
  // A plain file is either an mbox or nothing; the folder checks below are not tried on it.
  if (isFile(path)) {
    return startsWithFromLine(path) ? std::optional(ForeignMailbox::Mbox) : std::nullopt;
  }
  if (isFolder(path / "cur") && isFolder(path / "new") && isFolder(path / "tmp")) {
    return ForeignMailbox::Maildir;
  }
  const bool profile =
      isFile(path / "prefs.js") && (isFolder(path / "ImapMail") || isFolder(path / "Mail"));
  if (profile || isFile(path / "profiles.ini")) return ForeignMailbox::ThunderbirdProfile;
  return std::nullopt;
}

std::optional<std::string> foreignMailboxMessage(std::string_view folder) {
  const fs::path path(folder);
  // A relative setting is never looked up, so it gives no message.
  if (!path.is_absolute()) return std::nullopt;
  const std::optional<ForeignMailbox> kind = foreignMailboxAt(path);
  if (!kind) return std::nullopt;
  const std::string shown = (path.has_filename() ? path : path.parent_path()).string();
  switch (*kind) {
    case ForeignMailbox::Maildir:
      return msg::maildirFolder(shown);
    case ForeignMailbox::Mbox:
      return msg::mboxFile(shown);
    case ForeignMailbox::ThunderbirdProfile:
      return msg::thunderbirdProfile(shown);
  }
  return std::nullopt;
}

}  // namespace noctaris

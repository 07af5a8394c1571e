#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"
#include "files/descriptors.h"
#include "mailbox/authentication_results.h"
#include "mailbox/cp932_text.h"

namespace noctaris {

// The platform's path separator; the mailbox folder as stored ends with it.
inline constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

// The trash line prefix of a moved mail. The backslash belongs to the mail client's format.
inline constexpr std::u32string_view kTrashPrefix = U"Account1\\Inbox.box\\";

// The trash line that the check writes for a moved mail: kTrashPrefix + its entry line.
Cp932Text trashLineOf(const Cp932Text& entryLine);

// The folder with the separator at its end (added when it lacks one).
std::string withSeparator(std::string folder);

// True when folder is set: an absolute path of a folder that exists. An unset mailbox folder
// (empty, or "False" when the setting is missing) is no absolute path.
bool isMailboxFolder(std::string_view folder);

// The failure of a mailbox folder that cannot be used, with its text: of the kind
// MailboxFolderMissing when the folder is an absolute path that is not there.
Error unusableMailboxFolder(std::string_view folder, std::string text);

// mailboxFolder + "Inbox.box" + separator.
std::string inboxPathOf(const std::string& mailboxFolder);

// An entry line begins with the mail's name, kMailNameLength characters; the name of its mail file
// stands from character kMailFileColumn on (characters count from 1, as Cp932Text::mid counts).
inline constexpr std::size_t kMailNameLength = 8;
inline constexpr std::size_t kMailFileColumn = 26;

// The mail's name of an entry line: its first kMailNameLength characters.
inline Cp932Text mailNameOf(const Cp932Text& entryLine) {
  return entryLine.mid(1, kMailNameLength);
}

// The mail file of an entry line: inboxFolder + the line's mail name + ".ALM". None when the mail
// name holds a NUL or a path separator: it names no file of the inbox.
std::optional<std::filesystem::path> mailFileOf(const std::string& inboxFolder,
                                                const Cp932Text& entryLine);
// The name of that file in the inbox folder; none likewise.
std::optional<std::string> mailFileNameOf(const Cp932Text& entryLine);

// The title of an entry line: the text after its first ":" (the whole line when it has none).
Cp932Text titleOf(const Cp932Text& entryLine);

// What a mail's head says of its From field, beside the From text that holds the field's value:
// no From field, one From field whose value is the From text, or a From field that names no
// sender whatever its value (more than one From field; a bare carriage return beside it).
class FromFieldValue {
 public:
  FromFieldValue() = default;  // no From field
  static FromFieldValue theFromText() { return FromFieldValue(State::kFromText); }
  static FromFieldValue unreadable() { return FromFieldValue(State::kUnreadable); }

  // The value beside the From text that it was read with; none when the header has no From
  // field, or none that can be read.
  const Cp932Text* in(const Cp932Text& fromText) const {
    return state_ == State::kFromText ? &fromText : nullptr;
  }
  bool isUnreadable() const { return state_ == State::kUnreadable; }

 private:
  enum class State : unsigned char { kNone, kFromText, kUnreadable };
  explicit FromFieldValue(State state) : state_(state) {}
  State state_ = State::kNone;
};

// What a mail file says of its sender: the From field of its header, which alone names the
// sender, and is what a window or a command shows of it.
struct FromLines {
  FromLines() = default;
  // A mail whose From field's value is fromText.
  FromLines(Cp932Text fromText)  // NOLINT: implicit on purpose
      : fromText(std::move(fromText)), field(FromFieldValue::theFromText()) {}

  // The From field's value (see field); none when the header has no From field that can be read.
  const Cp932Text* fieldValue() const { return field.in(fromText); }

  // The value of the header's From field (the header line, before the first empty line, whose
  // name is "From" in any letter case, blanks allowed before the colon), from after its colon,
  // its folded lines joined without their line ends; the first one's where the header has more.
  // Empty when the header has none.
  Cp932Text fromText;
  // Whether the header has a From field, and whether it can name a sender: not when the header
  // has more than one, nor when a bare carriage return stands before or in it (a mail server,
  // for which only a line feed ends a line, reads another header there). Read the value with
  // fieldValue().
  FromFieldValue field;
  // The Authentication-Results fields of the header above the From field (their name in any
  // letter case, blanks allowed before the colon), as AuthenticationFields keeps them. None when
  // there is none.
  std::optional<AuthenticationFields> authenticationResults;
};

// The From field of a mail file, read in one pass over its header.
FromLines fromLinesOf(const std::filesystem::path& mailFile);
FromLines fromLinesOf(const OpenFolder& folder, const std::string& name);

}  // namespace noctaris

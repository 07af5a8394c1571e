#include "mailbox/mailbox.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "common/line_ends.h"
#include "common/text.h"
#include "files/descriptors.h"
#include "files/whole_file.h"
#include "mailbox/authentication_results.h"

namespace noctaris {

namespace {

// How much of a mail file is read first: its head, where the From line usually stands.
constexpr std::size_t kFirstRead = 4096;
constexpr std::size_t kLaterRead = 64 * 1024;
// A larger read buffer is not kept for the next mail file.
constexpr std::size_t kKeptBuffer = 1 << 20;

// A line that continues a header: it begins with a blank or a tab (an empty line does not).
bool continues(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// Reads the lines of a mail file as a LineReader does, only as far as its From text needs, into
// a buffer that the thread keeps from one mail file to the next.
class HeadReader {
 public:
  explicit HeadReader(InputFile& file) : file_(file) {}
  ~HeadReader() {
    if (buffer.capacity() > kKeptBuffer) buffer = std::string();
  }
  HeadReader(const HeadReader&) = delete;
  HeadReader& operator=(const HeadReader&) = delete;

  // The next line, or false at the end of the file. It stays valid until the next call.
  bool next(std::string_view& line) {
    std::size_t scanned = 0;
    for (;;) {
      const std::string_view read(buffer.data(), len_);
      if (const std::optional<LineEnd> end = findLineEnd(read, pos_, scanned, atEnd_)) {
        line = read.substr(pos_, end->end - pos_);
        pos_ = end->next;
        bareReturn_ = end->next == end->end + 1 && read[end->end] == '\r';
        return true;
      }
      if (atEnd_) return false;
      more();
    }
  }

  // True when the line just returned by next() ended with a carriage return alone: a reader of
  // mail, for which only a line feed ends a line, reads the next line as part of it.
  bool endedByBareReturn() const { return bareReturn_; }

  // The part of the line just returned by next() from offset on, taken without copying it when
  // it is long (a From line of megabytes); next() goes on after it.
  std::string take(std::string_view line, std::size_t offset) {
    if (line.size() - offset < kKeptBuffer) return std::string(line.substr(offset));
    const std::size_t begin = static_cast<std::size_t>(line.data() - buffer.data()) + offset;
    const std::size_t end = begin - offset + line.size();
    std::string rest(buffer.data() + pos_, len_ - pos_);
    std::string taken = std::move(buffer);
    taken.resize(end);
    taken.erase(0, begin);
    buffer = std::move(rest);
    offset_ += pos_;
    len_ = buffer.size();
    pos_ = 0;
    return taken;
  }

 private:
  // Reads the next block behind what is left unread; grows the buffer only for a line longer
  // than it, then to the rest of the file at once when that is not much more.
  void more() {
    if (pos_ > 0) {
      std::memmove(buffer.data(), buffer.data() + pos_, len_ - pos_);
      len_ -= pos_;
      offset_ += pos_;
      pos_ = 0;
    }
    // Near the end of the file only what is left is asked for, and one byte more to see the
    // end: a line that runs to the end then fits the buffer made for the rest of the file.
    const std::size_t read = offset_ + len_;
    const std::size_t left = !grew_ && read <= file_.size() ? file_.size() - read : kLaterRead;
    const std::size_t want = std::min(read == 0 ? kFirstRead : kLaterRead, left + 1);
    if (buffer.size() - len_ < want) {
      const std::size_t needed = len_ + want;
      const std::size_t rest = len_ + left + 1;
      std::string grown = presentBuffer(
          rest >= needed && rest / 4 <= needed ? rest : std::max(needed, 2 * buffer.size()));
      std::memcpy(grown.data(), buffer.data(), len_);
      buffer = std::move(grown);
    }
    const std::size_t got = file_.read(buffer.data() + len_, want);
    if (got == 0) atEnd_ = true;
    if (got > left) grew_ = true;  // the file grew since it was opened
    len_ += got;
  }

  InputFile& file_;
  static thread_local std::string buffer;  // bytes [pos_, len_) are read and not yet taken
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::size_t offset_ = 0;  // where the buffer begins in the file
  bool atEnd_ = false;
  bool grew_ = false;
  bool bareReturn_ = false;
};

thread_local std::string HeadReader::buffer;

// Where the value of a header line begins when it is a field of that name (in lower case): the
// name in any letter case, blanks or tabs before the colon. None for any other line.
std::optional<std::size_t> fieldValueAt(std::string_view line, std::string_view name) {
  if (line.size() <= name.size()) return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (foldAscii(line[i]) != name[i]) return std::nullopt;
  }
  std::size_t colon = name.size();
  while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
  if (colon == line.size() || line[colon] != ':') return std::nullopt;
  return colon + 1;
}

// The Authentication-Results fields, from the header lines above the From field, kept up to
// kLongestAuthenticationResults bytes in all.
class AuthenticationFieldsAbove {
 public:
  // Looks at the next header line above the From field.
  void look(std::string_view line) {
    if (reading_ && continues(line)) {
      keep(line);
      return;
    }
    reading_ = false;
    const std::optional<std::size_t> at = fieldValueAt(line, kAuthenticationResultsName);
    if (!at) return;
    if (!fields_) fields_.emplace();
    // The field's name counts too, so that many empty fields are cut as well.
    if (fields_->cut || !fits(*at)) return;
    fields_->values.emplace_back();
    reading_ = true;
    keep(line.substr(*at));
  }
  std::optional<AuthenticationFields> value() { return std::move(fields_); }

 private:
  // Counts size bytes more; false, the fields cut, when they do not fit (they are full then).
  bool fits(std::size_t size) {
    if (kept_ + size > kLongestAuthenticationResults) {
      fields_->cut = true;
      kept_ = kLongestAuthenticationResults;
      return false;
    }
    kept_ += size;
    return true;
  }
  // Appends a part of the last field's value, as much of it as fits.
  void keep(std::string_view part) {
    if (fields_->cut) return;
    const std::size_t room = kLongestAuthenticationResults - kept_;
    fields_->values.back().append(fits(part.size()) ? part : part.substr(0, room));
  }

  std::optional<AuthenticationFields> fields_;
  std::size_t kept_ = 0;
  bool reading_ = false;
};

// The header's From field, read from the lines of a mail file as they come. A line ends at a
// carriage return, a line feed or both; but only a line feed ends a line for a mail server, so a
// From field that a bare carriage return parts from the line before it, or that holds one, is
// read otherwise there, and the header ends only at a line that is empty for both.
class HeaderFromFields {
 public:
  // True when the line, the next one, begins a From field: its name in any letter case, blanks
  // or tabs before the colon.
  static bool beginsField(std::string_view line) { return fieldValueAt(line, "from").has_value(); }

  // Takes the next line, which ended with a bare carriage return when bareReturn is set; false
  // once the header has ended (at this line or before).
  bool take(std::string_view line, bool bareReturn) {
    if (ended_) return false;
    const bool afterBareReturn = lastBareReturn_;
    lastBareReturn_ = bareReturn;
    if (line.empty() && !afterBareReturn && !bareReturn) {
      ended_ = true;
      return false;
    }
    if (afterBareReturn || continues(line)) {
      // Part of the line before it, for a mail server or for both readers.
      if (inField_ && afterBareReturn) unreadable_ = true;
      if (afterBareReturn && beginsField(line)) {
        ++fields_;
        unreadable_ = true;
      }
    } else {
      inField_ = beginsField(line);
      if (inField_) ++fields_;
    }
    if (inField_ && bareReturn) unreadable_ = true;
    return true;
  }

  // True while the lines taken are those of the first From field.
  bool inFirstField() const { return inField_ && fields_ == 1; }
  // True once a From field was found.
  bool found() const { return fields_ > 0; }
  // More than one From field, or a bare carriage return beside one: no sender can be read.
  bool unreadable() const { return fields_ > 1 || unreadable_; }

 private:
  std::size_t fields_ = 0;
  bool inField_ = false;
  bool unreadable_ = false;
  bool lastBareReturn_ = false;
  bool ended_ = false;
};

// The From field of an open mail file (see fromLinesOf). Lines are looked at as bytes: "From:",
// a blank and a tab are characters of their own wherever their bytes stand at the start of a
// line. The header is read to its end, since a second From field makes the first one no sender's.
FromLines fromLinesOfFile(InputFile& file) {
  HeadReader reader(file);
  HeaderFromFields head;
  AuthenticationFieldsAbove authenticationResults;
  std::optional<std::string> value;  // of the first From field
  std::string_view line;
  while (reader.next(line)) {
    const bool bareReturn = reader.endedByBareReturn();
    const bool before = !head.found();
    if (!head.take(line, bareReturn)) break;
    if (before && head.found()) {
      // The first From field begins here; its folded lines follow.
      const std::optional<std::size_t> at = fieldValueAt(line, "from");
      value = at ? reader.take(line, *at) : std::string();
    } else if (head.inFirstField()) {
      *value += line;
    } else if (before) {
      authenticationResults.look(line);
    }
  }
  FromLines lines;
  if (value) {
    lines.fromText = Cp932Text::fromBytes(std::move(*value));
    lines.field = head.unreadable() ? FromFieldValue::unreadable() : FromFieldValue::theFromText();
  }
  lines.authenticationResults = authenticationResults.value();
  return lines;
}

}  // namespace

std::string withSeparator(std::string folder) {
  if (folder.empty() || folder.back() != kSeparator) folder.push_back(kSeparator);
  return folder;
}

bool isMailboxFolder(std::string_view folder) {
  const std::filesystem::path path(folder);
  std::error_code ec;
  return path.is_absolute() && std::filesystem::is_directory(path, ec);
}

Error unusableMailboxFolder(std::string_view folder, std::string text) {
  const std::filesystem::path path(folder);
  std::error_code error;
  const bool missing = path.is_absolute() && !std::filesystem::exists(path, error) && !error;
  return Error(text, missing ? ErrorKind::MailboxFolderMissing : ErrorKind::Failure);
}

std::string inboxPathOf(const std::string& mailboxFolder) {
  return mailboxFolder + "Inbox.box" + kSeparator;
}

std::optional<std::string> mailFileNameOf(const Cp932Text& entryLine) {
  const Cp932Text name = mailNameOf(entryLine);
  // These bytes are characters of their own wherever they stand.
  const char namesNoFile[] = {'\0', '/', kSeparator};
  if (name.bytes().find_first_of(std::string_view(namesNoFile, 3)) != std::string::npos) {
    return std::nullopt;
  }
  return name.utf8() + ".ALM";
}

std::optional<std::filesystem::path> mailFileOf(const std::string& inboxFolder,
                                                const Cp932Text& entryLine) {
  std::optional<std::string> name = mailFileNameOf(entryLine);
  if (!name) return std::nullopt;
  return std::filesystem::path(inboxFolder + *name);
}

Cp932Text trashLineOf(const Cp932Text& entryLine) {
  static const Cp932Text prefix = Cp932Text::fromUtf8(toUtf8(kTrashPrefix));
  return prefix + entryLine;
}

Cp932Text titleOf(const Cp932Text& entryLine) {
  const std::size_t colon = entryLine.firstOf(':');
  if (colon == Cp932Text::npos) return entryLine;
  return entryLine.slice(colon + 1);  // empty when the colon is the last character
}

FromLines fromLinesOf(const std::filesystem::path& mailFile) {
  InputFile file(mailFile);
  return fromLinesOfFile(file);
}

FromLines fromLinesOf(const OpenFolder& folder, const std::string& name) {
  InputFile file(folder, name);
  return fromLinesOfFile(file);
}

}  // namespace noctaris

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

constexpr std::string_view kFrom = "From:";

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
        return true;
      }
      if (atEnd_) return false;
      more();
    }
  }

  // The first byte of the next line; none at the end of the file.
  std::optional<char> peek() {
    while (pos_ == len_ && !atEnd_) more();
    if (pos_ == len_) return std::nullopt;
    return buffer[pos_];
  }

  // The part of the line just returned by next() from offset on, taken without copying it when
  // it is long (a From line of megabytes); next() and peek() go on after it.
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

// Reads the header's From field, and the Authentication-Results fields above it, from the
// lines of a mail file as they come, a bare line feed ending a line as a carriage return does (see
// FromLines::field).
class HeaderFromField {
 public:
  // Takes the next line of the file; once the field is known, the lines are not looked at.
  void take(std::string_view line) {
    while (!known_) {
      const std::size_t feed = line.find('\n');
      takeLine(line.substr(0, feed));
      if (feed == std::string_view::npos) return;
      line.remove_prefix(feed + 1);
    }
  }
  // True when the From field begins on this line, the next one.
  bool beginsWith(std::string_view line) const {
    return !known_ && !field_ && fieldValueAt(line, "from").has_value();
  }
  // Takes the line on which the From field begins and its continuation lines as the From text
  // that the caller read from them, from the same offset: the field's value is that text, and
  // is not copied.
  void takeAsFromText() {
    field_.emplace();
    isFromText_ = true;
  }
  // True once the field (or that there is none) is known: no later line changes it.
  bool known() const { return known_; }
  FromFieldValue field() {
    if (isFromText_) return FromFieldValue::theFromText();
    if (!field_) return {};
    return Cp932Text::fromBytes(std::move(*field_));
  }
  std::optional<AuthenticationFields> authenticationResults() {
    return authenticationResults_.value();
  }

 private:
  void takeLine(std::string_view line) {
    if (field_) {
      if (continues(line)) {
        field_->append(line);
      } else {
        known_ = true;
      }
    } else if (line.empty()) {
      known_ = true;  // the header ends without a From field
    } else if (const std::optional<std::size_t> value = fieldValueAt(line, "from")) {
      field_ = std::string(line.substr(*value));
    } else {
      authenticationResults_.look(line);
    }
  }

  std::optional<std::string> field_;
  bool isFromText_ = false;  // the field's value is the From text
  AuthenticationFieldsAbove authenticationResults_;
  bool known_ = false;
};

// The From text and the From field of an open mail file (see fromLinesOf). Lines are looked at
// as bytes: "From:", a blank and a tab are characters of their own wherever their bytes stand at
// the start of a line.
FromLines fromLinesOfFile(InputFile& file) {
  // The deciding line is the first that begins with "From:". Until one is found, the first line
  // that merely contains "From:" is kept with its continuation lines, in case none does.
  HeadReader reader(file);
  HeaderFromField header;
  std::optional<std::string> fromText;    // once the deciding line is read
  std::optional<std::string> containing;  // From text so far of the first line that contains it
  bool extendingContaining = false;       // the lines read since it are all continuation lines
  std::string_view line;
  while ((!fromText || !header.known()) && reader.next(line)) {
    if (!fromText && line.starts_with(kFrom)) {
      // Most often the header's From field begins on this line: its value is then this text.
      const bool fieldToo = header.beginsWith(line);
      if (!fieldToo) header.take(line);
      std::string text = reader.take(line, kFrom.size());
      // The rest of the mail (a large attachment, say) is not read.
      for (std::optional<char> first = reader.peek(); first && (*first == ' ' || *first == '\t');
           first = reader.peek()) {
        reader.next(line);
        if (!fieldToo) header.take(line);
        text += line;
      }
      if (fieldToo) header.takeAsFromText();
      fromText = std::move(text);
      continue;
    }
    header.take(line);
    if (fromText) continue;
    if (extendingContaining && continues(line)) {
      *containing += line;
      continue;
    }
    extendingContaining = false;
    // "From:" inside a line is found by its characters: its bytes could begin inside a
    // double-byte character.
    if (!containing && line.find(kFrom) != std::string_view::npos) {
      const Cp932Text text = Cp932Text::fromBytes(line);
      if (text.contains(U"From:")) {
        containing = text.mid(kFrom.size() + 1).bytes();
        extendingContaining = true;
      }
    }
  }
  if (!fromText) fromText = std::move(containing);
  FromLines lines;
  if (fromText) lines.fromText = Cp932Text::fromBytes(std::move(*fromText));
  lines.field = header.field();
  lines.authenticationResults = header.authenticationResults();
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

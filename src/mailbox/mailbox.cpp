#include "mailbox/mailbox.h"

#include <algorithm>
#include <vector>

#include "common/text.h"
#include "mailbox/lines.h"

namespace noctaris {

namespace {

constexpr std::u32string_view kFrom = U"From:";

// A line that continues a header: it begins with a blank or a tab (an empty line does not).
bool continues(const AnsiText& line) {
  return line.startsWith(U" ") || line.startsWith(U"\t");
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

std::string inboxPathOf(const std::string& mailpath) {
  return mailpath + "Inbox.box" + kSeparator;
}

std::optional<std::filesystem::path> mailFileOf(const std::string& inboxpath,
                                                const AnsiText& entryLine) {
  const AnsiText name = entryLine.mid(1, 8);
  const bool namesNoFile = std::ranges::any_of(name.chars(), [](char32_t c) {
    return c == U'\0' || c == U'/' || c == static_cast<char32_t>(kSeparator);
  });
  if (namesNoFile) return std::nullopt;
  return std::filesystem::path(inboxpath + name.utf8() + ".ALM");
}

AnsiText trashLineOf(const AnsiText& entryLine) {
  static const AnsiText prefix = AnsiText::fromUtf8(toUtf8(kTrashPrefix));
  return prefix + entryLine;
}

AnsiText datachk(const AnsiText& entryLine) {
  const std::size_t colon = entryLine.find(U":");
  if (colon == AnsiText::npos) return entryLine;
  return entryLine.mid(colon + 2);  // empty when the colon is the last character
}

AnsiText fromdata(const std::filesystem::path& mailFile) {
  // The deciding line is the first that begins with "From:". Until one is found, the first line
  // that merely contains "From:" is kept with its continuation lines, in case none does.
  LineReader reader(mailFile);
  std::optional<AnsiText> containing;  // From text so far of the first line that contains it
  bool extendingContaining = false;    // the lines read since it are all continuation lines
  AnsiText line;
  while (reader.next(line)) {
    if (line.startsWith(kFrom)) {
      AnsiText text = line.mid(6);
      while (reader.next(line) && continues(line)) text = text + line;
      return text;  // the rest of the mail (a large attachment, say) is not read
    }
    if (extendingContaining && continues(line)) {
      *containing = *containing + line;
      continue;
    }
    extendingContaining = false;
    if (!containing && line.contains(kFrom)) {
      containing = line.mid(6);
      extendingContaining = true;
    }
  }
  return containing ? *containing : AnsiText();
}

}  // namespace noctaris

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace noctaris {

// The trash index's name in the mailbox folder.
inline constexpr std::string_view kTrashIndexName = "Trash.box";

// The mail files that the lines of Trash.box name: the mails that the check moved (their files
// stay in Inbox.box) and those that the user threw away in the mail client. A trash line names a
// mail as "account\folder\" followed by the mail's entry line, whose first kMailNameLength
// characters are the name of its file without ".ALM": "Account1\Inbox.box\00000002…" names
// Inbox.box/00000002.ALM below the mailbox folder. The account is not looked at.
class TrashedMails {
 public:
  // Only the mail file's folder (relative to the mailbox folder, as the trash line names it) and
  // name are asked; wanted, when given, says which of them to keep.
  using Wanted = std::function<bool(std::string_view folder, std::string_view name)>;

  // Reads trashIndex a line at a time, keeping only the names (a Trash.box of gigabytes takes a
  // few bytes a line). A missing file names none; a file that cannot be read throws Error.
  static TrashedMails read(const std::filesystem::path& trashIndex, const Wanted& wanted = {});

  // True when a trash line names the mail file name (with ".ALM") in folder, which is relative to
  // the mailbox folder, its parts parted by the path separator ("Inbox.box").
  bool contains(std::string_view folder, std::string_view name) const;
  bool empty() const { return folders_.empty(); }

 private:
  // The names of one folder: those of eight ASCII bytes (as the mail client names its files)
  // packed into a number each, the others as they are; both sorted once read.
  struct Names {
    std::vector<std::uint64_t> packed;
    std::vector<std::string> other;
  };
  void add(const std::string& folder, const std::string& name);
  void settle();

  std::map<std::string, Names, std::less<>> folders_;
};

}  // namespace noctaris

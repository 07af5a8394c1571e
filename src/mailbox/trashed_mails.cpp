#include "mailbox/trashed_mails.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "common/error.h"
#include "mailbox/cp932_text.h"
#include "mailbox/crlf_lines.h"
#include "mailbox/mailbox.h"

namespace noctaris {

namespace {

constexpr std::string_view kMailSuffix = ".ALM";
// How much of a trash line is decoded to find its account, folder and mail name: far more than
// the names of an account and a folder take.
constexpr std::size_t kHeadBytes = 4096;

// A mail file name of eight ASCII bytes and ".ALM", as a number; none for any other name.
std::optional<std::uint64_t> packed(std::string_view name) {
  if (!name.ends_with(kMailSuffix)) return std::nullopt;
  name.remove_suffix(kMailSuffix.size());
  if (name.size() != sizeof(std::uint64_t)) return std::nullopt;
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  std::memcpy(&number, name.data(), sizeof number);
  return number;
}

// The folder (its parts parted by the path separator) and mail file name that a trash line names;
// none when it names none.
std::optional<std::pair<std::string, std::string>> mailOf(const Cp932Text& line) {
  const Cp932Text head =
      line.bytes().size() > kHeadBytes
          ? Cp932Text::fromBytes(std::string_view(line.bytes()).substr(0, kHeadBytes))
          : line;
  const std::u32string& chars = head.chars();
  const std::size_t account = chars.find(U'\\');
  if (account == std::u32string::npos) return std::nullopt;
  const std::size_t folder = chars.find(U'\\', account + 1);
  if (folder == std::u32string::npos || folder == account + 1 || folder + 1 == chars.size()) {
    return std::nullopt;
  }
  // Characters count from 1 for mid.
  const std::optional<std::string> name = mailFileNameOf(head.mid(folder + 2, kMailNameLength));
  if (!name) return std::nullopt;
  return std::pair{head.mid(account + 2, folder - account - 1).utf8(), *name};
}

}  // namespace

TrashedMails TrashedMails::read(const std::filesystem::path& trashIndex, const Wanted& wanted) {
  TrashedMails trashed;
  std::optional<LineReader> lines;
  try {
    lines.emplace(trashIndex);
  } catch (const Error& e) {
    if (e.isMissingFile()) return trashed;
    throw;
  }
  Cp932Text line;
  while (lines->next(line)) {
    const auto mail = mailOf(line);
    if (mail && (!wanted || wanted(mail->first, mail->second)))
      trashed.add(mail->first, mail->second);
  }
  trashed.settle();
  return trashed;
}

void TrashedMails::add(const std::string& folder, const std::string& name) {
  auto it = folders_.find(folder);
  if (it == folders_.end()) it = folders_.emplace(folder, Names{}).first;
  if (const std::optional<std::uint64_t> number = packed(name)) {
    it->second.packed.push_back(*number);
  } else {
    it->second.other.push_back(name);
  }
}

void TrashedMails::settle() {
  for (auto& [folder, names] : folders_) {
    std::sort(names.packed.begin(), names.packed.end());
    names.packed.erase(std::unique(names.packed.begin(), names.packed.end()), names.packed.end());
    std::sort(names.other.begin(), names.other.end());
    names.other.erase(std::unique(names.other.begin(), names.other.end()), names.other.end());
  }
}

bool TrashedMails::contains(std::string_view folder, std::string_view name) const {
  const auto it = folders_.find(folder);
  if (it == folders_.end()) return false;
  const Names& names = it->second;
  if (const std::optional<std::uint64_t> number = packed(name)) {
    return std::binary_search(names.packed.begin(), names.packed.end(), *number);
  }
  return std::binary_search(names.other.begin(), names.other.end(), name, std::less<>());
}

}  // namespace noctaris

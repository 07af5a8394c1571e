#include "files/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"
#include "files/atomic_replace.h"
#include "files/descriptors.h"

namespace noctaris {

namespace {

// A replaced file and what its folder's listing found of it.
struct Target {
  const ReplacedFile* file;
  std::filesystem::path path;  // a link followed
  std::string copies;          // what the names of its temporary copies begin with
  std::string superseded;      // and those of its superseded files
  std::vector<Superseded> found;
};
using Folders = std::vector<std::pair<std::filesystem::path, std::vector<Target>>>;

// The files grouped by the folder they lie in.
Folders foldersOf(const std::vector<ReplacedFile>& files) {
  Folders folders;
  for (const ReplacedFile& file : files) {
    std::filesystem::path path;
    try {
      path = replacedFile(file.target);
    } catch (const Error&) {
      continue;  // a link that leads nowhere: nothing was ever replaced through it
    }
    const std::filesystem::path folder = folderOf(path);
    auto same = [&](const auto& entry) { return entry.first == folder; };
    auto found = std::find_if(folders.begin(), folders.end(), same);
    if (found == folders.end()) found = folders.insert(folders.end(), {folder, {}});
    found->second.push_back({&file, path, copyPrefix(path), supersededPrefix(path), {}});
  }
  return folders;
}

// Removes a temporary copy unless a run still makes it: that one holds a lock on it. One that
// cannot go now goes another time.
void removeLeftover(int folder, const char* name) {
  const Fd copy(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (copy.get() >= 0 && ::flock(copy.get(), LOCK_EX | LOCK_NB) != 0) return;
  ::unlinkat(folder, name, 0);
}

// Lists folder once, only by its names (an inbox folder holds a file per mail): removes the
// temporary copies of the targets and notes their superseded files.
void listLeftovers(const std::filesystem::path& folder, std::vector<Target>& targets) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;  // what cannot be looked at now is looked at another time
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    for (Target& target : targets) {
      const std::string& prefix = target.copies;
      const bool isCopy = name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
                          std::all_of(name.begin() + prefix.size(), name.end(),
                                      [](unsigned char c) { return std::isalnum(c) != 0; });
      if (isCopy) removeLeftover(::dirfd(listing), entry->d_name);
      if (auto superseded = parseSuperseded(name, target.superseded)) {
        target.found.push_back(std::move(*superseded));
      }
    }
  }
  ::closedir(listing);
}

}  // namespace

void settleReplacedFiles(const std::vector<ReplacedFile>& files) {
  for (auto& [folder, targets] : foldersOf(files)) {
    listLeftovers(folder, targets);
    for (Target& target : targets) {
      // In the order they were replaced, so that late lines keep the writers' order.
      std::sort(target.found.begin(), target.found.end(),
                [](const Superseded& a, const Superseded& b) { return a.since < b.since; });
      std::uint64_t carriedTo = 0;
      for (const Superseded& superseded : target.found) {
        settleSuperseded(folder, target.path, superseded, *target.file, carriedTo);
      }
    }
  }
}

}  // namespace noctaris

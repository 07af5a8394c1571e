#include "files/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"
#include "common/text.h"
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

// A folder's listing, closed with the object.
class Listing {
 public:
  explicit Listing(const std::filesystem::path& folder) : dir_(::opendir(folder.c_str())) {}
  ~Listing() {
    if (dir_) ::closedir(dir_);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  bool isOpen() const { return dir_ != nullptr; }
  // The next entry; null at the end.
  const dirent* next() { return ::readdir(dir_); }
  int fd() const { return ::dirfd(dir_); }

 private:
  DIR* dir_;
};

// True when name is a temporary copy of a file whose copies' names begin with prefix: six ASCII
// letters or digits follow it (mkostemp's), whatever the locale.
bool isCopy(std::string_view name, std::string_view prefix) {
  constexpr std::size_t kCopyLetters = 6;
  return name.size() == prefix.size() + kCopyLetters && name.starts_with(prefix) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return isAsciiAlnum(c); });
}

// Lists folder once, only by its names (an inbox folder holds a file per mail): removes the
// temporary copies of the targets and notes their superseded files.
void listLeftovers(const std::filesystem::path& folder, std::vector<Target>& targets) {
  Listing listing(folder);
  if (!listing.isOpen()) return;  // what cannot be looked at now is looked at another time
  while (const dirent* entry = listing.next()) {
    const std::string_view name = entry->d_name;
    for (Target& target : targets) {
      if (isCopy(name, target.copies)) removeLeftover(listing.fd(), entry->d_name);
      if (auto superseded = parseSuperseded(name, target.superseded)) {
        target.found.push_back(std::move(*superseded));
      }
    }
  }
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

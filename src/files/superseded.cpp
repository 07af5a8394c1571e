#include "files/superseded.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <system_error>

#include "files/atomic_replace.h"
#include "files/descriptors.h"

namespace noctaris {

namespace {

std::string supersededName(const std::filesystem::path& file, const Superseded& superseded) {
  std::string name = supersededPrefix(file);
  const char* separator = "";
  for (const std::uint64_t number :
       {superseded.since, superseded.read.length(), superseded.read.hash(),
        superseded.written.length(), superseded.written.hash()}) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, number, 16).ptr;
    name.append(separator).append(digits, end);
    separator = "-";
  }
  return name;
}

}  // namespace

std::string supersededPrefix(const std::filesystem::path& file) {
  return copyPrefix(file) + "superseded-";
}

std::optional<Superseded> parseSuperseded(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  std::uint64_t numbers[5];
  std::string_view rest = name.substr(prefix.size());
  for (std::size_t i = 0; i < 5; ++i) {
    const std::size_t end = i < 4 ? rest.find('-') : rest.size();
    if (end == std::string_view::npos || end == 0 || end > 16) return std::nullopt;
    const auto [stop, error] = std::from_chars(rest.data(), rest.data() + end, numbers[i], 16);
    if (error != std::errc() || stop != rest.data() + end) return std::nullopt;
    rest.remove_prefix(i < 4 ? end + 1 : end);
  }
  return Superseded{std::string(name), numbers[0], ContentMark::read(numbers[1], numbers[2]),
                    ContentMark::read(numbers[3], numbers[4])};
}

void removeHiddenName(const std::filesystem::path& file) {
  fileStep("unlink");
  ::unlink(file.c_str());  // one that cannot go now is settled again, and goes, another time
}

Writers writersOf(int fd) {
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return Writers::Unknown;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    return errno == EAGAIN ? Writers::Some : Writers::Unknown;
  }
  const bool opening = ::fcntl(fd, F_GETLEASE) != F_RDLCK;  // someone waits to write
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return opening ? Writers::Some : Writers::None;
}

std::optional<std::filesystem::path> giveHiddenName(const std::filesystem::path& file, int old,
                                                    Superseded& superseded, bool& same) {
  fileStep("link");
  same = true;
  const std::filesystem::path folder = folderOf(file);
  superseded.since =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  for (int tries = 0; tries < 64; ++tries, ++superseded.since) {
    superseded.name = supersededName(file, superseded);
    const std::filesystem::path hidden = folder / superseded.name;
    if (::link(file.c_str(), hidden.c_str()) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    struct stat linked, opened;
    if (::stat(hidden.c_str(), &linked) != 0 || ::fstat(old, &opened) != 0 ||
        linked.st_dev != opened.st_dev || linked.st_ino != opened.st_ino) {
      ::unlink(hidden.c_str());
      same = false;
      return std::nullopt;
    }
    return hidden;
  }
  superseded.name.clear();
  return std::nullopt;
}

HiddenName::~HiddenName() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace noctaris

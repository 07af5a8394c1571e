/*
 * Builds, parses and renames the hidden names that keep a replaced file reachable, and tells
 * whether a program still writes to an open file. giveHiddenName links the file under a name that
 * supersededName encodes from a Superseded record, parseSuperseded reads such a name back, and
 * noteSeen renames it to record new seen and carried values. Each updates the record's name only
 * once the file on disk has that name.
 */
#include "files/superseded.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <system_error>
#include <vector>

#include "files/atomic_replace.h"
#include "files/descriptors.h"

namespace noctaris {

namespace {

std::string supersededName(const std::string& prefix, const Superseded& superseded) {
  std::string name = prefix;
  const char* separator = "";
  std::vector<std::uint64_t> numbers = {superseded.since, superseded.read.length(),
                                        superseded.read.hash(), superseded.written.length(),
                                        superseded.written.hash()};
  // The sixth number also goes in whenever seen does, since seven numbers would read back as the
  // form without it. Example: carried 3 with a line end gives 3 * 2 + 1 = 7.
  if (superseded.carried > 0 || superseded.writtenEndsLine || superseded.seen) {
    numbers.push_back(superseded.carried * 2 + (superseded.writtenEndsLine ? 1 : 0));
  }
  if (superseded.seen)
    numbers.insert(numbers.end(), {superseded.seen->length(), superseded.seen->hash()});
  for (const std::uint64_t number : numbers) {
    // Sixteen hex digits hold any 64-bit number; to_chars writes no terminator, so end bounds the
    // digits.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, number, 16).ptr;
    name.append(separator).append(digits, end);
    separator = "-";
  }
  return name;
}

// File systems on which a lease does not see every writer, by their statfs magic numbers.
bool leasesAreBlind(int fd) {
  struct statfs fs;
  // A file system that cannot be asked about counts as blind, so writersOf answers Unknown.
  if (::fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<std::uint32_t>(fs.f_type)) {
    case 0x65735546:  // FUSE
    case 0x6969:      // NFS
    case 0x517b:      // SMB
    case 0xff534d42:  // CIFS
    case 0xfe534d42:  // SMB2
    case 0x01021997:  // 9p
    case 0x00c36400:  // Ceph
    case 0x5346414f:  // AFS
    case 0x6b414653:  // kAFS
    case 0x73757245:  // Coda
    case 0x47504653:  // GPFS
    case 0x01161970:  // GFS2
    case 0x7461636f:  // OCFS2
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string supersededPrefix(const std::filesystem::path& file) {
  return copyPrefix(file) + "superseded-";
}

std::optional<Superseded> parseSuperseded(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view rest = name.substr(prefix.size());;) {
    const std::size_t end = std::min(rest.find('-'), rest.size());
    std::uint64_t number = 0;
    // Each field is one to sixteen hex digits and at most eight fields are taken; an empty field,
    // from a doubled or trailing dash, rejects the name.
    if (end == 0 || end > 16 || numbers.size() == 8) return std::nullopt;
    const auto [stop, error] = std::from_chars(rest.data(), rest.data() + end, number, 16);
    if (error != std::errc() || stop != rest.data() + end) return std::nullopt;
    numbers.push_back(number);
    if (end == rest.size()) break;
    rest.remove_prefix(end + 1);
  }
  if (numbers.size() < 5) return std::nullopt;
  Superseded superseded{std::string(name),
                        numbers[0],
                        ContentMark::read(numbers[1], numbers[2]),
                        ContentMark::read(numbers[3], numbers[4]),
                        0,
                        false,
                        std::nullopt};
  // Seven numbers: seen, without the sixth (names of an earlier version).
  const std::size_t seenAt = numbers.size() == 7 ? 5 : 6;
  if (numbers.size() == 6 || numbers.size() == 8) {
    superseded.carried = numbers[5] / 2;
    superseded.writtenEndsLine = numbers[5] % 2 == 1;
  }
  if (numbers.size() >= 7) {
    superseded.seen = ContentMark::read(numbers[seenAt], numbers[seenAt + 1]);
  }
  return superseded;
}

void removeHiddenName(const std::filesystem::path& file) {
  fileStep("unlink");
  ::unlink(file.c_str());  // one that cannot go now is settled again, and goes, another time
}

void noteSeen(const std::filesystem::path& folder, Superseded& superseded, const ContentMark& seen,
              std::uint64_t carried) {
  // The prefix is the current name up to and including the 11 characters of "superseded-".
  const std::string prefix = superseded.name.substr(0, superseded.name.find("superseded-") + 11);
  // A copy, so superseded still names the file on disk when the rename fails.
  Superseded noted = superseded;
  noted.seen = seen;
  noted.carried = carried;
  noted.name = supersededName(prefix, noted);
  fileStep("rename");
  // One that cannot be renamed is looked at again, as if unseen, by a later run.
  if (::rename((folder / superseded.name).c_str(), (folder / noted.name).c_str()) == 0) {
    superseded = noted;
  }
}

Writers writersOf(int fd) {
  // The lease-break signal is set before any lease is taken, so no lease is ever held under the
  // default one.
  if (leasesAreBlind(fd) || ::fcntl(fd, F_SETSIG, SIGURG) != 0) return Writers::Unknown;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    // EAGAIN is the refusal for a file open for writing; any other error means no lease could be
    // had.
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
  // A name that is already taken bumps since by one nanosecond and tries again, up to 64 times;
  // any other link error gives up with same still true.
  for (int tries = 0; tries < 64; ++tries, ++superseded.since) {
    superseded.name = supersededName(supersededPrefix(file), superseded);
    const std::filesystem::path hidden = folder / superseded.name;
    if (::link(file.c_str(), hidden.c_str()) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    // Matching device and inode of the new name against old catches another file renamed onto the
    // name between the open and the link.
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
  // keep() empties the path, which leaves the name in place.
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace noctaris

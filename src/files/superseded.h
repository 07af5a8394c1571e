#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files/content_mark.h"

// Files that a replacement took the name of, kept under a hidden name while a program may still
// write to them.
namespace noctaris {

// A file that a replacement took the name of, under its hidden name: "." + the target's name +
// ".superseded-" and five hex numbers: when it was replaced (nanoseconds of the system clock),
// then the length and hash of what the replacing run read of it, and of what that run wrote in
// its place. A sixth tells twice how many bytes after what the replacing run read have been
// carried (by runs that looked while it could still be written, whatever later runs did with
// them), plus one when what the replacing run wrote ends with a line end (so that a line that
// the run read unfinished was finished by it, and nothing written late continues it); it is left
// out while both are none. Two more once a run has looked at it where no lease tells whether
// anybody still writes to it: the length and hash of all that it held then. (Names of seven
// numbers, without the sixth, are read as well.)
struct Superseded {
  std::string name;  // in the target's folder; empty when it has none
  std::uint64_t since = 0;
  ContentMark read;
  ContentMark written;
  std::uint64_t carried = 0;
  bool writtenEndsLine = false;
  std::optional<ContentMark> seen;
};

// What the hidden names of file's superseded files begin with.
std::string supersededPrefix(const std::filesystem::path& file);
// The superseded file that name (beginning with prefix) names; none for any other name.
std::optional<Superseded> parseSuperseded(std::string_view name, std::string_view prefix);

// Gives file, about to be replaced and open as old, its hidden name. None when the file system
// makes no second name; same is false when file is no longer the file that old is (rewritten by a
// rename).
std::optional<std::filesystem::path> giveHiddenName(const std::filesystem::path& file, int old,
                                                    Superseded& superseded, bool& same);
// Removes the hidden name of a settled file.
void removeHiddenName(const std::filesystem::path& file);
// Renames the superseded file in folder so that its name records seen as what it holds and
// carried as the bytes carried from it.
void noteSeen(const std::filesystem::path& folder, Superseded& superseded, const ContentMark& seen,
              std::uint64_t carried);

// A hidden name that goes again unless the replacement that made it took place.
class HiddenName {
 public:
  explicit HiddenName(std::filesystem::path path) : path_(std::move(path)) {}
  ~HiddenName();
  HiddenName(const HiddenName&) = delete;
  HiddenName& operator=(const HiddenName&) = delete;
  void keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// Whether a program holds a file open for writing, told by a read lease that the system grants
// only when nobody does, and that is given back at once: a program that opens the file meanwhile
// waits for that, and the signal that the lease holder gets then is SIGURG, which is ignored
// (SIGIO would end the process). Unknown where no lease is to be had (a file system without them,
// a file of another user), and where a lease cannot see every writer: on a FUSE mount (the
// writer may write to the folder it mounts) and on network file systems (NFS, SMB/CIFS, 9p and
// the like: writers on other machines).
enum class Writers { None, Some, Unknown };
Writers writersOf(int fd);

}  // namespace noctaris

#include "files/atomic_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"
#include "common/messages.h"
#include "files/descriptors.h"
#include "files/seams.h"

namespace noctaris {

namespace seams {
std::function<void()> beforeReplaceRename;
std::function<void()> whileWaitingForWriters;
}  // namespace seams

namespace {

// The temporary copy: removed with the object unless it has been renamed away.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

[[noreturn]] void failToReplace(const std::filesystem::path& target, int error) {
  throw Error::ofSystem(fileMessage(msg::kCannotReplace, target, reasonOf(error)), error);
}

// The file about to be replaced as it stands, or model when there is none yet. A folder, a device
// or a pipe is never renamed over.
struct stat currentOf(const std::filesystem::path& file, const std::filesystem::path& target,
                      const struct stat& model, bool followLink) {
  struct stat old = model;
  if ((followLink ? ::stat : ::lstat)(file.c_str(), &old) != 0) {
    if (errno != ENOENT) failToReplace(target, errno);
    return model;
  }
  if (S_ISDIR(old.st_mode)) throw Error(fileMessage(msg::kCannotReplace, target, msg::kIsFolder));
  if (!S_ISREG(old.st_mode)) {
    throw Error(fileMessage(msg::kCannotReplace, target, msg::kNotPlainFile));
  }
  return old;
}

// Gives copy an owner (-1: kept) and a group; false where the runner may not (EPERM).
bool changeOwner(int copy, uid_t owner, gid_t group, const std::filesystem::path& target) {
  if (::fchown(copy, owner, group) == 0) return true;
  if (errno != EPERM) failToReplace(target, errno);
  return false;
}

// Keeps the owner and group of old where we may: both when running as root, else the group when
// the runner belongs to it (a mailbox shared by a group stays the group's); then its permission
// bits, which a change of owner may have cut.
void takeOwnerAndBits(int copy, const struct stat& old, const std::filesystem::path& target) {
  struct stat made;
  if (::fstat(copy, &made) != 0) failToReplace(target, errno);
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      !changeOwner(copy, old.st_uid, old.st_gid, target) && made.st_gid != old.st_gid) {
    changeOwner(copy, static_cast<uid_t>(-1), old.st_gid, target);
  }
  if (::fchmod(copy, old.st_mode & 07777) != 0) failToReplace(target, errno);
}

// Makes a rename in folder durable. A folder that cannot be opened for it, or a file system that
// cannot sync a folder (EINVAL), leaves it to the system; a failing disk is reported.
void syncFolder(const std::filesystem::path& folder, const std::filesystem::path& target) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) {
    fileStep("fsync");
    if (::fsync(dir.get()) != 0 && errno != EINVAL) failToReplace(target, errno);
  }
}

// The process's umask, read without changing it: umask() can only be read by setting it, which
// would change it for every thread meanwhile. Linux tells it in /proc/self/status (since 4.7);
// without that, the usual 022 is taken.
mode_t currentUmask() {
  constexpr mode_t kUsualUmask = 022;
  Fd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (status.get() < 0) return kUsualUmask;
  std::string text;
  try {
    text = readRest(status.get(), "/proc/self/status");
  } catch (const Error&) {
    return kUsualUmask;
  }
  constexpr std::string_view kField = "\nUmask:";
  const std::size_t at = text.find(kField);
  if (at == std::string::npos) return kUsualUmask;
  const char* digits = text.c_str() + at + kField.size();
  char* end = nullptr;
  const unsigned long mask = std::strtoul(digits, &end, 8);
  return end == digits ? kUsualUmask : static_cast<mode_t>(mask & 0777);
}

}  // namespace

void syncFile(int fd, const std::filesystem::path& target) {
  fileStep("fsync");
  if (::fsync(fd) != 0) failToReplace(target, errno);
}

std::string copyPrefix(const std::filesystem::path& file) {
  std::string name = ".";  // built by appending: g++ 12 warns falsely (-Wrestrict) on "." + name
  name += file.filename().string();
  name += '.';
  return name;
}

std::filesystem::path replacedFile(const std::filesystem::path& target) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) return target;
  std::filesystem::path file = std::filesystem::canonical(target, ec);
  if (ec) throw Error(fileMessage(msg::kCannotReplace, target, ec.message()));
  return file;
}

bool replaceAtomically(const std::filesystem::path& target, const struct stat& model,
                       const Producer& write, const ReadyCheck& ready, bool followLink) {
  const std::filesystem::path file = followLink ? replacedFile(target) : target;
  const struct stat old = currentOf(file, target, model, followLink);

  const std::filesystem::path folder = folderOf(file);
  std::string pattern = (folder / (copyPrefix(file) + "XXXXXX")).string();
  fileStep("create");
  Fd copy(::mkostemp(pattern.data(), O_CLOEXEC));
  if (copy.get() < 0) failToReplace(target, errno);
  TemporaryFile temporary(pattern);
  // Locked until it is renamed or gone, so that no other run takes it for a leftover.
  const Fd held(::open(pattern.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (held.get() >= 0) ::flock(held.get(), LOCK_EX | LOCK_NB);

  ContentMark written;
  const ByteSink sink = [&](std::string_view bytes) {
    writeAll(copy.get(), bytes, target, msg::kCannotReplace);
    written.add(bytes);
  };
  write(sink);
  takeOwnerAndBits(copy.get(), old, target);
  syncFile(copy.get(), target);
  if (ready && !ready(copy.get(), sink, written)) return false;
  if (copy.close() != 0) failToReplace(target, errno);

  if (seams::beforeReplaceRename) seams::beforeReplaceRename();

  fileStep("rename");
  if (::rename(temporary.path().c_str(), file.c_str()) != 0) failToReplace(target, errno);
  temporary.release();
  syncFolder(folder, target);
  return true;
}

Producer copyOf(int source, const std::filesystem::path& scratch) {
  return [=](const ByteSink& sink) {
    std::string block(kFileBlockSize, '\0');
    for (;;) {
      const std::size_t got = readSome(source, block.data(), block.size(), scratch);
      if (got == 0) break;
      sink(std::string_view(block).substr(0, got));
    }
  };
}

struct stat modelOf(int source, const std::filesystem::path& target) {
  struct stat model;
  if (::fstat(source, &model) != 0) {
    throw Error(fileMessage(msg::kCannotReplace, target, reasonOf(errno)));
  }
  return model;
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  writeFileAtomically(target, [&](const ByteSink& sink) { sink(bytes); });
}

void writeFileAtomically(const std::filesystem::path& target,
                         const std::function<void(const ByteSink& sink)>& produce) {
  struct stat model {};
  model.st_mode = S_IFREG | (0666 & ~currentUmask());
  model.st_uid = ::geteuid();
  model.st_gid = ::getegid();
  replaceAtomically(target, model, produce, {}, false);
}

}  // namespace noctaris

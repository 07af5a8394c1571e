#include "app/store_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace noctaris {

std::filesystem::path defaultStorePath(const std::filesystem::path& programFolder,
                                       const std::filesystem::path& installedFolder,
                                       std::string_view xdgDataHome, std::string_view home) {
  std::error_code ec;
  // Root may write /usr/bin, but a store there would be shared by every user and left behind
  // when the package is removed. A program that cannot tell its folder does not take the working
  // directory for it: the store would follow wherever it was started.
  if (!programFolder.empty() && !std::filesystem::equivalent(programFolder, installedFolder, ec)) {
    std::filesystem::path beside = programFolder / "data.mdb";
    if (std::filesystem::exists(beside, ec) || ::access(programFolder.c_str(), W_OK) == 0) {
      return beside;
    }
  }
  std::filesystem::path base = std::filesystem::path(xdgDataHome);
  if (xdgDataHome.empty() || !base.is_absolute()) {
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / "noctaris" / "data.mdb";
}

void makePrivateFolders(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty() || std::filesystem::exists(folder, ec)) return;
  makePrivateFolders(folder.parent_path());
  ::mkdir(folder.c_str(), 0700);
}

namespace {

// Takes the group and other bits off a file or folder of the user's that has any; a link is not
// followed.
void closeToOthers(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return;
  if (status.st_uid != ::geteuid() || (status.st_mode & 077) == 0) return;
  ::chmod(path.c_str(), status.st_mode & 0700);
}

}  // namespace

void closePerUserFolder(const std::filesystem::path& store) {
  closeToOthers(store.parent_path());
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    closeToOthers(std::filesystem::path(store.string() + suffix));
  }
}

std::filesystem::path programFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

bool desktopProgramBeside() {
  const std::filesystem::path folder = programFolder();
  std::error_code ec;
  return !folder.empty() && std::filesystem::is_regular_file(folder / "noctaris", ec) &&
         ::access((folder / "noctaris").c_str(), X_OK) == 0;
}

std::filesystem::path resolveStorePath(const std::optional<std::filesystem::path>& given) {
  if (given) return *given;
  auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string_view(value ? value : "");
  };
  std::filesystem::path folder = programFolder();
  std::filesystem::path path =
      defaultStorePath(folder, NOCTARIS_INSTALLED_BINDIR, env("XDG_DATA_HOME"), env("HOME"));
  if (folder.empty() || path.parent_path() != folder) {
    makePrivateFolders(path.parent_path());
    closePerUserFolder(path);
  }
  return path;
}

}  // namespace noctaris

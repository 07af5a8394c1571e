#include "app/store_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace noctaris {

std::filesystem::path defaultStorePath(const std::filesystem::path& programFolder,
                                       const std::filesystem::path& installedFolder,
                                       std::string_view xdgDataHome, std::string_view home) {
  std::filesystem::path beside = programFolder / "data.mdb";
  std::error_code ec;
  // Root may write /usr/bin, but a store there would be shared by every user and left behind
  // when the package is removed.
  const bool installed = std::filesystem::equivalent(programFolder, installedFolder, ec);
  if (!installed &&
      (std::filesystem::exists(beside, ec) || ::access(programFolder.c_str(), W_OK) == 0)) {
    return beside;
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

std::filesystem::path programFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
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
  if (path.parent_path() != folder) makePrivateFolders(path.parent_path());
  return path;
}

}  // namespace noctaris

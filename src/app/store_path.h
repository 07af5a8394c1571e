#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace noctaris {

// data.mdb in the program's folder; when that folder is not writable and holds no data.mdb, is
// the system's program folder that the programs are installed into (installedFolder, /usr/bin),
// or is not known (empty), the per-user data folder ($XDG_DATA_HOME/noctaris/data.mdb, by default
// ~/.local/share/noctaris/).
std::filesystem::path defaultStorePath(const std::filesystem::path& programFolder,
                                       const std::filesystem::path& installedFolder,
                                       std::string_view xdgDataHome, std::string_view home);

// The store to open: the one given (--store FILE), else the default for this program and user.
// The per-user folder is created when it is chosen, open to the user alone (0700); one that an
// older version left open to others is closed (see closePerUserFolder).
std::filesystem::path resolveStorePath(const std::optional<std::filesystem::path>& given);

// Makes folder and the missing folders above it, each open to the user alone (0700), as XDG data
// folders should be; a folder that exists keeps its mode. A failure is left to
// the opening of the store to report.
void makePrivateFolders(const std::filesystem::path& folder);

// Closes the per-user folder and the store in it to everyone but its owner: the folder becomes
// 0700 and the store file with its SQLite side files (named after store) lose their group and
// other bits. Versions up to 1.30.0 made them with the umask's modes (0755 and 0644). Only what
// is open to others is changed, so this is done once; what cannot be changed is left as it is.
void closePerUserFolder(const std::filesystem::path& store);

// The folder of the running program, or an empty path where it cannot be known (no /proc).
std::filesystem::path programFolder();

// Whether the desktop program noctaris is beside the running program: in the build folder, or in
// /usr/bin when its package is installed beside noctaris-cli's.
bool desktopProgramBeside();

}  // namespace noctaris

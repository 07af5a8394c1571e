#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace noctaris {

// data.mdb in the program's folder; when that folder is not writable and holds no data.mdb, or is
// the system's program folder that the programs are installed into (installedFolder, /usr/bin),
// the per-user data folder ($XDG_DATA_HOME/noctaris/data.mdb, by default
// ~/.local/share/noctaris/).
std::filesystem::path defaultStorePath(const std::filesystem::path& programFolder,
                                       const std::filesystem::path& installedFolder,
                                       std::string_view xdgDataHome, std::string_view home);

// The store to open: the one given (--store FILE), else the default for this program and user.
// The per-user folder is created when it is chosen, open to the user alone (0700).
std::filesystem::path resolveStorePath(const std::optional<std::filesystem::path>& given);

// Makes folder and the missing folders above it, each open to the user alone (0700), as XDG data
// folders should be; a folder that exists keeps its mode. A failure is left to
// the opening of the store to report.
void makePrivateFolders(const std::filesystem::path& folder);

// The folder of the running program.
std::filesystem::path programFolder();

}  // namespace noctaris

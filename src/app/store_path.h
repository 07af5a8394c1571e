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
// The per-user folder is created when it is chosen.
std::filesystem::path resolveStorePath(const std::optional<std::filesystem::path>& given);

// The folder of the running program.
std::filesystem::path programFolder();

}  // namespace noctaris

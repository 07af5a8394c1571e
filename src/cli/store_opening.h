#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "store/store.h"

namespace noctaris {

// A folder given on the command line as the store keeps it: absolute, with its separator.
std::string absoluteFolder(const std::string& folder);

// Opens the store (storeFile, or the usual one) into state and reads the settings; a mailbox
// folder given replaces the one set for this run. False (with the reason on err) when unusable.
bool openStore(AppState& state, const std::optional<std::string>& storeFile, StoreAccess access,
               const std::optional<std::string>& mailboxFolder, std::ostream& err);

}  // namespace noctaris

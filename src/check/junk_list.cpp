#include "check/junk_list.h"

#include "common/messages.h"

namespace noctaris {

std::string JunkList::countText() const {
  return std::to_string(rows_.size()) + std::string(msg::kCountSuffix);
}

}  // namespace noctaris

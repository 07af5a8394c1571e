#include "check/junk_list.h"

#include <iterator>

namespace noctaris {

void JunkList::add(std::vector<JunkMail>&& rows) {
  if (rows_.empty()) {
    rows_.swap(rows);  // no copy of a long list
    return;
  }
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
}

}  // namespace noctaris

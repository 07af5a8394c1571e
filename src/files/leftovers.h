#pragma once

#include <vector>

#include "files/late_lines.h"

namespace noctaris {

// Finishes what replacements of the files left behind, listing each folder once: removes the
// temporary copies of replacements stopped midway (the process killed, the machine down), and
// settles every superseded file that nobody holds open for writing any more: its late lines are
// carried into the target in their place, then its hidden name goes. One whose old content was
// rewritten has each of its lines carried that does not stand in the mailbox now. What cannot be
// done now is left for another time. Only a run that holds the lock of every writer of the files
// may call it: another one's copy in the making would go as well.
void settleReplacedFiles(const std::vector<ReplacedFile>& files);

}  // namespace noctaris

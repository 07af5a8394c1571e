/*
 * Remembers, between runs, the length and hash of each index file's unfinished last line. Calls
 * must run in this order: build it, call decide for each file, then call save. The build loads the
 * last run's marks, decide compares and records, and save writes only on change.
 */
#include "check/unfinished_lines.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "common/error.h"
#include "files/atomic_replace.h"
#include "files/whole_file.h"

namespace noctaris {

UnfinishedLines::UnfinishedLines(const std::filesystem::path& inboxFolder)
    : path_(inboxFolder / kUnfinishedLinesFileName) {
  std::string bytes;
  try {
    bytes = readFileBytes(path_);
  } catch (const Error&) {
    return;  // nothing seen: every unfinished line waits one more run
  }
  std::istringstream in(bytes);
  std::string file;
  std::uint64_t length = 0, hash = 0;
  // Each record is a name followed by a hex length and a hex hash. Reading stops at the first
  // malformed record, keeping those before it. A repeated name keeps its last mark.
  while (in >> file >> std::hex >> length >> hash) {
    before_.insert_or_assign(file, ContentMark::read(length, hash));
  }
}

bool UnfinishedLines::decide(const std::string& file, std::string_view tail) {
  const ContentMark mark = ContentMark::of(tail);
  now_.insert_or_assign(file, mark);
  const auto seen = before_.find(file);
  return seen != before_.end() && seen->second == mark;
}

void UnfinishedLines::save() const {
  if (now_ == before_) return;
  // When no file has an unfinished line now, the file is removed instead of being written empty.
  if (now_.empty()) {
    ::unlink(path_.c_str());  // one that cannot go holds back a line for one run more
    return;
  }
  std::string bytes;
  for (const auto& [file, mark] : now_) {
    // Two 64-bit hex numbers take at most 32 characters. With the two spaces, the line feed and
    // the terminator that makes 36, which fits in 48.
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, " %" PRIx64 " %" PRIx64 "\n", mark.length(),
                  mark.hash());
    bytes += file + numbers;
  }
  writeFileAtomically(path_, bytes);
}

}  // namespace noctaris

#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "files/content_mark.h"
#include "files/superseded.h"

// Replacing a file that other programs may still write to: what they wrote late is carried over.
namespace noctaris {

// Replaces target by the content of scratch atomically (copied to a temporary file in target's
// folder, flushed to disk, given target's permission bits and renamed over target; a failure
// leaves target whole and no temporary file behind; the scratch file stays as it is, and one that
// is a link is refused), provided that target still begins with before, the bytes the run read
// from it. The mail client takes no lock of ours: what it has appended to target since is carried
// over to the end of the new content. A program that opened target before the rename may still
// write to the old file: that file keeps a hidden name beside target (".ENTRY.LST.superseded-…",
// which records what this run read of it and what it wrote in its place) until nobody holds it open
// for writing any more; then the lines written to it late are carried into target right after the
// content this run wrote. That happens at once when the writer is done within a moment, else in a
// later run (settleReplacedFiles). False, with target untouched, when target has changed in any
// other way.
bool replaceUnlessRewritten(const std::filesystem::path& scratch,
                            const std::filesystem::path& target, std::string_view before);
bool replaceUnlessRewritten(const std::filesystem::path& scratch,
                            const std::filesystem::path& target, const ContentMark& before);

// Tells whether a line of a superseded file stands in the mailbox now, in any form (moved or
// returned): such a line is not carried again. Made only when it is needed, for the lines in
// question (the test answers for those alone), so that the mailbox's files are read a line at a
// time and only those lines are held.
using LineTest = std::function<bool(std::string_view line)>;
using StandingLines = std::function<LineTest(const std::vector<std::string_view>& lines)>;
// clientsLines: every line of the file is the mail client's (no line the run rewrites in place),
// so that a change the client made through the old file to lines the run read is the client's to
// keep: its version of those lines takes their place, and a line it deleted stays deleted.
struct ReplacedFile {
  std::filesystem::path target;
  StandingLines standing;
  bool clientsLines = false;
};

// Settles a superseded file of file.target (found at target, a link followed) in folder by a
// later run, once nobody holds it open for writing any more (see settleReplacedFiles). The
// superseded files of one target are settled oldest first, with one carriedTo (0 at first):
// where in target the late lines carried so far end, so that a younger generation's follow them.
void settleSuperseded(const std::filesystem::path& folder, const std::filesystem::path& target,
                      const Superseded& superseded, const ReplacedFile& file,
                      std::uint64_t& carriedTo);

}  // namespace noctaris

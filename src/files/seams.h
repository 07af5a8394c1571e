#pragma once

#include <functional>
#include <string_view>

// Test seams. (Not "testing": that would hide GoogleTest's ::testing inside namespace noctaris.)
namespace noctaris::seams {

// Called when a replacement's temporary copy is complete, just before it is renamed over the
// target. Tests set it to throw, as a crash or a full disk would strike there.
extern std::function<void()> beforeReplaceRename;
// Called before every step of the file layer that changes the disk, with its name: "create" (a
// file opened for writing, a temporary copy made), "write", "fsync", "rename", "link" (a replaced
// file given its hidden name) and "unlink" (a settled hidden name removed). Tests set it to
// throw Error, as a failing disk would fail that step, or to stop the process there.
extern std::function<void(std::string_view step)> beforeFileStep;
// Called each time a run, right after a replacement, looks again whether a program still holds
// the replaced file open for writing. Tests set it to finish such a writer while the run waits.
extern std::function<void()> whileWaitingForWriters;

}  // namespace noctaris::seams

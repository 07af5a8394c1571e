#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "files/content_mark.h"

// Files given a new content atomically: a complete copy, flushed to disk, renamed over them.
namespace noctaris {

// Gives target (a new file, or an existing plain file) the content bytes, atomically. A new file
// gets the permission bits that the user's umask allows. A link at target is never followed: it
// is refused as no plain file, or replaced when it comes meanwhile.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);
// The same, with the bytes that produce hands to its sink piece by piece.
using ByteSink = std::function<void(std::string_view bytes)>;
void writeFileAtomically(const std::filesystem::path& target,
                         const std::function<void(const ByteSink& sink)>& produce);

// The pieces below are shared with the replacement that keeps late lines.

using Producer = std::function<void(const ByteSink& sink)>;
// Called with the flushed copy, the sink that adds to it, and the mark of what it holds.
using ReadyCheck = std::function<bool(int fd, const ByteSink& sink, const ContentMark& written)>;

// Gives target the content that write() hands to its sink, put into a temporary file in its
// folder: flushed to disk, given the permission bits (and, where we may, the owner) of the target
// or, for a new target, of model, then renamed over the target. On any failure the temporary file
// goes and the target stays as it was. ready, when given, is called with the flushed copy just
// before the rename: it may add to the copy (flushing it again), or return false to leave target
// as it is. Without followLink a link at target is refused; one put there later is replaced by
// the rename.
bool replaceAtomically(const std::filesystem::path& target, const struct stat& model,
                       const Producer& write, const ReadyCheck& ready = {}, bool followLink = true);

// Copies the rest of the file source to sink.
Producer copyOf(int source, const std::filesystem::path& scratch);
// The permission bits and owner that a new target takes: those of the scratch file.
struct stat modelOf(int source, const std::filesystem::path& target);
// Flushes a file to disk; Error naming target.
void syncFile(int fd, const std::filesystem::path& target);
// What the name of a temporary copy of file begins with: "." + its name + "."; six letters or
// digits follow.
std::string copyPrefix(const std::filesystem::path& file);
// The file that a replacement of target replaces: a symbolic link is followed, the link stays.
std::filesystem::path replacedFile(const std::filesystem::path& target);

}  // namespace noctaris

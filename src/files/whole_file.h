#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Whole files read at once.
namespace noctaris {

// The whole content of a file, in bytes; fails as openForReading does.
std::string readFileBytes(const std::filesystem::path& file);

// A buffer of size bytes (zeros) whose memory is made present in one call: a large buffer
// touched page by page costs a fault for every page.
std::string presentBuffer(std::size_t size);

// The bytes of the last `count` lines of a file, terminators and an unfinished last line
// included, by the line rule (common/line_ends.h): read from the end of the file, so that only
// those lines are read, whatever its size. Fails as openForReading does.
std::string lastLinesOf(const std::filesystem::path& file, std::size_t count);

// True when the file holds exactly bytes; fails as openForReading does.
bool fileHolds(const std::filesystem::path& file, std::string_view bytes);

}  // namespace noctaris

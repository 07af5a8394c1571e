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

// True when the file holds exactly bytes; fails as openForReading does.
bool fileHolds(const std::filesystem::path& file, std::string_view bytes);

}  // namespace noctaris

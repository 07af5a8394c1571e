#include "files/whole_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "files/descriptors.h"

namespace noctaris {

std::string presentBuffer(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t end = (begin + size) / page * page;
#ifdef MADV_POPULATE_WRITE
  // Only a help: where the system cannot, the pages come one by one as before.
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
  bytes.resize(size);
  return bytes;
}

std::string readFileBytes(const std::filesystem::path& file) {
  InputFile input(file);
  // One byte more than the size, so that the end is seen without a second allocation.
  std::string bytes = presentBuffer(input.size() + 1);
  std::size_t had = 0;
  for (;;) {
    if (had == bytes.size()) bytes.resize(bytes.size() + kFileBlockSize);  // it grew meanwhile
    const std::size_t got = input.read(bytes.data() + had, bytes.size() - had);
    if (got == 0) break;
    had += got;
  }
  bytes.resize(had);
  return bytes;
}

bool fileHolds(const std::filesystem::path& file, std::string_view bytes) {
  InputFile input(file);
  if (input.size() != bytes.size()) return false;
  std::string block(std::min(bytes.size() + 1, kFileBlockSize), '\0');
  for (std::size_t had = 0;;) {
    const std::size_t got = input.read(block.data(), block.size());
    if (got == 0) return had == bytes.size();
    if (got > bytes.size() - had || bytes.compare(had, got, block.data(), got) != 0) return false;
    had += got;
  }
}

}  // namespace noctaris

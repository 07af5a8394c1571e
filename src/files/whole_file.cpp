/*
 * Reads a whole file or its last lines, or compares a file with bytes, each allowing for a file
 * that grows or shrinks meanwhile: reads go on until the end of file is seen rather than stopping
 * at the size. presentBuffer supplies the whole-file buffer with its pages made present first.
 */
#include "files/whole_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/error.h"
#include "common/messages.h"
#include "files/descriptors.h"

namespace noctaris {

std::string presentBuffer(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Only whole pages inside the reserved memory are advised. Example: with 4096-byte pages, begin
  // 4112 and size 10000 give first 8192 and end 12288, one page.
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

std::string lastLinesOf(const std::filesystem::path& file, std::size_t count) {
  const Fd input(openForReading(file));
  struct stat st;
  if (::fstat(input.get(), &st) != 0) {
    throw Error::ofSystem(fileMessage(msg::kCannotRead, file, reasonOf(errno)), errno);
  }
  std::string tail;
  for (auto from = static_cast<std::uint64_t>(st.st_size);;) {
    // Line starts from the end: after each line end before the terminator of the last line.
    std::size_t end = tail.size();
    if (tail.ends_with("\r\n")) {
      end -= 2;
    } else if (tail.ends_with('\r') || tail.ends_with('\n')) {
      end -= 1;
    }
    // Each round rescans the whole tail, so a CR LF split between blocks is whole once the earlier
    // block is added. Example: tail a, LF, b, CR LF, c with count 2 finds the LF at 4, steps end
    // back over the CR to 3, finds the LF at 1 and returns b, CR LF, c.
    for (std::size_t lines = 0; end > 0;) {
      const std::size_t at = tail.find_last_of("\r\n", end - 1);
      if (at == std::string::npos) break;
      if (++lines == count) return tail.substr(at + 1);
      end = at > 0 && tail[at] == '\n' && tail[at - 1] == '\r' ? at - 1 : at;
    }
    // The whole file read means it has fewer lines than count, so all of it is returned; a count
    // of zero never matches above.
    if (from == 0 || count == 0) return count == 0 ? std::string() : tail;
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(from, kFileBlockSize));
    from -= size;
    std::string block(size, '\0');
    std::size_t had = 0;
    while (had < size) {
      const ssize_t got =
          ::pread(input.get(), block.data() + had, size - had, static_cast<off_t>(from + had));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        throw Error::ofSystem(fileMessage(msg::kCannotRead, file, reasonOf(errno)), errno);
      }
      if (got == 0) break;
      had += static_cast<std::size_t>(got);
    }
    tail.insert(0, block, 0, had);
  }
}

bool fileHolds(const std::filesystem::path& file, std::string_view bytes) {
  InputFile input(file);
  if (input.size() != bytes.size()) return false;
  // One byte beyond bytes, so a file that grew after its size was taken shows as a read past the
  // end.
  std::string block(std::min(bytes.size() + 1, kFileBlockSize), '\0');
  for (std::size_t had = 0;;) {
    const std::size_t got = input.read(block.data(), block.size());
    if (got == 0) return had == bytes.size();
    if (got > bytes.size() - had || bytes.compare(had, got, block.data(), got) != 0) return false;
    had += got;
  }
}

}  // namespace noctaris

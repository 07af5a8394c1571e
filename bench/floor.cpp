// The floor of the check and the harvest: the time that merely reading the bytes they must read
// takes, measured beside them by bench/run. Plain POSIX calls, nothing of Noctaris itself.
//
//   floor inbox INBOX     every entry of INBOX/ENTRY.LST in order: its mail file (the entry's
//                         first 8 bytes + ".ALM") read up to the end of its deciding From line
//   floor tree FOLDER     every "*.ALM" file of FOLDER and the folders below it (links are not
//                         followed), read likewise
//   floor file FILE...    every FILE read whole
//
// The deciding From line is the first line that begins with "From:", else the first that
// contains it; its continuation lines (beginning with a blank or a tab) belong to it, so the
// first byte of the line after it is read as well. A mail without a From line is read whole.
// Prints the files and bytes read.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kFirstRead = 4096;
constexpr std::size_t kLaterRead = 64 * 1024;

struct Totals {
  unsigned long files = 0;
  unsigned long long bytes = 0;
  unsigned long fromLines = 0;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// Where the deciding From line's last continuation line ends in head, once the byte after it is
// known; npos while more must be read (or, at the end of the file, when there is no From line).
std::size_t decidingEnd(std::string_view head, bool atEnd) {
  std::size_t firstContaining = std::string_view::npos;
  for (std::size_t line = 0; line < head.size();) {
    std::size_t cr = head.find('\r', line);
    if (cr == std::string_view::npos && !atEnd) return std::string_view::npos;
    std::size_t end = cr == std::string_view::npos ? head.size() : cr;
    std::string_view text = head.substr(line, end - line);
    std::size_t next = end + 1;
    if (next < head.size() && head[next] == '\n') ++next;
    if (text.starts_with("From:")) {
      // Continuation lines follow until a line that does not begin with a blank or a tab.
      while (next < head.size() && (head[next] == ' ' || head[next] == '\t')) {
        std::size_t more = head.find('\r', next);
        if (more == std::string_view::npos) return atEnd ? head.size() : std::string_view::npos;
        next = more + 1;
        if (next < head.size() && head[next] == '\n') ++next;
      }
      if (next >= head.size() && !atEnd) return std::string_view::npos;
      return next;
    }
    if (firstContaining == std::string_view::npos && text.find("From:") != std::string_view::npos) {
      firstContaining = next;
    }
    line = next;
  }
  return atEnd ? firstContaining : std::string_view::npos;
}

// Reads an open mail file up to the end of its deciding From line, or whole.
void readMailHead(int fd, const std::string& name, std::string& buffer, Totals& totals) {
  buffer.clear();
  std::size_t want = kFirstRead;
  for (;;) {
    const std::size_t had = buffer.size();
    buffer.resize(had + want);
    ssize_t got = ::read(fd, buffer.data() + had, want);
    if (got < 0) {
      if (errno == EINTR) {
        buffer.resize(had);
        continue;
      }
      fail("cannot read " + name);
    }
    buffer.resize(had + static_cast<std::size_t>(got));
    totals.bytes += static_cast<unsigned long long>(got);
    const bool atEnd = got == 0;
    if (decidingEnd(buffer, atEnd) != std::string_view::npos) {
      ++totals.fromLines;
      break;
    }
    if (atEnd) break;
    want = kLaterRead;
  }
  ++totals.files;
}

void readMailAt(int folder, const std::string& name, std::string& buffer, Totals& totals) {
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + name);
  readMailHead(fd, name, buffer, totals);
  ::close(fd);
}

// Reads a whole file in blocks into one small buffer, handing each block to take.
template <typename Take>
void readBlocks(const std::string& file, Totals& totals, Take take) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + file);
  static std::string block(kLaterRead, '\0');
  for (;;) {
    ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("cannot read " + file);
    if (got == 0) break;
    totals.bytes += static_cast<unsigned long long>(got);
    take(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
  ::close(fd);
  ++totals.files;
}

void inbox(const std::string& folder, Totals& totals) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) fail("cannot open " + folder);
  std::string buffer;
  std::string line;  // the entry line read so far
  bool afterCr = false;
  auto entry = [&] {
    readMailAt(dir, line.substr(0, 8) + ".ALM", buffer, totals);
    line.clear();
  };
  readBlocks(folder + "/ENTRY.LST", totals, [&](std::string_view bytes) {
    for (char c : bytes) {
      if (afterCr && c == '\n') {
        afterCr = false;
        continue;
      }
      afterCr = c == '\r';
      if (afterCr) {
        entry();
      } else {
        line += c;
      }
    }
  });
  if (!line.empty()) entry();
  ::close(dir);
}

void tree(int folder, const std::string& path, std::string& buffer, Totals& totals) {
  DIR* listing = ::fdopendir(folder);
  if (!listing) fail("cannot list " + path);
  std::vector<std::string> subfolders;
  std::vector<std::string> mails;
  errno = 0;
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) subfolders.emplace_back(name);
    if (type == DT_REG && name.ends_with(".ALM")) mails.emplace_back(name);
  }
  if (errno != 0) fail("cannot list " + path);
  for (const std::string& mail : mails) readMailAt(folder, mail, buffer, totals);
  for (const std::string& sub : subfolders) {
    int fd = ::openat(folder, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + path + "/" + sub);
    tree(fd, path + "/" + sub, buffer, totals);
  }
  ::closedir(listing);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  Totals totals;
  if (mode == "inbox" && argc == 3) {
    inbox(argv[2], totals);
  } else if (mode == "tree" && argc == 3) {
    int fd = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(std::string("cannot open ") + argv[2]);
    std::string buffer;
    tree(fd, argv[2], buffer, totals);
  } else if (mode == "file" && argc >= 3) {
    for (int i = 2; i < argc; ++i) readBlocks(argv[i], totals, [](std::string_view) {});
  } else {
    std::fprintf(stderr, "usage: floor inbox INBOX | floor tree FOLDER | floor file FILE...\n");
    return 2;
  }
  std::printf("%lu files, %llu bytes, %lu From lines\n", totals.files, totals.bytes,
              totals.fromLines);
  return 0;
}

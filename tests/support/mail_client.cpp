/*
 * Builds the mails a client delivers and imitates a mail client that keeps writing ENTRY.LST
 * through a descriptor it holds open, in a child process, while runs replace that file.
 * expectHeldLinesCarriedOnce then waits for that child and checks that every line it wrote, and
 * every line present before, ends exactly once in the inbox index or as a moved line in the trash
 * index.
 */
#include "support/mail_client.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "store/store.h"
#include "support/processes.h"

namespace noctaris::test {

std::string friendMail() {
  return "From: Friend <friend@example.jp>\r\nSubject: hi\r\n\r\nbody\r\n";
}
std::string junkSender(const std::string& name) {
  return "s" + name + "@junk.example";
}
std::string junkMail(const std::string& name) {
  return "From: Shop <" + junkSender(name) + ">\r\nSubject: offer\r\n\r\nbuy\r\n";
}

void append(const std::filesystem::path& file, const std::string& bytes,
            std::chrono::microseconds pause) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  // The pause falls between open and write, so a file replaced meanwhile still takes the bytes
  // through the old descriptor.
  sleepFor(pause);
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!whole) throw std::runtime_error("cannot append to " + file.string());
}

pid_t holdInboxIndex(const MailboxFolder& box, std::chrono::milliseconds hold,
                     std::chrono::milliseconds every, const std::filesystem::path& log) {
  return forkChild([&box, hold, every, log] {
    // Opened once and without O_CREAT: after a run replaces ENTRY.LST, these writes land in the
    // replaced file, and a missing index ends the child with 1.
    const int held = ::open(box.inboxIndex.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (held < 0) return 1;
    const auto until = std::chrono::steady_clock::now() + hold;
    for (int n = 1; std::chrono::steady_clock::now() < until; ++n) {
      std::string lines;
      for (const char* kind : {"J", "F"}) {
        // For n = 1 the names are J3000001 and F3000001; each mail file is written before its
        // entry.
        const std::string name = kind + std::to_string(3000000 + n);
        box.writeMail(name, *kind == 'J' ? junkMail(name) : friendMail());
        lines += entryLine(name, "held") + "\r\n";
      }
      if (::write(held, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) return 2;
      // The log gets the lines only after both went through the held descriptor; a short write
      // ends the child with 2 instead.
      append(log, lines);
      sleepFor(every);
    }
    ::close(held);
    return 0;
  });
}

void expectHeldLinesCarriedOnce(const MailboxFolder& box, pid_t child,
                                const std::vector<std::string>& inboxBefore,
                                const std::filesystem::path& log,
                                const std::function<void()>& check) {
  int status = 0;
  // waitpid answers 0 while the child still runs, so check runs throughout its writing.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    check();
    sleepFor(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  waitFor(
      [&] {
        check();
        sleepFor(std::chrono::milliseconds(100));
        return box.strayFiles().empty();
      },
      std::chrono::minutes(2));
  EXPECT_EQ(box.strayFiles(), std::vector<std::string>{});

  std::vector<std::string> inbox, trash;
  for (const std::string& line : inboxBefore) {
    (line[0] == 'J' ? trash : inbox).push_back(line[0] == 'J' ? kMovedPrefix + line : line);
  }
  for (const std::string& line : linesOf(readBytes(log))) {
    (line[0] == 'J' ? trash : inbox).push_back(line[0] == 'J' ? kMovedPrefix + line : line);
  }
  const IndexFiles files = box.read();
  std::vector<std::string> inboxNow = linesOf(files.inboxIndex);
  std::vector<std::string> trashNow = linesOf(files.trashIndex);
  for (std::vector<std::string>* lines : {&inbox, &trash, &inboxNow, &trashNow}) {
    std::sort(lines->begin(), lines->end());
  }
  EXPECT_EQ(inboxNow, inbox);
  EXPECT_EQ(trashNow, trash);
}

ClientTest::ClientTest() : box(dir.path()) {
  // The store closes again when the pointer goes out of scope at the end of the constructor.
  std::unique_ptr<Store> store = Store::open(storePath());
  store->execute("INSERT INTO メール (メール,予備１) VALUES ('friend@example.jp',' ') ;");
}

}  // namespace noctaris::test

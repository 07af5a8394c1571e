#include "support/mail_client.h"

#include <fcntl.h>
#include <unistd.h>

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
  sleepFor(pause);
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!whole) throw std::runtime_error("cannot append to " + file.string());
}

ClientTest::ClientTest() : box(dir.path()) {
  std::unique_ptr<Store> store = Store::open(storePath());
  store->execute("INSERT INTO メール (メール,予備１) VALUES ('friend@example.jp',' ') ;");
}

}  // namespace noctaris::test

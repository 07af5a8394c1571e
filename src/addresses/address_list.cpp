#include "addresses/address_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/error.h"
#include "common/messages.h"
#include "mailbox/ansi_text.h"

namespace noctaris {

namespace {

// Unix file descriptor that is closed with the object.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool close() {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes the file whole or not at all: the bytes go to a new file beside it, reach the disk, and
// only then take the file's name. A file that is replaced keeps its permission bits.
void writeFileAtomically(const std::filesystem::path& chosen, std::string_view bytes) {
  namespace fs = std::filesystem;
  auto fail = [&]() { throw Error(msg::cannotWriteFile(chosen.string())); };
  std::error_code ec;
  fs::path target = chosen;
  // Through a link the file it points to is replaced, not the link.
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    target = fs::weakly_canonical(target, ec);
    if (ec) fail();
  }
  // A missing file reads as not_found (with ec set); only a plain file may be replaced, never a
  // folder or a device.
  fs::file_status status = fs::status(target, ec);
  bool exists = fs::exists(status);
  if (exists && !fs::is_regular_file(status)) fail();

  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(attempt));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) fail();
  Fd file(fd);
  bool ok = true;
  if (exists) {
    struct stat info {};
    ok = ::stat(target.c_str(), &info) == 0 && ::fchmod(fd, info.st_mode & 07777) == 0;
  }
  ok = ok && writeAll(fd, bytes) && ::fsync(fd) == 0;
  ok = file.close() && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    fail();
  }
  // The new name itself reaches the disk with the folder.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// A CSV field as a spreadsheet reads it back: quoted when it holds a comma, a quote or a line
// break, and kept from being taken for a formula when a sender's name or address starts like one.
std::string csvField(std::string_view text) {
  bool formula =
      !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@');
  bool special = text.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!formula && !special) return std::string(text);
  std::string field = "\"";
  if (formula) field += '\'';
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

}  // namespace

WindowAfter addAddress(Store& store, Prompter& prompter, std::string_view address,
                       std::string_view name) {
  if (address.empty()) {
    prompter.inform(msg::kAddressMissing);
    return WindowAfter::StayOpen;
  }
  const std::string_view shownName = name.empty() ? std::string_view(" ") : name;
  ResultSet rows = store.query("SELECT メール,予備１ FROM メール WHERE メール = ? ;", {address});
  if (rows.eof()) {
    store.execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;", {address, shownName});
  } else {
    store.execute("UPDATE メール SET 予備１ = ? WHERE メール = ? ;", {shownName, address});
  }
  return WindowAfter::Close;
}

std::optional<std::vector<std::string>> searchAddresses(Store& store, Prompter& prompter,
                                                        std::string_view key) {
  if (key.empty()) {
    prompter.inform(msg::kSearchKeyMissing);
    return std::nullopt;
  }
  ResultSet rows = store.query(
      "SELECT メール FROM メール WHERE メール LIKE '*' || ? || '*' ORDER BY rowid ;", {key});
  std::vector<std::string> found;
  found.reserve(rows.rowCount());
  for (; !rows.eof(); rows.next()) found.push_back(rows.text(0));
  return found;
}

DeleteOutcome deleteAddress(Store& store, Prompter& prompter, std::string_view text) {
  if (text.empty()) {
    prompter.inform(msg::kDeleteAddressMissing);
    return DeleteOutcome::Refused;
  }
  if (store.query("SELECT メール FROM メール WHERE メール = ? ;", {text}).eof()) {
    prompter.inform(std::string(text) + std::string(msg::kNotRegisteredSuffix));
    return DeleteOutcome::NotRegistered;
  }
  store.execute("DELETE FROM メール WHERE メール = ? ;", {text});
  prompter.inform(std::string(text) + std::string(msg::kDeletedSuffix));
  return DeleteOutcome::Deleted;
}

DeleteAllOutcome deleteAllAddresses(Store& store, Prompter& prompter) {
  DeleteAllOutcome outcome;
  if (prompter.askYesNo(msg::kDeleteAllQuestion)) {
    store.execute("DELETE FROM メール ;");
    outcome.deleted = true;
  }
  return outcome;
}

std::optional<std::filesystem::path> csvPathOf(std::string_view chosenName) {
  if (chosenName.empty()) return std::nullopt;
  std::string name(chosenName);
  if (name.find(".csv") == std::string::npos) name += ".csv";
  return std::filesystem::path(name);
}

std::optional<std::filesystem::path> csvout(Store& store, Prompter& prompter,
                                            std::string_view chosenName) {
  std::optional<std::filesystem::path> csvpath = csvPathOf(chosenName);
  if (!csvpath) return std::nullopt;
  ResultSet rows = store.query("SELECT 予備１,メール FROM メール ORDER BY rowid ;");
  std::string text;
  for (; !rows.eof(); rows.next()) {
    // No name (Null) is written as one blank, like the blank that an unnamed address is given.
    const std::string name = rows.isNull(0) ? std::string(" ") : csvField(rows.text(0));
    text += name + "," + csvField(rows.value(1).value_or("")) + "\r\n";
  }
  writeFileAtomically(*csvpath, AnsiText::fromUtf8(text).bytes());
  prompter.inform(msg::kExported);
  return csvpath;
}

}  // namespace noctaris

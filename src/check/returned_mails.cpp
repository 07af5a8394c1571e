#include "check/returned_mails.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/text.h"
#include "mailbox/mailbox.h"
#include "store/schema.h"

namespace noctaris {

namespace {

using Statements = schema::ReturnedMails;

constexpr std::string_view kMessageIdName = "message-id";

// True only when the folder certainly holds no file of that name: a file that cannot be looked
// at for another reason is kept remembered.
bool isGone(const OpenFolder& folder, const std::string& name) {
  struct stat status {};
  return name.find('/') == std::string::npos &&
         fstatat(folder.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

struct ChecksumFree {
  void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};

// Reads a head line by line as its bytes come (a line ends at a line feed, a carriage return
// before it belongs to it), hashing every byte up to the end of the empty line that ends it, and
// keeps the value of its first Message-ID field.
class HeadMark {
 public:
  HeadMark() : checksum_(g_checksum_new(G_CHECKSUM_SHA256)) {}

  // Takes the next bytes; false once the head has ended or is as long as a head is read.
  bool take(std::string_view bytes) {
    while (!ended_ && !bytes.empty()) {
      const std::size_t feed = bytes.find('\n');
      std::string_view piece =
          bytes.substr(0, feed == std::string_view::npos ? bytes.size() : feed + 1);
      if (hashed_ + piece.size() > kLongestMarkedHead) {
        piece = piece.substr(0, kLongestMarkedHead - hashed_);
        ended_ = true;
      }
      hash(piece);
      bytes.remove_prefix(piece.size());
      line_ += piece;
      if (!line_.ends_with('\n')) {
        if (line_.size() > kLongestMarkedHead) line_.clear();  // only its start is looked at
        continue;
      }
      lineEnded();
    }
    return !ended_;
  }

  MailContent content() {
    if (!line_.empty()) lineEnded();
    MailContent content;
    content.messageId = std::string(trimBlanks(std::string_view(messageId_)));
    content.headHash = g_checksum_get_string(checksum_.get());
    return content;
  }

 private:
  void hash(std::string_view piece) {
    g_checksum_update(checksum_.get(), reinterpret_cast<const guchar*>(piece.data()),
                      static_cast<gssize>(piece.size()));
    hashed_ += piece.size();
  }

  void lineEnded() {
    std::string_view line = line_;
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool continues = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (line.empty()) {
      ended_ = true;
    } else if (inMessageId_ && continues) {
      messageId_ += line;
    } else {
      inMessageId_ = false;
      if (!seenMessageId_ && line.size() > kMessageIdName.size() &&
          foldAscii(line.substr(0, kMessageIdName.size())) == kMessageIdName) {
        std::string_view rest = line.substr(kMessageIdName.size());
        while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
        if (rest.starts_with(':')) {
          messageId_ = rest.substr(1);
          seenMessageId_ = inMessageId_ = true;
        }
      }
    }
    line_.clear();
  }

  std::unique_ptr<GChecksum, ChecksumFree> checksum_;
  std::string line_;  // the line read so far
  std::string messageId_;
  std::size_t hashed_ = 0;
  bool seenMessageId_ = false;
  bool inMessageId_ = false;
  bool ended_ = false;
};

std::optional<MailContent> contentOf(InputFile& file) {
  HeadMark mark;
  std::string block(64 * 1024, '\0');
  for (;;) {
    const std::size_t got = file.read(block.data(), block.size());
    if (got == 0 || !mark.take(std::string_view(block.data(), got))) break;
  }
  return mark.content();
}

}  // namespace

std::optional<MailContent> mailContentOf(const OpenFolder& folder, const std::string& name) {
  try {
    InputFile file(folder, name);
    return contentOf(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<MailContent> mailContentOf(const std::filesystem::path& mailFile) {
  try {
    InputFile file(mailFile);
    return contentOf(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool ReturnedMails::holds(const Cp932Text& entryLine) {
  const std::optional<std::string> name = mailFileNameOf(entryLine);
  if (!name) return false;
  if (!returned_) {
    returned_.emplace();
    db_.each(Statements::kSelectAll, {}, [&](const RowView& row) {
      if (row.isNull(1) || row.isNull(2)) return;  // remembered by its name alone: by no content
      returned_->emplace(row.text(0),
                         MailContent{std::string(row.text(1)), std::string(row.text(2))});
    });
  }
  const auto remembered = returned_->find(*name);
  if (remembered == returned_->end()) return false;
  const std::optional<MailContent> content = mailContentOf(inbox_, *name);
  return content && *content == remembered->second;
}

std::unordered_set<std::string> returnedMailNames(Store& db) {
  std::unordered_set<std::string> names;
  db.each(Statements::kSelectAll, {}, [&](const RowView& row) { names.emplace(row.text(0)); });
  return names;
}

void rememberReturnedMail(Store& db, std::string_view mailFileName,
                          const std::optional<MailContent>& content) {
  if (content) {
    db.execute(Statements::kInsert, {mailFileName, content->messageId, content->headHash});
  } else {
    db.execute(Statements::kInsert, {mailFileName, std::nullopt, std::nullopt});
  }
}

void forgetGoneReturnedMails(Store& db, const OpenFolder& inbox) {
  std::vector<std::string> gone;
  for (const std::string& name : returnedMailNames(db)) {
    if (isGone(inbox, name)) gone.push_back(name);
  }
  if (gone.empty()) return;
  Store::Transaction transaction(db);
  for (const std::string& name : gone) db.execute(Statements::kDelete, {name});
  transaction.commit();
}

}  // namespace noctaris

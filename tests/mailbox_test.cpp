/*
 * Tests of the mailbox layer: the lock that lets one run at a time hold a mailbox folder, the
 * mapping from entry lines to mail files and titles, the reading of Trash.box into folder and
 * mail-name pairs, the reading of the From field from a mail's header, and the telling apart of
 * other mail programs' layouts. Each test writes files into a TempDir and calls the functions on
 * them. The From tests read each mail both by its path and by its name in an OpenFolder, and
 * expect the same result both ways. The lock test sets the shared seams::whileWaitingForLock hook
 * and clears it again before it ends.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "files/descriptors.h"
#include "mailbox/cp932_text.h"
#include "mailbox/foreign_mailbox.h"
#include "mailbox/mailbox.h"
#include "mailbox/mailbox_lock.h"
#include "mailbox/trashed_mails.h"
#include "support/cp932_samples.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;
using test::failureOf;
using test::TempDir;
using test::writeBytes;
using namespace test::cp932_samples;

// ---------------------------------------------------------------------------------------------
// The mailbox lock.

TEST(MailboxLock, OneHolderAtATimeAndAWaitThatEnds) {
  using std::chrono::milliseconds;
  TempDir dir;
  // With a wait of zero and no holder, take succeeds at once and leaves the lock file in the
  // folder.
  std::optional<MailboxLock> first = MailboxLock::take(dir.path(), milliseconds(0));
  ASSERT_TRUE(first);
  EXPECT_TRUE(fs::is_regular_file(dir / "noctaris.lock"));
  // While first holds the lock, a second take gives up after its 50 ms wait and returns an empty
  // optional instead of blocking.
  EXPECT_FALSE(MailboxLock::take(dir.path(), milliseconds(50)));
  // Given back while another run waits: that run takes it.
  seams::whileWaitingForLock = [&] { first.reset(); };
  // The hook runs while take waits, and resetting first releases the lock. The bound of 600,000 ms
  // only stops a wait that would never end if releasing did not work.
  EXPECT_TRUE(MailboxLock::take(dir.path(), milliseconds(600'000)));
  // Cleared so that no later take in this process runs the hook.
  seams::whileWaitingForLock = nullptr;
  // Shows that the hook really ran during the wait.
  EXPECT_FALSE(first);
  // A lock file removed by someone is made again.
  fs::remove(dir / "noctaris.lock");
  // The lock taken just above was held only by a temporary, so nobody holds it here.
  EXPECT_TRUE(MailboxLock::take(dir.path(), milliseconds(0)));
}

// The failure keeps the system's error number, where there is one.
TEST(MailboxLock, LockFileThatIsNoPlainFileIsNamedAndNotFollowed) {
  TempDir dir;
  const fs::path lock = dir / "noctaris.lock";
  // make puts something other than a plain file at the lock path. systemError is the error number
  // the Error must carry, or 0 where none is kept, as for the FIFO.
  struct Case {
    std::function<void()> make;
    int systemError;
  } cases[] = {
      {[&] { fs::create_symlink(dir / "victim", lock); }, ELOOP},
      {[&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, 0},
      {[&] { fs::create_directory(lock); }, EISDIR},
  };
  for (const Case& c : cases) {
    // Clears what the previous case made, so each make starts from an empty path. fs::remove
    // deletes a symbolic link itself, not its target.
    fs::remove(lock);
    c.make();
    // take must throw. Reaching ADD_FAILURE means it accepted the non-file as its lock.
    try {
      MailboxLock::take(dir.path(), std::chrono::milliseconds(0));
      ADD_FAILURE() << "taken: " << c.systemError;
    } catch (const Error& e) {
      // The message names the lock path between the brackets 「 and 」.
      EXPECT_NE(e.text().find("「" + lock.string() + "」"), std::string::npos) << e.text();
      EXPECT_EQ(e.systemError(), c.systemError) << e.text();
    }
  }
  // The link's target was never created, so no case opened the lock file through the link.
  EXPECT_FALSE(fs::exists(dir / "victim"));
}

// ---------------------------------------------------------------------------------------------
// Paths and the parts of lines.

TEST(MailboxPaths, InboxPathAndMailFiles) {
  // inboxPathOf appends Inbox.box/ to the setting exactly as given. A setting without a trailing
  // separator, like False, is joined to it directly.
  EXPECT_EQ(inboxPathOf("/home/u/Mail/"), "/home/u/Mail/Inbox.box/");
  EXPECT_EQ(inboxPathOf("False"), "FalseInbox.box/");
  struct Case {
    std::string entryBytes;
    std::optional<std::string> file;  // none: the mail name names no file
  } cases[] = {
      {"12345678:Subject", "/m/Inbox.box/12345678.ALM"},
      {"0000" + std::string(1, '\0') + "001,:nul", std::nullopt},
      {"../x/abc,:up", std::nullopt},
      {"1234567/", std::nullopt},
      {"12345678/x", "/m/Inbox.box/12345678.ALM"},
      {"1234", "/m/Inbox.box/1234.ALM"},
      {"", "/m/Inbox.box/.ALM"},
      {"12345678", "/m/Inbox.box/12345678.ALM"},
      {kA + kI + kU + kA + kI + kU + kA + kI + kU + ":x", "/m/Inbox.box/あいうあいうあい.ALM"},
      {"1234567" + kIbmRoman1 + "9", "/m/Inbox.box/1234567Ⅰ.ALM"},
  };
  // The name is the entry's first eight characters, a CP932 double-byte character counting as one.
  // So nine kana give eight, and 1234567 plus Ⅰ gives 1234567Ⅰ. A shorter entry is taken whole,
  // and an empty one still gives .ALM. There is no file when those characters hold a slash or a
  // NUL byte.
  for (const Case& c : cases) {
    const auto file = mailFileOf("/m/Inbox.box/", Cp932Text::fromBytes(c.entryBytes));
    EXPECT_EQ(file ? std::optional(file->string()) : std::nullopt, c.file) << c.entryBytes;
  }
}

// The mails that Trash.box names: by the folder and name of its lines' "account\folder\entry",
// the folder read as CP932 (a trail byte 0x5C is no separator), every other line naming none.
TEST(TrashedMails, NameTheMailFileOfEachLineInItsFolder) {
  TempDir dir;
  // The entry is cut at its first bar or colon, so 00000005|1|… gives 00000005. The last line has
  // no CR LF and still counts.
  writeBytes(dir / "Trash.box",
             "Account1\\Inbox.box\\00000005|1|0|202612131000|00000005.ALM:buy \\ now\r\n"
             "Account2\\Other.box\\T0000001:old\r\n"
             "Account1\\\x95\x5C.box\\A0000001:x\r\n"
             "Account1\\Inbox.box\\abc\r\n"
             "Other line\r\nAccount1\\Inbox.box\r\nAccount1\\Inbox.box\\\r\n\\\\00000009\r\n"
             "Account1\\Inbox.box\\00000006");
  // Lines without an entry, such as a bare folder, an empty entry or the line with an empty
  // account and folder, add nothing.
  const TrashedMails trashed = TrashedMails::read(dir / "Trash.box");
  for (const auto& [folder, name] :
       std::vector<std::pair<std::string, std::string>>{{"Inbox.box", "00000005.ALM"},
                                                        {"Other.box", "T0000001.ALM"},
                                                        {"\xE8\xA1\xA8.box", "A0000001.ALM"},
                                                        {"Inbox.box", "abc.ALM"},
                                                        {"Inbox.box", "00000006.ALM"}}) {
    // The folder is looked up converted from CP932. The 0x5C trail byte stays inside the folder
    // name instead of splitting it.
    EXPECT_TRUE(trashed.contains(folder, name)) << folder << " " << name;
  }
  for (const auto& [folder, name] :
       std::vector<std::pair<std::string, std::string>>{{"Other.box", "00000005.ALM"},
                                                        {"Inbox.box", "T0000001.ALM"},
                                                        {"Inbox.box", "00000009.ALM"},
                                                        {"", "00000009.ALM"},
                                                        {"\x95", "A0000001.ALM"},
                                                        {"Inbox.box", "00000005"}}) {
    // Names are kept with their .ALM suffix, so a bare 00000005 is not found. A pair counts only
    // with its own folder.
    EXPECT_FALSE(trashed.contains(folder, name)) << folder << " " << name;
  }
  // The second argument is a filter on each line's folder and name. Here it keeps every folder
  // except Inbox.box.
  const TrashedMails wanted = TrashedMails::read(
      dir / "Trash.box",
      [](std::string_view folder, std::string_view) { return folder != "Inbox.box"; });
  EXPECT_FALSE(wanted.contains("Inbox.box", "00000005.ALM"));
  EXPECT_TRUE(wanted.contains("Other.box", "T0000001.ALM"));
  // A missing Trash.box reads as an empty set, not as a failure.
  EXPECT_TRUE(TrashedMails::read(dir / "missing").empty());
}

TEST(MailboxPaths, TitleOfGivesTheTextAfterTheFirstColon) {
  struct Case {
    std::string entry;
    std::string title;
  } cases[] = {
      {"12345678:Subject", "Subject"},
      {"12345678:", ""},
      {":", ""},
      {"a:b:c", "b:c"},
      {"12345678::x", ":x"},
      {"no colon", "no colon"},
      {"", ""},
      {"12345678:" + kIbmRoman1 + kA, kIbmRoman1 + kA},
      {kA + ":" + kNecRoman1, kNecRoman1},
  };
  // Only the first colon splits, so a:b:c gives b:c. An entry without a colon is its own title.
  for (const Case& c : cases) {
    EXPECT_EQ(titleOf(Cp932Text::fromBytes(c.entry)).bytes(), c.title) << c.entry;
  }
}

// ---------------------------------------------------------------------------------------------
// The From text: the value of the header's From field, which alone names the sender and is what
// is shown of it.

// Found in any letter case, with blanks before the colon, with its continuation lines, and only
// before the first empty line; a bare line feed ends a line as CR LF does. None when the header
// has none, whatever the body or other fields say.
TEST(MailboxFromLines, FromFieldOfTheHeader) {
  // 3 MiB, so the field spans many reads of the file.
  const std::string huge(3 << 20, 'n');
  struct Case {
    const char* name;
    std::string mail;
    std::optional<std::string> field;  // the From text, which is the field's value
  } cases[] = {
      {"plain", "Subject: hi\r\nFrom: Taro <t@x.jp>\r\nTo: u@y.jp\r\n\r\nbody\r\n",
       " Taro <t@x.jp>"},
      {"no blank", "From:t@x.jp\r\n", "t@x.jp"},
      {"nothing after", "From:\r\nTo: u\r\n", ""},
      {"last line without terminator", "Subject: a\r\nFrom: t@x.jp", " t@x.jp"},
      {"lower case", "from: t@x.jp\r\n\r\nbody\r\n", " t@x.jp"},
      {"blanks before the colon", "From \t: t@x.jp\r\n", " t@x.jp"},
      {"folded", "FROM: Taro\r\n\t<t@x.jp>\r\nTo: u\r\n", " Taro\t<t@x.jp>"},
      {"several continuations", "From: a,\r\n b,\r\n\t c\r\nTo: u\r\n", " a, b,\t c"},
      {"continuation ends at an empty line", "From: Taro\r\n\r\n <t@x.jp>\r\n", " Taro"},
      {"besides a From line of the body", "FROM: a@x.jp\r\n\r\nFrom: b@x.jp\r\n", " a@x.jp"},
      {"quoted in the body", "From: a@x.jp\r\n\r\n> From: b@x.jp\r\nFrom: c@x.jp\r\n", " a@x.jp"},
      {"after another field that holds From", "X-Original-From: c@x.jp\r\nFrom: a@x.jp\r\n",
       " a@x.jp"},
      {"only in the body", "Subject: a\r\n\r\nFrom: b@x.jp\r\n", std::nullopt},
      {"other fields that hold From", "X-Original-From: a@x.jp\r\nResent-From: b@x.jp\r\n",
       std::nullopt},
      {"no field name", "Fromage: a@x.jp\r\nFrom x@y Mon\r\nFrom-: b\r\n", std::nullopt},
      {"a blank before the name", " From: t@x.jp\r\n", std::nullopt},
      {"missing", "Subject: hi\r\nTo: u@y.jp\r\n\r\nbody\r\n", std::nullopt},
      {"empty file", "", std::nullopt},
      {"a bare line feed ends the field", "From: a@x.jp\nX-Note: b@x.jp\r\n", " a@x.jp"},
      {"folded after a bare line feed", "Subject: s\nfrom: Taro\n <t@x.jp>\n", " Taro <t@x.jp>"},
      {"a bare line feed ends the header", "Subject: s\n\nFrom: b@x.jp\n", std::nullopt},
      {"inside a double-byte character", kSmallE + "rom: evil@x.jp\r\n", std::nullopt},
      {"double-byte name", "From: " + kA + kIbmRoman1 + " <a@x.jp>\r\n",
       " " + kA + kIbmRoman1 + " <a@x.jp>"},
      {"double-byte continuation", "From: a\r\n " + kNecRoman1 + "\r\n", " a " + kNecRoman1},
      {"a header line of megabytes", "from: " + huge + "\r\n <t@x.jp>\r\n",
       " " + huge + " <t@x.jp>"},
  };
  TempDir dir;
  // The folder is opened once; each case's mail is then read by name through it as well as by
  // path.
  const OpenFolder folder(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(dir / "mail.ALM", c.mail);
    // Both ways of reading must give the same From text.
    for (const FromLines& from : {fromLinesOf(dir / "mail.ALM"), fromLinesOf(folder, "mail.ALM")}) {
      // When the header has no From field, the From text is empty.
      EXPECT_EQ(from.fromText.bytes(), c.field.value_or(""));
      const Cp932Text* field = from.fieldValue();
      EXPECT_EQ(field != nullptr, c.field.has_value());
      // None of these heads can be read two ways, so the field is never marked unreadable.
      EXPECT_FALSE(from.field.isUnreadable());
      if (field && c.field) {
        EXPECT_EQ(field->bytes(), *c.field);
      }
    }
  }
}

// A head whose From field a mail server reads otherwise than a reader of CR-ended lines names no
// sender: more than one From field, or a bare carriage return before or in it (only a line feed
// ends a line for a server). The first field's value is still shown.
TEST(MailboxFromLines, AFromFieldThatReadsTwoWaysNamesNoSender) {
  struct Case {
    const char* name;
    std::string mail;
    std::string shown;
  } cases[] = {
      {"two From fields", "From: friend@ok.example\r\nFrom: spam@evil.example\r\n",
       " friend@ok.example"},
      {"two in other letter cases", "FROM: spam@evil.example\r\nfrom: friend@ok.example\r\n",
       " spam@evil.example"},
      {"a blank before the colon", "From : friend@ok.example\r\nFrom: spam@evil.example\r\n",
       " friend@ok.example"},
      {"a bare carriage return before the field", "X-Note: a\rFrom: friend@ok.example\r\n",
       " friend@ok.example"},
      {"a bare carriage return before a second field",
       "From: spam@evil.example\r\nX-Note: a\rFrom: friend@ok.example\r\n", " spam@evil.example"},
      {"a bare carriage return in the field", "From: friend@ok.example\r(spam)\r\n",
       " friend@ok.example(spam)"},
      {"a bare carriage return that seems to end the header",
       "From: friend@ok.example\r\r\nFrom: spam@evil.example\r\n", " friend@ok.example"},
      {"a line of blanks between two fields",
       "From: friend@ok.example\r\n   \r\nFrom: spam@evil.example\r\n", " friend@ok.example   "},
      {"a second field after a long header",
       "From: friend@ok.example\r\nX-Pad: " + std::string(70000, 'p') +
           "\r\nFrom: spam@evil.example\r\n\r\nbody\r\n",
       " friend@ok.example"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(dir / "mail.ALM", c.mail);
    const FromLines from = fromLinesOf(dir / "mail.ALM");
    EXPECT_EQ(from.fromText.bytes(), c.shown);
    // In every case the sender is withheld and the field is marked unreadable, while fromText
    // still shows the first field. A bare CR is dropped from the shown text, so (spam) follows the
    // address directly. A line of blanks is taken as a continuation, so three blanks end the shown
    // text.
    EXPECT_EQ(from.fieldValue(), nullptr);
    EXPECT_TRUE(from.field.isUnreadable());
  }
}

// The same From text wherever the reads of the mail file happen to end, for a From line of
// megabytes too, and by the mail file's path or by its name in the open folder.
TEST(MailboxFromText, SameTextWhereverTheReadsEnd) {
  TempDir dir;
  const OpenFolder folder(dir.path());
  // The pad is exactly before bytes long: 7 for "X-Pad: ", before − 9 p's, and 2 for CR LF. For
  // 4096 that is 7 + 4087 + 2, so "From:" starts at byte offset before, just around 4096 and
  // 69632.
  for (std::size_t before : {4093, 4094, 4095, 4096, 69629, 69630, 69631, 69632}) {
    for (std::size_t length : {1, 2, 3, 70000, 3 << 20}) {
      const std::string pad = "X-Pad: " + std::string(before - 9, 'p') + "\r\n";
      const std::string from = std::string(length, 'n') + " <a@x.jp>";
      writeBytes(dir / "mail.ALM", pad + "From:" + from + "\r\n\tmore\r\nTo: u\r\n");
      SCOPED_TRACE(std::to_string(before) + " bytes before a From line of " +
                   std::to_string(length));
      // The continuation joins the value without its CR LF but keeps its tab. The To line after it
      // is not part of the value.
      EXPECT_EQ(fromLinesOf(dir / "mail.ALM").fromText.bytes(), from + "\tmore");
      EXPECT_EQ(fromLinesOf(folder, "mail.ALM").fromText.bytes(), from + "\tmore");
    }
  }
}

TEST(MailboxFromText, MissingMailFileIsFileNotFound) {
  TempDir dir;
  // A missing mail in an existing folder is FileNotFound. A missing folder gives the general Error
  // instead.
  EXPECT_EQ(failureOf([&] { fromLinesOf(dir / "missing.ALM"); }), "FileNotFound");
  EXPECT_EQ(failureOf([&] { fromLinesOf(dir / "missing" / "x.ALM"); }), "Error");
  EXPECT_EQ(failureOf([&] { fromLinesOf(OpenFolder(dir.path()), "missing.ALM"); }), "FileNotFound");
}

// Bytes this process has read so far (Linux).
std::optional<long long> bytesRead() {
  // rchar counts every byte this process has passed through read calls, cached or not. The
  // function returns none when the file is missing or has no rchar line.
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

TEST(MailboxFromText, StopsReadingAtTheEndOfTheHeader) {
  // Without /proc/self/io there is no way to count the bytes read.
  if (!bytesRead()) GTEST_SKIP() << "no /proc/self/io";
  TempDir dir;
  // 8 MiB after the empty line. Reading it whole would push the count far past the bound below.
  const std::string attachment(8 << 20, 'x');
  writeBytes(dir / "mail.ALM",
             "Subject: a\r\nFrom: Taro\r\n <t@x.jp>\r\nTo: u@y.jp\r\n\r\n" + attachment);
  const long long before = *bytesRead();
  EXPECT_EQ(fromLinesOf(dir / "mail.ALM").fromText.bytes(), " Taro <t@x.jp>");
  // The count covers every read the process makes in between, so the bound leaves room beyond the
  // header's few dozen bytes.
  EXPECT_LT(*bytesRead() - before, 1 << 20) << "fromLinesOf read on past the header";
}

// ---------------------------------------------------------------------------------------------
// Other mail programs' mailboxes, named as such.

TEST(ForeignMailbox, OtherLayoutsAreToldApart) {
  TempDir dir;
  // Creates the folder at and the named subfolders inside it, and returns at.
  auto folders = [&](const fs::path& at, std::initializer_list<const char*> names) {
    fs::create_directories(at);
    for (const char* name : names) fs::create_directories(at / name);
    return at;
  };
  const fs::path maildir = folders(dir / "Maildir", {"cur", "new", "tmp"});
  // A folder with only cur and new is not taken for a Maildir.
  const fs::path halfMaildir = folders(dir / "half", {"cur", "new"});
  const fs::path profile = folders(dir / "abcd.default", {"ImapMail"});
  writeBytes(profile / "prefs.js", "user_pref(\"x\", 1);\n");
  const fs::path profiles = folders(dir / ".thunderbird", {});
  writeBytes(profiles / "profiles.ini", "[Profile0]\n");
  writeBytes(dir / "mbox", "From someone@example.jp Sat Dec 12 10:00:00 2026\nSubject: x\n");
  writeBytes(dir / "plain", "hello\n");
  const fs::path ours = folders(dir / "Mail", {"Inbox.box"});
  struct Case {
    fs::path path;
    std::optional<ForeignMailbox> kind;
  } cases[] = {
      {maildir, ForeignMailbox::Maildir},
      {maildir.string() + "/", ForeignMailbox::Maildir},
      {profile, ForeignMailbox::ThunderbirdProfile},
      {profiles, ForeignMailbox::ThunderbirdProfile},
      {dir / "mbox", ForeignMailbox::Mbox},
      {(dir / "mbox").string() + "/", ForeignMailbox::Mbox},
      {halfMaildir, std::nullopt},
      {dir / "plain", std::nullopt},
      {ours, std::nullopt},
      {dir / "missing", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(foreignMailboxAt(c.path), c.kind) << c.path;
  // The message names the path without the trailing slash it was given.
  EXPECT_EQ(foreignMailboxMessage(maildir.string() + "/"), msg::maildirFolder(maildir.string()));
  EXPECT_EQ(foreignMailboxMessage((dir / "mbox").string() + "/"),
            msg::mboxFile((dir / "mbox").string()));
  // Our own layout, a Mail folder holding Inbox.box, gives no message.
  EXPECT_EQ(foreignMailboxMessage(ours.string() + "/"), std::nullopt);
  EXPECT_EQ(foreignMailboxMessage("False"), std::nullopt);  // the setting that was never made
}

}  // namespace
}  // namespace noctaris

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "check/check.h"
#include "check/trash_list.h"
#include "common/error.h"
#include "common/messages.h"
#include "files/seams.h"
#include "mailbox/mailbox.h"
#include "mailbox/mailbox_lock.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::writeBytes;

// CP932 bytes used below. Hex escapes are closed by splitting the literal ("\xFD" "0").
const std::string kKenmei = "\x8C\x8F\x96\xBC";                    // 件名
const std::string kOshirase = "\x82\xA8\x92\x6D\x82\xE7\x82\xB9";  // お知らせ
const std::string kJuyo = "\x8F\x64\x97\x76";                      // 重要
const std::string kTanaka = "\x93\x63\x92\x86";                    // 田中
const std::string kNecRoman1 = "\x87\x54";                         // Ⅰ, NEC special character
const std::string kIbmRoman1 = "\xFA\x4A";                         // Ⅰ, IBM extension: the same
const std::string kUndecodable = "\xFD";
const std::string kPrefix = "Account1\\Inbox.box\\";

// An entry line as the mail client writes it: the mail's name, fields up to character 25, the
// mail file's name from character 26 on, and the title after the first colon.
std::string entry(const std::string& name, const std::string& title) {
  return name + "|1|2026121310000|" + name + ".ALM:" + title;
}

// Lines with CR LF after each, as the system writes them.
std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

const std::string kTaro = "From: Taro <taro@example.jp>\r\nSubject: hello\r\n\r\nbody\r\n";
const std::string kSpam = "From: spam@junk.example\r\nSubject: offer\r\n\r\nbuy\r\n";

// A prompter that does something while its message is open, as a timer tick would.
class BusyPrompter : public test::ScriptedPrompter {
 public:
  void inform(std::string_view text) override {
    ScriptedPrompter::inform(text);
    if (during) std::exchange(during, nullptr)();
  }
  std::function<void()> during;
};

class CheckTest : public test::StoreTest {
 protected:
  CheckTest() {
    m.db = std::move(store);
    m.mailboxFolder = (dir / "Mail").string() + kSeparator;
    m.inboxFolder = inboxPathOf(m.mailboxFolder);
    fs::create_directories(m.inboxFolder);
  }

  // The mailbox folder from raw bytes: the inbox index, the trash index, the counter file and
  // one mail file per (name, content).
  void mailbox(const std::string& entries, const std::string& trash, const std::string& ini,
               const std::vector<std::pair<std::string, std::string>>& mails) {
    fs::create_directories(inbox(""));
    if (fs::is_directory(trashIndex())) fs::remove(trashIndex());
    writeBytes(inbox("ENTRY.LST"), entries);
    writeBytes(trashIndex(), trash);
    writeBytes(inbox("ENTRY.INI"), ini);
    for (const auto& [name, content] : mails) writeBytes(inbox(name + ".ALM"), content);
  }

  // The files of the test's mailbox folder, wherever m points.
  fs::path inbox(const std::string& name) const { return dir / "Mail" / "Inbox.box" / name; }
  fs::path trashIndex() const { return dir / "Mail" / "Trash.box"; }

  void registerAddress(const std::string& address) {
    m.db->execute("INSERT INTO メール (メール,予備１) VALUES (?,' ') ;", {address});
  }
  std::optional<std::string> nameOf(const std::string& address) {
    ResultSet rows = m.db->query("SELECT 予備１ FROM メール WHERE メール = ? ;", {address});
    if (rows.eof()) return std::nullopt;
    return rows.text(0);
  }

  // The three mailbox files, byte for byte.
  std::vector<std::string> files() {
    auto bytes = [](const fs::path& file) {
      return fs::is_regular_file(file) ? readBytes(file) : std::string("<missing>");
    };
    return {bytes(inbox("ENTRY.LST")), bytes(trashIndex()), bytes(inbox("ENTRY.INI"))};
  }

  std::vector<std::string> rowBytes(std::size_t index) const {
    return rowBytesOf(session.junkList.row(index));
  }
  static std::vector<std::string> rowBytesOf(const JunkMail& row) {
    return {row.title.bytes(), row.fromText.bytes(), row.entryLine.bytes()};
  }

  AppState m;
  CheckSession session;
  BusyPrompter prompter;
};

// ---------------------------------------------------------------------------------------------
// The check run

TEST_F(CheckTest, MovesMailsOfUnknownSendersAndRecounts) {
  registerAddress("taro@example.jp");
  const std::string kept1 = entry("M0000001", kKenmei + kIbmRoman1);
  const std::string spam = entry("M0000002", kOshirase + kUndecodable);
  const std::string noFrom = entry("M0000003", "");
  const std::string noAddress = entry("M0000004", "a:b");
  const std::string kept2 = entry("M0000005", kNecRoman1);
  // A lone CR ends a line too; the last line has no terminator.
  mailbox(kept1 + "\r\n" + spam + "\r" + noFrom + "\r\n" + kept2 + "\r\n" + noAddress,
          kPrefix + "OLD00001 old\r\nclient line\nwith a line feed",
          "[Inbox]\r\nTotal=5\r\nName=" + kJuyo + "\r\nx Total=9 y\r\n",
          {{"M0000001", kTaro},
           {"M0000002", kSpam},
           {"M0000003", "Subject: no sender\r\n\r\nbody\r\n"},
           {"M0000004", "From: " + kTanaka + "\r\n"},
           {"M0000005", kTaro}});

  CheckResult result = runJunkCheck(m, session, prompter);

  EXPECT_TRUE(result.completed);
  EXPECT_EQ(result.moved, 3u);
  EXPECT_TRUE(prompter.messages.empty());
  const std::string newTrash = crlf({kPrefix + "OLD00001 old", "client line\nwith a line feed",
                                     kPrefix + spam, kPrefix + noFrom, kPrefix + noAddress});
  const std::string newIni = crlf({"[Inbox]", "Total=2", "Name=" + kJuyo, "Total=2"});
  EXPECT_EQ(files(), (std::vector<std::string>{crlf({kept1, kept2}), newTrash, newIni}));
  EXPECT_EQ(readBytes(inbox("dum.tmp")), newIni);
  EXPECT_EQ(readBytes(inbox("dum.dat")), newTrash);
  ASSERT_EQ(session.junkList.count(), 3u);
  EXPECT_EQ(rowBytes(0),
            (std::vector<std::string>{kOshirase + kUndecodable, " spam@junk.example", spam}));
  EXPECT_EQ(rowBytes(1), (std::vector<std::string>{"", "", noFrom}));
  EXPECT_EQ(rowBytes(2), (std::vector<std::string>{"a:b", " " + kTanaka, noAddress}));
  EXPECT_EQ(session.countWritten, 2u);
  EXPECT_EQ(session.listedCount, 3u);

  // A second run finds only kept mails: nothing moves, no row is added.
  const std::vector<std::string> before = files();
  result = runJunkCheck(m, session, prompter);
  EXPECT_TRUE(result.completed);
  EXPECT_EQ(result.moved, 0u);
  EXPECT_EQ(files(), before);
  EXPECT_EQ(session.junkList.count(), 3u);
  EXPECT_EQ(session.listedCount, 3u);
}

// A pattern registers the addresses it matches, with the store's matching; only a user makes
// one: a mail whose From line holds "*@*" and is returned registers that text alone.
TEST_F(CheckTest, PatternsKeepTheMailsOfTheAddressesTheyMatch) {
  m.db->execute("INSERT INTO パターン (パターン,予備１) VALUES ('*@example.co.jp',' ') ;");
  m.db->execute("INSERT INTO パターン (パターン,予備１) VALUES ('news-*@shop.example',' ') ;");
  const std::vector<std::pair<std::string, bool>> senders = {
      {"a@example.co.jp", false},
      {"B@EXAMPLE.CO.JP", false},
      {"b@sub.example.co.jp", true},
      {"a@example.co.jp.evil", true},
      {"news-1@shop.example", false},
      {"news@shop.example", true},
      {"*@*", true},
      {"other@junk.example", true},
  };
  std::string entries;
  std::vector<std::pair<std::string, std::string>> mails;
  std::vector<std::string> moved;
  for (std::size_t i = 0; i < senders.size(); ++i) {
    const std::string name = "M000000" + std::to_string(i + 1);
    entries += crlf({entry(name, senders[i].first)});
    mails.emplace_back(name, "From: <" + senders[i].first + ">\r\n\r\nbody\r\n");
    if (senders[i].second) moved.push_back(senders[i].first);
  }
  mailbox(entries, "", "[Inbox]\r\nTotal=8\r\n", mails);

  ASSERT_TRUE(runJunkCheck(m, session, prompter).completed);
  std::vector<std::string> titles;
  for (std::size_t i = 0; i < session.junkList.count(); ++i) {
    titles.push_back(session.junkList.row(i).title.utf8());
  }
  EXPECT_EQ(titles, moved);

  prompter.answers = {true};
  ASSERT_TRUE(restoreListedMail(m, session, 3, prompter));  // the mail from "*@*"
  EXPECT_TRUE(nameOf("*@*").has_value());
  EXPECT_TRUE(m.db->query("SELECT パターン FROM パターン WHERE パターン = '*@*' ;").eof());
  mailbox(readBytes(inbox("ENTRY.LST")) + crlf({entry("M0000009", "late")}),
          readBytes(trashIndex()), "[Inbox]\r\nTotal=4\r\n",
          {{"M0000009", "From: <late@junk.example>\r\n"}});
  ASSERT_TRUE(runJunkCheck(m, session, prompter).completed);
  EXPECT_EQ(session.junkList.row(session.junkList.count() - 1).title.utf8(), "late");
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")).find("M0000009"), std::string::npos);
}

TEST_F(CheckTest, CounterFileWithoutLinesLeavesTheLastCountAndEmptyInboxCountsZero) {
  mailbox("", "", "", {});
  session.countWritten = 7;
  EXPECT_TRUE(runJunkCheck(m, session, prompter).completed);
  EXPECT_EQ(session.countWritten, 7u);

  writeBytes(inbox("ENTRY.INI"), "Total=7");
  EXPECT_TRUE(runJunkCheck(m, session, prompter).completed);
  EXPECT_EQ(files(), (std::vector<std::string>{"", "", "Total=0\r\n"}));
  EXPECT_EQ(session.countWritten, 0u);
  EXPECT_EQ(session.listedCount, 0u);
}

// Every entry line ends up in exactly one of the two files, decided once on the mail's deciding
// From line, whatever else of the mail holds "From:".
TEST_F(CheckTest, EachMailIsDecidedOnceOnItsDecidingFromLine) {
  struct Case {
    const char* what;
    std::string mail;
    bool moved;
    std::string fromText;
  };
  const std::vector<Case> cases = {
      {"no From line", "Subject: hi\r\n\r\nbody\r\n", true, ""},
      {"quoted junk after a registered sender",
       "From: taro@example.jp\r\n\r\n> From: spam@junk.example\r\nFrom: spam@junk.example\r\n",
       false, ""},
      {"quoted registered sender after junk",
       "From: spam@junk.example\r\n\r\nFrom: taro@example.jp\r\n", true, " spam@junk.example"},
      {"registered sender after another header holding From:",
       "X-Original-From: spam@junk.example\r\nFrom: taro@example.jp\r\n", false, ""},
  };
  registerAddress("taro@example.jp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = entry("M0000001", "t");
    mailbox(line + "\r\n", "", "Total=1\r\n", {{"M0000001", c.mail}});
    session.junkList.clear();

    ASSERT_TRUE(runJunkCheck(m, session, prompter).completed);

    EXPECT_EQ(readBytes(inbox("ENTRY.LST")), c.moved ? "" : line + "\r\n");
    EXPECT_EQ(readBytes(trashIndex()), c.moved ? kPrefix + line + "\r\n" : "");
    ASSERT_EQ(session.junkList.count(), c.moved ? 1u : 0u);
    if (c.moved) {
      EXPECT_EQ(session.junkList.row(0).fromText.bytes(), c.fromText);
    }
  }
}

// The From field is read as a header field and its addresses as mail writes them; the From
// text's address still keeps a mail as well. Every mail here comes from a registered sender.
TEST_F(CheckTest, KeepsARegisteredSendersMailHoweverItsFromFieldIsWritten) {
  const std::string jis = "\x1b$B;3ED\x40(B\x1b(B";  // raw ISO-2022-JP bytes: "@" and "("
  const std::string end = "\r\nSubject: s\r\n\r\nbody\r\n";
  const std::vector<std::string> mails = {
      "from: Taro <taro@example.jp>" + end,
      "From : Taro <taro@example.jp>" + end,
      "FROM: Taro <taro@example.jp>\r\n\r\nFrom: Jiro <jiro@example.com>\r\n",
      "From: taro@example.jp\r\n\t(Taro Yamada)" + end,
      "From: taro@example.jp\t(Taro Yamada)" + end,
      "From: taro@example.jp\t" + end,
      "From: \"Taro Yamada\"\r\n\ttaro@example.jp" + end,
      "From: Taro <mailto:taro@example.jp>" + end,
      "From: Team: taro@example.jp;" + end,
      "From: taro@example.jp," + end,
      "From: Taro <taro@example.jp> (via list@lists.example.org)" + end,
      "From: taro@example.jp (" + jis + ")" + end,
      "From: Pete(A wonderful \\) chap) <pete(his account)@silly.test(his host)>" + end,
      "From: Taro <@relay.example.net:taro@example.jp>" + end,
      "From: \"taro yamada\"@example.jp" + end,
      "From: taro@example.jp, other@example.net" + end,
      // Forms that were kept before and still are.
      "From: purchasing@a.example <do-not-reply@b.example>" + end,
      "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?=<taro@example.jp>" + end,
      "From: \"=?ISO-2022-JP?B?GyRCOzNFRBsoQg==?=\" <taro@example.jp>" + end,
      "From: " + jis + " <taro@example.jp>" + end,
      "From: " + kTanaka + " <taro@example.jp>" + end,
      "From: \"\xc3\xa4\" <taro@example.jp>" + end,
      "From: jd\xc3\xb6"
      "e@m\xc3\xa4"
      "chine.example" +
          end,
      "From: taro..yamada@docomo.ne.jp" + end,
      "From: Taro <taro.@example.jp>" + end,
      // The old rule alone finds it: no At sign outside the comment.
      "From: Taro (taro@example.jp)" + end,
  };
  for (const char* address : {"taro@example.jp", "pete@silly.test", "\"taro yamada\"@example.jp",
                              "do-not-reply@b.example", "jdöe@mächine.example",
                              "taro..yamada@docomo.ne.jp", "taro.@example.jp"}) {
    registerAddress(address);
  }
  std::vector<std::string> entries;
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t i = 0; i < mails.size(); ++i) {
    const std::string name =
        "M" + std::string(7 - std::to_string(i).size(), '0') + std::to_string(i);
    entries.push_back(entry(name, std::to_string(i)));
    files.emplace_back(name, mails[i]);
  }
  mailbox(crlf(entries), "", "Total=0\r\n", files);

  ASSERT_TRUE(runJunkCheck(m, session, prompter).completed);

  std::vector<std::string> moved;
  for (const JunkMail& row : session.junkList.rows()) moved.push_back(row.title.utf8());
  EXPECT_EQ(moved, std::vector<std::string>{});
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf(entries));
}

// A mail whose From field only the header reading finds: listed with the From text as read
// (none), and its restore registers the field's sender, so that the next check keeps the mail.
TEST_F(CheckTest, RestoreRegistersTheSenderOfTheFromField) {
  const std::string jiro = entry("M0000001", "jiro");
  const std::string hanako = entry("M0000002", "hanako");
  mailbox(crlf({jiro, hanako}), "", "Total=2\r\n",
          {{"M0000001", "from: Jiro <jiro@example.com>\r\n\r\nbody\r\n"},
           {"M0000002", "FROM: Hanako <hanako@example.net>\r\n\r\nFrom: x@junk.example\r\n"}});
  ASSERT_TRUE(runJunkCheck(m, session, prompter).completed);
  ASSERT_EQ(session.junkList.count(), 2u);
  EXPECT_EQ(rowBytes(0), (std::vector<std::string>{"jiro", "", jiro}));
  EXPECT_EQ(rowBytes(1), (std::vector<std::string>{"hanako", " x@junk.example", hanako}));

  prompter.answers = {true};
  ASSERT_TRUE(restoreListedMail(m, session, 0, prompter));
  EXPECT_EQ(nameOf("jiro@example.com"), "Jiro");
  NamedRestore byName = restoreByName(m, {"M0000002"}, prompter);
  ASSERT_TRUE(byName.complete);
  EXPECT_EQ(nameOf("hanako@example.net"), "Hanako");
  // The From text's address is registered too, so that the old rule keeps the mail as well.
  EXPECT_EQ(nameOf("x@junk.example"), "Hanako");

  session.junkList.clear();
  ASSERT_TRUE(runJunkCheck(m, session, prompter).completed);
  EXPECT_EQ(session.junkList.count(), 0u);
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({jiro, hanako}));
}

TEST_F(CheckTest, MissingMailFileNamesItsEntryAndChangesNothing) {
  const std::string first = entry("M0000001", "first");
  const std::string missing = entry("M0000002", kOshirase);
  mailbox(crlf({first, missing}), kPrefix + "OLD\r\n", "Total=2\r\n", {{"M0000001", kSpam}});
  const std::vector<std::string> before = files();

  CheckResult result = runJunkCheck(m, session, prompter);

  EXPECT_FALSE(result.completed);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{msg::checkFailed("M0000002.ALM:お知らせ")});
  EXPECT_EQ(files(), before);
  EXPECT_EQ(session.junkList.count(), 0u);  // the first mail was junk, but nothing moved
  EXPECT_EQ(session.countWritten, std::nullopt);
  EXPECT_EQ(session.listedCount, 0u);
  EXPECT_FALSE(session.running);

  // Once the mail is there, the next run opens every file again.
  writeBytes(inbox("M0000002.ALM"), kTaro);
  registerAddress("taro@example.jp");
  EXPECT_TRUE(runJunkCheck(m, session, prompter).completed);
  EXPECT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(files(),
            (std::vector<std::string>{crlf({missing}), crlf({kPrefix + "OLD", kPrefix + first}),
                                      crlf({"Total=1"})}));
}

// Mail files are read ahead of the decisions; an inbox of many mails still moves them in entry
// order, and a missing one far down is named and changes nothing.
TEST_F(CheckTest, ManyMailsKeepTheirOrderAndAMissingOneIsNamed) {
  registerAddress("taro@example.jp");
  std::vector<std::string> entries;
  std::vector<std::pair<std::string, std::string>> mails;
  std::vector<std::string> kept;
  std::vector<std::string> moved;
  for (int i = 0; i < 1000; ++i) {
    char name[16];  // room for any int
    std::snprintf(name, sizeof name, "M%07d", i);
    entries.push_back(entry(name, "t"));
    const bool junk = i % 3 == 0;
    mails.emplace_back(name, junk ? kSpam : kTaro);
    (junk ? moved : kept).push_back(junk ? kPrefix + entries.back() : entries.back());
  }
  mailbox(crlf(entries), "", "Total=1000\r\n", mails);
  fs::remove(inbox("M0000700.ALM"));
  const std::vector<std::string> before = files();

  EXPECT_FALSE(runJunkCheck(m, session, prompter).completed);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{msg::checkFailed(entries[700].substr(25))});
  EXPECT_EQ(files(), before);

  writeBytes(inbox("M0000700.ALM"), kTaro);
  ASSERT_TRUE(runJunkCheck(m, session, prompter).completed);
  EXPECT_EQ(files(), (std::vector<std::string>{crlf(kept), crlf(moved),
                                               "Total=" + std::to_string(kept.size()) + "\r\n"}));
  ASSERT_EQ(session.junkList.count(), moved.size());
  for (std::size_t k = 0; k < moved.size(); ++k) {
    EXPECT_EQ(kPrefix + session.junkList.row(k).entryLine.bytes(), moved[k]);
  }
}

// A mail file that cannot be a mail (a pipe, a device, a folder), or one that the entry's mail
// name cannot name, is taken for a missing one by the check and the restore alike: the check asks
// to move it aside, the restore names the mail whose file is missing, and nothing changes.
// Nothing waits on a pipe or reads on without end.
TEST_F(CheckTest, UnusableMailFileIsNamedAndChangesNothing) {
  registerAddress("taro@example.jp");
  enum class Kind { kPipe, kZeroLink, kFolder, kRegisteredMail };
  struct Case {
    const char* what;
    std::string name;
    fs::path file;  // what stands where the mail file is looked for
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"pipe", "M0000002", inbox("M0000002.ALM"), Kind::kPipe},
      {"link to /dev/zero", "M0000002", inbox("M0000002.ALM"), Kind::kZeroLink},
      {"folder", "M0000002", inbox("M0000002.ALM"), Kind::kFolder},
      {"NUL in the name", "M000" + std::string(1, '\0') + "002", inbox("M000"),
       Kind::kRegisteredMail},
      {"separator in the name", "../x/abc", dir / "Mail" / "x" / "abc.ALM", Kind::kRegisteredMail},
  };
  const std::string kept = entry("M0000001", "kept");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bad = entry(c.name, "t");
    const std::vector<std::string> named = {
        msg::checkFailed(Cp932Text::fromBytes(bad).mid(26, 200).utf8())};
    fs::remove_all(inbox("M0000002.ALM"));
    fs::create_directories(c.file.parent_path());
    switch (c.kind) {
      case Kind::kPipe:
        ASSERT_EQ(::mkfifo(c.file.c_str(), 0600), 0);
        break;
      case Kind::kZeroLink:
        fs::create_symlink("/dev/zero", c.file);
        break;
      case Kind::kFolder:
        fs::create_directory(c.file);
        break;
      case Kind::kRegisteredMail:
        writeBytes(c.file, kTaro);
        break;
    }

    mailbox(crlf({kept, bad}), crlf({kPrefix + "OLD"}), "Total=2\r\n", {{"M0000001", kTaro}});
    std::vector<std::string> before = files();
    prompter.messages.clear();
    EXPECT_FALSE(runJunkCheck(m, session, prompter).completed);
    EXPECT_EQ(prompter.messages, named);
    EXPECT_EQ(files(), before);

    mailbox("", crlf({kPrefix + bad}), "Total=0\r\n", {});
    before = files();
    prompter.messages.clear();
    EXPECT_FALSE(restoreByName(m, {c.name}, prompter).complete);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.messages[0].starts_with(msg::mailFileMissing(c.name, "")))
        << prompter.messages[0];
    EXPECT_EQ(files(), before);
  }
}

// A missing index or counter file is named, with the reason in Japanese; the mails stay where
// they were.
TEST_F(CheckTest, MissingIndexAtTheStartIsNamed) {
  for (const char* missingFile : {"Trash.box", "ENTRY.LST"}) {
    SCOPED_TRACE(missingFile);
    prompter.messages.clear();
    mailbox(crlf({entry("M0000001", "t")}), "", "Total=1\r\n", {{"M0000001", kSpam}});
    const fs::path missing =
        std::string(missingFile) == "Trash.box" ? trashIndex() : inbox(missingFile);
    fs::remove(missing);
    const std::vector<std::string> before = files();

    EXPECT_FALSE(runJunkCheck(m, session, prompter).completed);

    EXPECT_EQ(prompter.messages,
              std::vector<std::string>{msg::checkFileMissing(msg::fileFailure(
                  missing.string(), msg::kCannotOpen, msg::systemReason(ENOENT)))});
    EXPECT_EQ(files(), before);
    EXPECT_EQ(session.junkList.count(), 0u);
  }
}

TEST_F(CheckTest, MissingCounterFileIsNamedAfterTheMove) {
  registerAddress("taro@example.jp");
  const std::string kept = entry("M0000001", "kept");
  const std::string spam = entry("M0000002", "spam");
  mailbox(crlf({kept, spam}), "", "", {{"M0000001", kTaro}, {"M0000002", kSpam}});
  fs::remove(inbox("ENTRY.INI"));

  CheckResult result = runJunkCheck(m, session, prompter);

  EXPECT_FALSE(result.completed);
  EXPECT_EQ(prompter.messages,
            std::vector<std::string>{msg::checkFileMissing(msg::fileFailure(
                inbox("ENTRY.INI").string(), msg::kCannotOpen, msg::systemReason(ENOENT)))});
  // The mails have moved, so they are listed; the count is not shown.
  EXPECT_EQ(files(), (std::vector<std::string>{crlf({kept}), crlf({kPrefix + spam}), "<missing>"}));
  EXPECT_EQ(session.junkList.count(), 1u);
  EXPECT_EQ(session.listedCount, 0u);
}

// A trial run lists the mails that the check moves and meets the failures that it meets, on
// the same mailbox, and leaves every file of the mailbox folder as it was: no index, scratch or
// lock file written, and a temporary copy that a stopped run left is not removed.
TEST_F(CheckTest, DryRunListsWhatTheCheckMovesAndChangesNothing) {
  registerAddress("taro@example.jp");
  const std::string kept = entry("M0000001", "kept");
  const std::string spam = entry("M0000002", "spam");
  const std::string noFrom = entry("M0000003", "no sender");
  const std::string again = entry("M0000004", "spam again");
  auto remove = [this](const char* name) { return [this, name] { fs::remove(inbox(name)); }; };
  struct Case {
    const char* what;
    std::string entries;
    std::string trash;
    std::function<void()> change;  // of the mailbox as written
    bool completes;
  };
  const std::vector<Case> cases = {
      {"kept and moved mails, one trash line there already",
       crlf({kept, spam, noFrom, again}),
       crlf({"client line", kPrefix + again}),
       {},
       true},
      {"an empty inbox", "", "", {}, true},
      {"a missing mail file", crlf({kept, spam, noFrom}), "", remove("M0000002.ALM"), false},
      {"a missing Trash.box", crlf({spam}), "", [this] { fs::remove(trashIndex()); }, false},
      {"a missing counter file", crlf({kept, spam}), "", remove("ENTRY.INI"), false},
      {"a missing counter file, every mail moved", crlf({spam, noFrom}), "", remove("ENTRY.INI"),
       false},
      {"a missing counter file, an empty inbox", "", crlf({kPrefix + kept}), remove("ENTRY.INI"),
       false},
      {"a folder in place of the counter file", crlf({spam}), "",
       [this] {
         fs::remove(inbox("ENTRY.INI"));
         fs::create_directory(inbox("ENTRY.INI"));
       },
       false},
  };
  auto rowsOf = [](const CheckSession& run) {
    std::vector<std::vector<std::string>> rows;
    for (const JunkMail& row : run.junkList.rows()) rows.push_back(rowBytesOf(row));
    return rows;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "Mail");
    mailbox(c.entries, c.trash, "[Inbox]\r\nTotal=4\r\n",
            {{"M0000001", kTaro},
             {"M0000002", kSpam},
             {"M0000003", "Subject: none\r\n"},
             {"M0000004", kSpam}});
    writeBytes(inbox(".ENTRY.LST.a1B2c3"), "a copy that a stopped run left");
    if (c.change) c.change();
    const auto before = test::treeBytes(dir / "Mail");

    CheckSession trial;
    test::ScriptedPrompter trialPrompter;
    const CheckResult tried = previewJunkCheck(m, trial, trialPrompter);

    EXPECT_EQ(test::treeBytes(dir / "Mail"), before);
    const CheckResult checked = runJunkCheck(m, session, prompter);
    EXPECT_EQ(checked.completed, c.completes);
    EXPECT_EQ(tried.completed, checked.completed);
    EXPECT_EQ(tried.moved, checked.moved);
    EXPECT_EQ(rowsOf(trial), rowsOf(session));
    EXPECT_EQ(trialPrompter.messages, prompter.messages);
    session = CheckSession();
    prompter.messages.clear();
  }
}

// A crash or a full disk between the two replacements must not lose the moved mails.
TEST_F(CheckTest, FailureBetweenTheReplacementsLeavesMovedMailsInBothFiles) {
  const std::string spam = entry("M0000001", "spam");
  mailbox(crlf({spam}), "", "Total=1\r\n", {{"M0000001", kSpam}});
  int renames = 0;
  seams::beforeReplaceRename = [&] {
    if (++renames == 2) throw Error("disk full");
  };

  CheckResult result = runJunkCheck(m, session, prompter);
  seams::beforeReplaceRename = nullptr;

  EXPECT_FALSE(result.completed);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kMailboxNotSet)});
  EXPECT_EQ(files(),
            (std::vector<std::string>{crlf({spam}), crlf({kPrefix + spam}), "Total=1\r\n"}));
  EXPECT_EQ(session.junkList.count(), 0u);
}

// A scratch file that is a link is replaced by a plain file: the check and the restore never
// write through it to the file it names.
TEST_F(CheckTest, ScratchFileThatIsALinkIsNotWrittenThrough) {
  const std::string spam = entry("M0000001", "spam");
  for (const char* scratch : {"dum.tmp", "dum.dat"}) {
    SCOPED_TRACE(scratch);
    writeBytes(dir / "victim", "precious\r\n");
    mailbox(crlf({spam}), "", "Total=1\r\n", {{"M0000001", kSpam}});
    auto link = [&] {
      fs::remove(inbox(scratch));
      fs::create_symlink(dir / "victim", inbox(scratch));
    };

    link();
    EXPECT_TRUE(runJunkCheck(m, session, prompter).completed);
    EXPECT_EQ(files(), (std::vector<std::string>{"", crlf({kPrefix + spam}), "Total=0\r\n"}));
    link();
    EXPECT_TRUE(
        restoreEntry(m, Cp932Text::fromBytes(spam), Cp932Text::fromBytes(" s@x.jp"), prompter));
    EXPECT_EQ(files(), (std::vector<std::string>{crlf({spam}), "", "Total=0\r\n"}));

    EXPECT_FALSE(fs::is_symlink(inbox(scratch)));
    EXPECT_EQ(readBytes(dir / "victim"), "precious\r\n");
    EXPECT_TRUE(prompter.messages.empty());
  }
}

TEST_F(CheckTest, WrongMailboxOrOtherFailureSaysTheMailboxIsNotSet) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    bool opensFiles;
  };
  const std::vector<Case> cases = {
      {"unset",
       [this] {
         m.mailboxFolder = "False";
         m.inboxFolder = inboxPathOf("False");
       },
       false},
      {"empty",
       [this] {
         m.mailboxFolder = "";
         m.inboxFolder = inboxPathOf("");
       },
       false},
      {"relative, although it exists from the working folder",
       [this] {
         fs::current_path(dir.path());
         m.mailboxFolder = std::string("Mail") + kSeparator;
         m.inboxFolder = inboxPathOf(m.mailboxFolder);
       },
       false},
      {"missing folder",
       [this] {
         m.mailboxFolder = (dir / "Gone").string() + kSeparator;
         m.inboxFolder = inboxPathOf(m.mailboxFolder);
       },
       false},
      {"no inbox folder",
       [this] {
         fs::create_directory(dir / "Bare");
         writeBytes(dir / "Bare" / "Trash.box", "x");
         m.mailboxFolder = (dir / "Bare").string() + kSeparator;
         m.inboxFolder = inboxPathOf(m.mailboxFolder);
       },
       false},
      {"a folder in place of Trash.box",
       [this] {
         fs::remove(trashIndex());
         fs::create_directory(trashIndex());
       },
       true},
      {"store failure", [this] { m.db->execute("DROP TABLE メール ;"); }, true},
  };
  const fs::path workingFolder = fs::current_path();
  const std::string mailboxFolder = m.mailboxFolder;
  const std::string inboxFolder = m.inboxFolder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mailbox(crlf({entry("M0000001", "t")}), "", "Total=1\r\n", {{"M0000001", kSpam}});
    fs::remove(inbox("dum.tmp"));
    prompter.messages.clear();
    c.setUp();
    const std::vector<std::string> before = files();

    EXPECT_FALSE(runJunkCheck(m, session, prompter).completed);

    fs::current_path(workingFolder);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kMailboxNotSet)});
    m.mailboxFolder = mailboxFolder;
    m.inboxFolder = inboxFolder;
    EXPECT_EQ(files(), before);
    EXPECT_EQ(fs::exists(inbox("dum.tmp")), c.opensFiles);
    EXPECT_EQ(session.junkList.count(), 0u);
  }
}

// The mail client may append to ENTRY.LST (or Trash.box) while the check runs.
TEST_F(CheckTest, ChangeDuringTheRunStartsOverAndLosesNoEntry) {
  const std::string first = entry("M0000001", "first");
  const std::string late = entry("M0000002", "late");
  mailbox(crlf({first}), crlf({"CLIENT1"}), "Total=1\r\n",
          {{"M0000001", kSpam}, {"M0000002", kSpam}});
  int calls = 0;
  session.beforeReplace = [&] {
    if (calls++ == 0) {
      writeBytes(inbox("ENTRY.LST"), crlf({first, late}));
      writeBytes(trashIndex(), crlf({"CLIENT1", "CLIENT2"}));
    }
  };

  CheckResult result = runJunkCheck(m, session, prompter);

  EXPECT_TRUE(result.completed);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_EQ(files(),
            (std::vector<std::string>{
                "", crlf({"CLIENT1", "CLIENT2", kPrefix + first, kPrefix + late}), "Total=0\r\n"}));
  EXPECT_EQ(session.junkList.count(), 2u);
}

TEST_F(CheckTest, MailboxThatKeepsChangingIsBusyAndUntouched) {
  const std::string first = entry("M0000001", "first");
  mailbox(crlf({first}), "", "Total=1\r\n", {{"M0000001", kSpam}, {"M0000002", kTaro}});
  std::string entries = crlf({first});
  int calls = 0;
  session.beforeReplace = [&] {
    entries += entry("M0000002", std::to_string(++calls)) + "\r\n";
    writeBytes(inbox("ENTRY.LST"), entries);
  };

  CheckResult result = runJunkCheck(m, session, prompter);

  EXPECT_FALSE(result.completed);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kMailboxBusy)});
  EXPECT_EQ(files(), (std::vector<std::string>{entries, "", "Total=1\r\n"}));
  EXPECT_EQ(session.junkList.count(), 0u);
  EXPECT_EQ(session.countWritten, std::nullopt);
  EXPECT_EQ(session.listedCount, 0u);
}

// Another run (a second window, noctaris-cli) holds the mailbox lock: every run that rewrites the
// index files waits a while, then says the mailbox is busy without reading a file.
TEST_F(CheckTest, LockedMailboxIsBusyAndUntouched) {
  const std::string spam = entry("M0000001", "spam");
  const std::string listed = entry("M0000002", "listed");
  // ENTRY.LST is missing: a run that read before it locked would say so instead.
  mailbox("", crlf({kPrefix + listed}), "Total=1\r\n", {{"M0000001", kSpam}});
  fs::remove(inbox("ENTRY.LST"));
  session.junkList.add(JunkMail{Cp932Text::fromBytes("listed"), Cp932Text::fromBytes(" s@x.jp"),
                                Cp932Text::fromBytes(listed)});
  m.interval = 60;
  m.lockWait = std::chrono::milliseconds(0);
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"check", [&] { runJunkCheck(m, session, prompter); }, msg::kMailboxBusy},
      {"automatic check",
       [&] { onCheckTimerTick(m, session, false, 1.0 + 60 * m.checkcount, prompter); },
       msg::kMailboxBusy},
      {"restore of a listed mail",
       [&] {
         prompter.answers = {true};
         restoreListedMail(m, session, 0, prompter);
       },
       msg::kRestoreBusy},
      {"restore by name", [&] { restoreByName(m, {"M0000002"}, prompter); }, msg::kRestoreBusy},
  };
  const std::vector<std::string> before = files();
  {
    const std::optional<MailboxLock> held = MailboxLock::take(m.inboxFolder, m.lockWait);
    ASSERT_TRUE(held);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      prompter.messages.clear();
      c.run();
      EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(c.message)});
      EXPECT_EQ(files(), before);
    }
  }
  EXPECT_FALSE(session.junkList.row(0).restored);

  // Given back while the run waits, the run goes ahead.
  writeBytes(inbox("ENTRY.LST"), crlf({spam}));
  m.lockWait = std::chrono::milliseconds(3000);
  std::optional<MailboxLock> held = MailboxLock::take(m.inboxFolder, m.lockWait);
  std::thread giver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held.reset();
  });
  EXPECT_TRUE(runJunkCheck(m, session, prompter).completed);
  giver.join();
}

// The lock is taken before the first read and held until the last replacement: at every
// replacement of the check and of the restore, other runs find the mailbox busy.
TEST_F(CheckTest, LockIsHeldThroughEveryReplacement) {
  const std::string spam = entry("M0000001", "spam");
  mailbox(crlf({spam}), crlf({"CLIENT"}), "Total=1\r\n", {{"M0000001", kSpam}});
  AppState other;
  other.mailboxFolder = m.mailboxFolder;
  other.inboxFolder = m.inboxFolder;
  other.lockWait = std::chrono::milliseconds(0);
  CheckSession otherSession;
  test::ScriptedPrompter otherPrompter;
  int replacements = 0;
  bool inside = false;
  struct SeamGuard {
    ~SeamGuard() { seams::beforeReplaceRename = nullptr; }
  } guard;
  seams::beforeReplaceRename = [&] {
    if (std::exchange(inside, true)) return;
    ++replacements;
    runJunkCheck(other, otherSession, otherPrompter);
    restoreByName(other, {"M0000001"}, otherPrompter);
    inside = false;
  };

  EXPECT_TRUE(runJunkCheck(m, session, prompter).completed);  // Trash.box, ENTRY.LST, ENTRY.INI
  EXPECT_TRUE(restoreEntry(m, Cp932Text::fromBytes(spam), Cp932Text::fromBytes(" s@x.jp"),
                           prompter));  // ENTRY.LST, Trash.box

  EXPECT_EQ(replacements, 5);
  std::vector<std::string> busy;
  for (int i = 0; i < replacements; ++i) {
    busy.emplace_back(msg::kMailboxBusy);
    busy.emplace_back(msg::kRestoreBusy);
  }
  EXPECT_EQ(otherPrompter.messages, busy);
  EXPECT_EQ(files(), (std::vector<std::string>{crlf({spam}), crlf({"CLIENT"}), "Total=0\r\n"}));
  EXPECT_TRUE(prompter.messages.empty());
}

// The lock file is the system's own: a link in its place stops the run, naming it.
TEST_F(CheckTest, LockFileThatIsALinkStopsTheRunNamingIt) {
  const std::string spam = entry("M0000001", "spam");
  mailbox(crlf({spam}), "", "Total=1\r\n", {{"M0000001", kSpam}});
  writeBytes(dir / "victim", "precious\r\n");
  fs::create_symlink(dir / "victim", inbox("noctaris.lock"));
  const std::vector<std::string> before = files();
  const std::string named =
      msg::fileFailure(inbox("noctaris.lock").string(), msg::kCannotOpen, msg::kIsLink);

  EXPECT_FALSE(runJunkCheck(m, session, prompter).completed);
  EXPECT_FALSE(
      restoreEntry(m, Cp932Text::fromBytes(spam), Cp932Text::fromBytes(" s@x.jp"), prompter));

  EXPECT_EQ(prompter.messages, (std::vector<std::string>{named, msg::restoreFailed(named)}));
  EXPECT_EQ(files(), before);
  EXPECT_EQ(readBytes(dir / "victim"), "precious\r\n");
}

TEST_F(CheckTest, NothingRunsWhileACheckOrItsMessageIsOpen) {
  mailbox(crlf({entry("M0000001", "t")}), "", "Total=1\r\n", {});  // the mail file is missing
  m.interval = 60;
  prompter.during = [&] {
    EXPECT_TRUE(session.running);
    EXPECT_FALSE(runJunkCheck(m, session, prompter).completed);
    onCheckTimerTick(m, session, false, 3600, prompter);  // a due tick
  };

  runJunkCheck(m, session, prompter);

  EXPECT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(m.checkcount, 0);
  EXPECT_FALSE(session.running);
}

// ---------------------------------------------------------------------------------------------
// Restore of a listed mail

TEST_F(CheckTest, RestoreReturnsTheMailByteForByte) {
  registerAddress("taro@example.jp");
  const std::string kept = entry("M0000001", "kept");
  // Wildcard-like characters, a character that has two codes, and a byte that does not decode.
  const std::string spam =
      "M0000002|1|" + kUndecodable + "026121310000|M0000002.ALM:[" + kJuyo + "]*?#" + kIbmRoman1;
  const std::string lookAlike =
      "M0000002|1|" + kUndecodable + "026121310000|M0000002.ALM:[" + kJuyo + "]*?#" + kNecRoman1;
  // 0x8A followed by the entry's first byte "M" is one double-byte character, so this line
  // holds the entry's bytes but not the entry.
  const std::string clientTrash = crlf({kPrefix + lookAlike, kPrefix + "\x8A" + spam});
  mailbox(crlf({kept, spam}), clientTrash, "[Inbox]\r\nTotal=2\r\n",
          {{"M0000001", kTaro}, {"M0000002", "From: \"Spam Co\" <spam@junk.example>\r\n"}});
  ASSERT_TRUE(runJunkCheck(m, session, prompter).completed);
  ASSERT_EQ(session.junkList.count(), 1u);
  const std::string ini = readBytes(inbox("ENTRY.INI"));
  prompter.answers = {true};

  EXPECT_TRUE(restoreListedMail(m, session, 0, prompter));

  EXPECT_EQ(prompter.questions,
            std::vector<std::string>{"Subject:「[重要]*?#Ⅰ」\nFrom:【 \"Spam Co\" "
                                     "<spam@junk.example>】\nを郵便受けに戻し、アドレス登録します。"
                                     "よろしいですか？"});
  EXPECT_EQ(files(), (std::vector<std::string>{crlf({kept, spam}), clientTrash, ini}));
  EXPECT_EQ(nameOf("spam@junk.example"), "Spam Co");
  EXPECT_TRUE(session.junkList.row(0).restored);
  EXPECT_EQ(session.countWritten, 1u);
  EXPECT_EQ(session.listedCount, 1u);
  EXPECT_TRUE(prompter.messages.empty());

  // A restored row does nothing, and the next check keeps the mail.
  EXPECT_FALSE(restoreListedMail(m, session, 0, prompter));
  EXPECT_EQ(prompter.questions.size(), 1u);
  EXPECT_TRUE(runJunkCheck(m, session, prompter).completed);
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({kept, spam}));
  EXPECT_EQ(session.junkList.count(), 1u);
}

TEST_F(CheckTest, RestoreAnsweredNoOrOnTheEmptyRowChangesNothing) {
  const std::string spam = entry("M0000001", "spam");
  mailbox(crlf({spam}), "", "Total=1\r\n", {{"M0000001", kSpam}});
  ASSERT_TRUE(runJunkCheck(m, session, prompter).completed);
  const std::vector<std::string> before = files();

  EXPECT_FALSE(restoreListedMail(m, session, 1, prompter));  // the view's empty last row
  EXPECT_TRUE(prompter.questions.empty());
  EXPECT_FALSE(restoreListedMail(m, session, 0, prompter));  // answered No
  EXPECT_EQ(prompter.questions.size(), 1u);

  EXPECT_EQ(files(), before);
  EXPECT_EQ(nameOf("spam@junk.example"), std::nullopt);
  EXPECT_FALSE(session.junkList.row(0).restored);
}

TEST_F(CheckTest, RestoreAddsTheEntryOnlyWhenTheExactLineIsNotInTheInbox) {
  const std::string spam = entry("M0000001", kIbmRoman1);
  const std::string lookAlike = entry("M0000001", kNecRoman1);
  const std::string trash = crlf({kPrefix + spam, "other", kPrefix + spam});
  for (const std::string& inboxLine : {spam, lookAlike}) {
    SCOPED_TRACE(inboxLine == spam ? "exact line" : "same characters, other bytes");
    mailbox(inboxLine + "\r", trash, "Total=1\r\n", {});

    EXPECT_TRUE(restoreEntry(m, Cp932Text::fromBytes(spam), Cp932Text::fromBytes(" a@b.example"),
                             prompter));

    EXPECT_EQ(readBytes(inbox("ENTRY.LST")),
              inboxLine == spam ? inboxLine + "\r" : crlf({lookAlike, spam}));
    EXPECT_EQ(readBytes(trashIndex()), crlf({"other"}));
    EXPECT_TRUE(nameOf("a@b.example").has_value());
  }
}

// Only the lines that the check writes for the mail leave the trash index: a line of another
// mail that merely contains the entry line, or of another account, is the mail client's.
TEST_F(CheckTest, RestoreDropsOnlyTheTrashLinesTheCheckWrote) {
  const std::vector<std::string> others = {kPrefix + "AB000001,:x", "Account2\\Other.box\\AB", "AB",
                                           kPrefix + "AB ", "x" + kPrefix + "AB"};
  std::vector<std::string> trash = others;
  trash.insert(trash.begin() + 1, kPrefix + "AB");
  trash.push_back(kPrefix + "AB");
  mailbox("", crlf(trash), "Total=0\r\n", {});

  EXPECT_TRUE(restoreEntry(m, Cp932Text::fromBytes("AB"), Cp932Text(), prompter));

  EXPECT_EQ(readBytes(trashIndex()), crlf(others));
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({"AB"}));
}

TEST_F(CheckTest, FailedRestoreLeavesTheRowAndCanBeRepeated) {
  const std::string spam = entry("M0000001", "spam");
  mailbox(crlf({spam}), "", "Total=1\r\n", {{"M0000001", kSpam}});
  ASSERT_TRUE(runJunkCheck(m, session, prompter).completed);
  fs::rename(trashIndex(), dir / "away");
  prompter.answers = {true, true};

  EXPECT_FALSE(restoreListedMail(m, session, 0, prompter));

  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].rfind(std::string(msg::kRestoreFailed) + "\n", 0), 0u);
  EXPECT_NE(prompter.messages[0].find(trashIndex().string()), std::string::npos);
  EXPECT_FALSE(session.junkList.row(0).restored);
  // The sender was registered first and the inbox index replaced before the trash index: the
  // mail is not lost, and the repeat below finishes the restore.
  EXPECT_TRUE(nameOf("spam@junk.example").has_value());
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({spam}));

  fs::rename(dir / "away", trashIndex());
  EXPECT_TRUE(restoreListedMail(m, session, 0, prompter));
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({spam}));
  EXPECT_EQ(readBytes(trashIndex()), "");
  EXPECT_TRUE(session.junkList.row(0).restored);
  EXPECT_TRUE(nameOf("spam@junk.example").has_value());
}

TEST_F(CheckTest, RestoreKeepsWhatTheClientAppendsMeanwhile) {
  const std::string spam = entry("M0000001", "spam");
  const std::string late = entry("M0000002", "late");
  mailbox("", crlf({kPrefix + spam}), "Total=0\r\n", {});
  int calls = 0;
  session.beforeReplace = [&] {
    if (calls++ == 0) writeBytes(inbox("ENTRY.LST"), crlf({late}));
  };
  session.junkList.add(JunkMail{Cp932Text::fromBytes("spam"), Cp932Text::fromBytes(" s@x.example"),
                                Cp932Text::fromBytes(spam)});
  prompter.answers = {true};

  EXPECT_TRUE(restoreListedMail(m, session, 0, prompter));

  // What the client appended follows the returned entry.
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({spam, late}));
  EXPECT_EQ(readBytes(trashIndex()), "");
}

// A name is a mail name exactly (characters 1 to 8 of the entry line), never the start of one.
TEST_F(CheckTest, RestoreByNameTakesTheLastTrashLineOfExactlyThatName) {
  const std::vector<std::string> trash = {
      kPrefix + "AB000001,:old", kPrefix + "AB000001,:a",   kPrefix + "ABC",
      kPrefix + "AB000002,:b",   "AB000002 without prefix", "Account2\\Inbox.box\\AB000003,:c"};
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> restored;
    std::vector<std::string> missing;
  };
  const std::vector<Case> cases = {
      {{"AB"}, {}, {"AB"}},
      {{"AB00000"}, {}, {"AB00000"}},
      {{"AB000001"}, {"AB000001,:a"}, {}},
      {{"ABC"}, {"ABC"}, {}},
      {{"AB000003"}, {}, {"AB000003"}},
      {{"ABC", "AB", "AB000002", "X", "ABC"}, {"ABC", "AB000002,:b"}, {"AB", "X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front());
    mailbox("", crlf(trash), "Total=0\r\n",
            {{"AB000001", kSpam}, {"ABC", kSpam}, {"AB000002", kTaro}});
    prompter.messages.clear();

    NamedRestore result = restoreByName(m, c.names, prompter);

    std::vector<std::string> restored;
    for (const JunkMail& row : result.restored) restored.push_back(row.entryLine.bytes());
    EXPECT_EQ(restored, c.restored);
    EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf(c.restored));
    std::vector<std::string> messages;
    for (const std::string& name : c.missing) messages.push_back(msg::notInTrash(name));
    EXPECT_EQ(prompter.messages, messages);
    EXPECT_EQ(result.complete, c.missing.empty());
  }
}

// The trash listing: the lines that the check wrote, in file order, a mail listed as often as
// it was moved; the From text comes from the mail file, empty when there is none to read.
TEST_F(CheckTest, TrashListShowsTheMailsTheCheckMovedAndReadsOnly) {
  const std::vector<std::string> trash = {
      kPrefix + "AB000001,:a",       "client",
      kPrefix + "NOFILE01,:gone",    kPrefix,
      "x" + kPrefix + "AB000002,:x", "Account2\\Inbox.box\\AB000002,:y",
      kPrefix + "A/B:slash",         kPrefix + "AB000001,:a"};
  mailbox("", crlf(trash), "Total=0\r\n", {{"AB000001", kSpam}});
  const auto before = test::treeBytes(dir / "Mail");

  std::vector<std::vector<std::string>> listed;
  forEachTrashRow(m, [&](JunkMail&& row) { listed.push_back(rowBytesOf(row)); });

  const std::vector<std::string> moved = {"a", " spam@junk.example", "AB000001,:a"};
  EXPECT_EQ(listed, (std::vector<std::vector<std::string>>{
                        moved, {"gone", "", "NOFILE01,:gone"}, {"slash", "", "A/B:slash"}, moved}));
  EXPECT_EQ(test::treeBytes(dir / "Mail"), before);
}

// ---------------------------------------------------------------------------------------------
// The automatic check

class CheckTimerTest : public CheckTest {
 protected:
  CheckTimerTest() {
    registerAddress("taro@example.jp");
    mailbox(crlf({entry("M0000001", "t")}), "", "Total=1\r\n", {{"M0000001", kTaro}});
    m.starttime = 1000;
    m.interval = 60;
    session.beforeReplace = [this] { ++checks; };
  }

  // Ticks every 500 ms from `from` to `to` seconds after start-up; the seconds of the due ones.
  std::vector<double> dueTicks(double from, double to, std::function<bool(double)> paused) {
    std::vector<double> due;
    for (double t = from; t <= to; t += 0.5) {
      const int before = m.checkcount;
      onCheckTimerTick(m, session, paused(t), m.starttime + t, prompter);
      if (m.checkcount != before) due.push_back(t);
    }
    return due;
  }

  int checks = 0;
};

TEST_F(CheckTimerTest, DueTicksFollowTheInterval) {
  struct Case {
    const char* what;
    std::int32_t starttime;
    double to;
    std::function<bool(double)> paused;
    std::vector<double> due;
  };
  auto never = [](double) { return false; };
  const std::vector<Case> cases = {
      // 60.5 s rounds to 60 (a half goes to the even second), which is not past one interval.
      {"interval of 60 s", 1000, 130, never, {1, 61, 121}},
      {"across midnight", 86380, 130, never, {1, 61, 121}},
      {"paused, then catching up",
       1000,
       250,
       [](double t) { return t < 200; },
       {200, 200.5, 201, 201.5, 241}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.starttime = c.starttime;
    m.checkcount = 0;
    session.countWritten = 1;  // the counter has not changed: no check runs
    EXPECT_EQ(dueTicks(0, c.to, c.paused), c.due);
    EXPECT_EQ(checks, 0);
  }
}

TEST_F(CheckTimerTest, DueTickChecksWhenTheCounterDiffersFromTheLastCount) {
  struct Case {
    const char* what;
    std::optional<std::string> ini;  // none: ENTRY.INI is missing
    std::optional<std::size_t> countWritten;
    bool checked;
  };
  const std::vector<Case> cases = {
      {"counter changed", "Total=3\r\n", 1, true},
      {"first tick after start-up", "Total=1\r\n", std::nullopt, true},
      {"counter unchanged", "[Inbox]\r\nTotal=1\r\n", 1, false},
      {"blank after the digits", "Total=1 \r\n", 1, true},
      {"last counter line counts", "Total=3\r\nTotal=1\r\n", 1, false},
      {"text before Total= shifts the value", "xTotal=1\r\n", 1, true},
      {"no counter line, before the first check", "[Inbox]\r\n", std::nullopt, false},
      {"no counter line", "[Inbox]\r\n", 1, true},
      {"missing counter file, before the first check", std::nullopt, std::nullopt, false},
      {"missing counter file", std::nullopt, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(inbox("ENTRY.INI"));
    if (c.ini) writeBytes(inbox("ENTRY.INI"), *c.ini);
    session.countWritten = c.countWritten;
    checks = 0;
    m.checkcount = 0;

    onCheckTimerTick(m, session, false, m.starttime + 1.0, prompter);

    EXPECT_EQ(checks, c.checked ? 1 : 0);
    EXPECT_EQ(m.checkcount, 1);
  }
}

TEST_F(CheckTimerTest, OffPausedOrBusyTicksChangeNothing) {
  struct Case {
    const char* what;
    std::int32_t interval;
    bool check1;
    bool running;
  };
  for (const Case& c : std::vector<Case>{{"timer off", 0, false, false},
                                         {"negative interval", -60, false, false},
                                         {"paused", 60, true, false},
                                         {"check still open", 60, false, true}}) {
    SCOPED_TRACE(c.what);
    m.interval = c.interval;
    session.running = c.running;
    onCheckTimerTick(m, session, c.check1, m.starttime + 500.0, prompter);
    EXPECT_EQ(m.checkcount, 0);
    EXPECT_EQ(checks, 0);
  }
}

// A lasting failure (the mailbox removed) while its message stays open for two and a half
// intervals: the ticks meanwhile bring no further box, and the next one comes on schedule.
TEST_F(CheckTimerTest, FailureMessageComesOnceWhileItIsOpen) {
  struct TicksWhileOpen : Prompter {
    void inform(std::string_view text) override {
      messages.emplace_back(text);
      // Only the first box stays open for the ticks; a later one is closed at once.
      if (auto ticks = std::exchange(whileOpen, nullptr)) ticks();
    }
    bool askYesNo(std::string_view) override { return false; }
    std::vector<std::string> messages;
    std::function<void()> whileOpen;
  } boxes;
  fs::remove_all(dir / "Mail");
  session.countWritten = 1;
  double t = 1;
  auto tick = [&] { onCheckTimerTick(m, session, false, m.starttime + t, boxes); };
  boxes.whileOpen = [&] {
    for (t = 1.5; t <= 151; t += 0.5) tick();
  };
  tick();
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(m.checkcount, 3);
  for (t = 151.5; t <= 180; t += 0.5) tick();
  EXPECT_EQ(boxes.messages.size(), 1u);
  t = 181;
  tick();
  EXPECT_EQ(boxes.messages, std::vector<std::string>(2, boxes.messages.front()));
  EXPECT_FALSE(session.automaticMessageOpen);
}

}  // namespace
}  // namespace noctaris

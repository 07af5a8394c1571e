#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/check.h"
#include "mailbox/mailbox.h"
#include "support/cp932_samples.h"
#include "support/mailbox_folder.h"
#include "support/test_support.h"

// What the tests of the check, the restore and the automatic check share: a mailbox folder
// beside a real store, written byte for byte.
namespace noctaris::test {

// CP932 bytes used below. Hex escapes are closed by splitting the literal ("\xFD" "0").
const std::string kKenmei = "\x8C\x8F\x96\xBC";                    // 件名
const std::string kOshirase = "\x82\xA8\x92\x6D\x82\xE7\x82\xB9";  // お知らせ
const std::string kJuyo = "\x8F\x64\x97\x76";                      // 重要
const std::string kTanaka = "\x93\x63\x92\x86";                    // 田中
using cp932_samples::kIbmRoman1;
using cp932_samples::kNecRoman1;
const std::string kUndecodable = "\xFD";

const std::string kTaro = "From: Taro <taro@example.jp>\r\nSubject: hello\r\n\r\nbody\r\n";
const std::string kSpam = "From: spam@junk.example\r\nSubject: offer\r\n\r\nbuy\r\n";

// A prompter that does something while its message is open, as a timer tick would.
class BusyPrompter : public ScriptedPrompter {
 public:
  void inform(std::string_view text) override {
    ScriptedPrompter::inform(text);
    if (during) std::exchange(during, nullptr)();
  }
  std::function<void()> during;
};

class CheckTest : public StoreTest {
 protected:
  CheckTest() {
    appState.db = std::move(store);
    appState.mailboxFolder = (dir / "Mail").string() + kSeparator;
    appState.inboxFolder = inboxPathOf(appState.mailboxFolder);
    std::filesystem::create_directories(appState.inboxFolder);
  }

  // The mailbox folder from raw bytes: the inbox index, the trash index, the counter file and
  // one mail file per (name, content).
  void mailbox(const std::string& entries, const std::string& trash, const std::string& ini,
               const std::vector<std::pair<std::string, std::string>>& mails) {
    std::filesystem::create_directories(inbox(""));
    if (std::filesystem::is_directory(trashIndex())) std::filesystem::remove(trashIndex());
    writeBytes(inbox("ENTRY.LST"), entries);
    writeBytes(trashIndex(), trash);
    writeBytes(inbox("ENTRY.INI"), ini);
    for (const auto& [name, content] : mails) writeBytes(inbox(name + ".ALM"), content);
  }

  // The files of the test's mailbox folder, wherever appState points.
  std::filesystem::path inbox(const std::string& name) const {
    return dir / "Mail" / "Inbox.box" / name;
  }
  std::filesystem::path trashIndex() const { return dir / "Mail" / "Trash.box"; }

  void registerAddress(const std::string& address) {
    appState.db->execute("INSERT INTO メール (メール,予備１) VALUES (?,' ') ;", {address});
  }
  std::optional<std::string> nameOf(const std::string& address) {
    ResultSet rows = appState.db->query("SELECT 予備１ FROM メール WHERE メール = ? ;", {address});
    if (rows.eof()) return std::nullopt;
    return rows.text(0);
  }

  // The three mailbox files, byte for byte.
  std::vector<std::string> files() {
    auto bytes = [](const std::filesystem::path& file) {
      return std::filesystem::is_regular_file(file) ? readBytes(file) : std::string("<missing>");
    };
    return {bytes(inbox("ENTRY.LST")), bytes(trashIndex()), bytes(inbox("ENTRY.INI"))};
  }

  std::vector<std::string> rowBytes(std::size_t index) const {
    return rowBytesOf(session.junkList.row(index));
  }
  static std::vector<std::string> rowBytesOf(const JunkMail& row) {
    return {row.title.bytes(), row.fromText.bytes(), row.entryLine.bytes()};
  }

  AppState appState;
  CheckSession session;
  BusyPrompter prompter;
};

}  // namespace noctaris::test

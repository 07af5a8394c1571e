#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/app_state.h"
#include "check/check.h"
#include "demo/demo_mailbox.h"
#include "mailbox/mailbox.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;
using test::readBytes;

class DemoTest : public test::StoreTest {
 protected:
  fs::path folder() const { return dir / "demo"; }

  // One junk check on the demo mailbox as the store now points at it.
  CheckSession check() {
    AppState appState;
    appState.db = Store::open(dir / "data.mdb");
    readSettings(appState);
    CheckSession session;
    EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
    return session;
  }
  bool lists(const CheckSession& session, const std::string& titlePart) {
    return std::ranges::any_of(session.junkList.rows(), [&](const JunkMail& row) {
      return row.title.utf8().find(titlePart) != std::string::npos;
    });
  }

  test::ScriptedPrompter prompter;
};

// A check on the demo lists exactly the mails of its unknown senders: the folded From header is
// read whole, a mail without a From line and an encoded-word name are listed.
TEST_F(DemoTest, CheckListsTheUnknownSenders) {
  demo::writeMailbox(folder());
  demo::prepareStore(*store, folder());
  const demo::DemoCounts counts = demo::counts();
  EXPECT_EQ(counts.mails, 20u);
  CheckSession session = check();
  EXPECT_EQ(session.junkList.count(), counts.junk);
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_TRUE(lists(session, "（件名なし）"));
  EXPECT_TRUE(lists(session, "特選セール情報"));
  EXPECT_FALSE(lists(session, "ノクタリス通信"));
  EXPECT_EQ(readBytes(folder() / "Inbox.box" / "ENTRY.INI"),
            "[Inbox]\r\nTotal=" + std::to_string(counts.mails - counts.junk) + "\r\n");
}

// Written afresh, the demo shows its junk list again, even after a listed sender was registered.
TEST_F(DemoTest, WrittenAfresh) {
  demo::writeMailbox(folder());
  demo::prepareStore(*store, folder());
  const std::string entries = readBytes(folder() / "Inbox.box" / "ENTRY.LST");
  check();
  store->execute("INSERT INTO メール (メール,予備１) VALUES (?,' ') ;",
                 {"sale@cheap-deals.example"});
  demo::writeMailbox(folder());
  demo::prepareStore(*store, folder());
  EXPECT_EQ(readBytes(folder() / "Inbox.box" / "ENTRY.LST"), entries);
  EXPECT_EQ(readBytes(folder() / "Trash.box"), "");
  EXPECT_EQ(check().junkList.count(), demo::counts().junk);
}

// Needed while the store names no mailbox folder, or names the demo's and it is gone.
TEST_F(DemoTest, NeededOnlyWithoutAMailbox) {
  EXPECT_TRUE(demo::needed(*store, folder()));
  demo::writeMailbox(folder());
  demo::prepareStore(*store, folder());
  EXPECT_EQ(readSetting(*store, "フォルダ"), withSeparator(folder().string()));
  EXPECT_FALSE(demo::needed(*store, folder()));
  fs::remove_all(folder());
  EXPECT_TRUE(demo::needed(*store, folder()));
  saveSetting(*store, "フォルダ", "/elsewhere/Mail/");
  EXPECT_FALSE(demo::needed(*store, folder()));
  store->execute("DELETE FROM パラム WHERE 項目 = 'フォルダ' ;");
  EXPECT_TRUE(demo::needed(*store, folder()));
}

}  // namespace
}  // namespace noctaris

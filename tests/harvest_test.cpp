/*
 * Tests the walk that registers senders from a mailbox folder tree. FolderLister::list returns a
 * Folder whose files and subfolders are each sorted by bytes. Links to files and dangling links
 * count as files; links to folders and pipes are left out, and a missing path or a plain file
 * throws Error. Harvest::run walks the folder given as a string, reads the From field of each file
 * ending in .ALM, and registers the address with a display name in the store table メール. The
 * progress bar is driven through HarvestProgress callbacks, and messages go through the prompter.
 * The work table リストアップ is empty after every run, and one Harvest object runs once only.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "common/error.h"
#include "common/messages.h"
#include "harvest/folder_lister.h"
#include "harvest/harvest.h"
#include "support/sender_forms.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;
using test::ScriptedPrompter;
using test::StoreTest;
using test::TempDir;
using test::writeBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Names = std::vector<std::string>;

// Keeps listing order so that ElementsAre can check the order and not just the set.
Names namesOf(const std::vector<FileSystemItem>& items) {
  Names names;
  for (const FileSystemItem& item : items) names.push_back(item.name());
  return names;
}

// Byte order puts upper case first: 'B' (0x42) before 'a' (0x61) before 'b', and the UTF-8 name,
// whose first byte is 0xE3, comes last.
TEST(FolderListerTest, ListsNamesInByteOrder) {
  TempDir dir;
  for (const char* name : {"b", "B", "a", "\xE3\x81\x82"}) writeBytes(dir / name, "");
  for (const char* name : {"z", "Y", "y"}) fs::create_directory(dir / name);

  Folder folder = FolderLister().list(dir.path());

  EXPECT_THAT(namesOf(folder.files()), ElementsAre("B", "a", "b", "\xE3\x81\x82"));
  EXPECT_THAT(namesOf(folder.subfolders()), ElementsAre("Y", "y", "z"));
  // A listed folder's name() is its last path component, not the full path.
  EXPECT_EQ(FolderLister().list(dir / "z").name(), "z");
}

// The dangling link is still listed as a file. folderLink and real/up point at folders and are not
// listed as subfolders, so the walk cannot loop through them. The pipe is listed nowhere.
TEST(FolderListerTest, ListsLinksToFilesButNotToFoldersOrPipes) {
  TempDir dir;
  fs::create_directory(dir / "real");
  writeBytes(dir / "file", "");
  fs::create_directory_symlink(dir / "real", dir / "folderLink");
  fs::create_directory_symlink("..", dir / "real" / "up");
  fs::create_symlink(dir / "file", dir / "fileLink");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);

  Folder folder = FolderLister().list(dir.path());
  EXPECT_THAT(namesOf(folder.subfolders()), ElementsAre("real"));
  EXPECT_THAT(namesOf(folder.files()), ElementsAre("dangling", "file", "fileLink"));

  Folder real = FolderLister().list(dir / "real");
  EXPECT_THAT(namesOf(real.subfolders()), IsEmpty());
  EXPECT_THAT(namesOf(real.files()), IsEmpty());
}

// Both a path that does not exist and a plain file throw, not just one of them.
TEST(FolderListerTest, ThrowsForWhatIsNoFolder) {
  TempDir dir;
  writeBytes(dir / "file", "");
  for (const char* name : {"missing", "file"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(FolderLister().list(dir / name), Error);
  }
}

// 山田 太郎 in CP932.
constexpr std::string_view kYamadaCp932 = "\x8E\x52\x93\x63 \x91\xBE\x98\x59";

using Registered = std::vector<std::pair<std::string, std::string>>;

// The mailbox root is dir/mailbox; store comes from StoreTest. The callbacks below record every
// range and value the harvest reports.
class HarvestTest : public StoreTest {
 protected:
  HarvestTest() : root(dir / "mailbox") { fs::create_directory(root); }

  // A mail file whose header holds fromLine (none when empty).
  void writeMail(const fs::path& relative, std::string_view fromLine) {
    fs::path file = root / relative;
    fs::create_directories(file.parent_path());
    std::string header = "Date: Mon, 1 Apr 2024 09:00:00 +0900\r\n";
    if (!fromLine.empty()) header += std::string(fromLine) + "\r\n";
    // Lines end in CRLF, with the header ended by an empty line; only the From line differs
    // between mails.
    writeBytes(file, header + "Subject: test\r\n\r\nbody\r\n");
  }

  // With a trailing slash; the harvest also takes the path without one or with blanks around it,
  // as TakesTheMailboxFolderWithoutBlanksAround shows.
  std::string mailboxFolder() const { return root.string() + "/"; }

  // Takes the Harvest from the caller so a test can run the same object twice and see kAlreadyRun.
  HarvestResult run(Harvest& harvest, std::string_view mailboxFolder) {
    return harvest.run(*store, mailboxFolder, prompter, progress);
  }
  HarvestResult run(Harvest& harvest) { return run(harvest, mailboxFolder()); }
  HarvestResult run() {
    Harvest harvest;
    return run(harvest);
  }

  // Rows come sorted by address, as (address, name) pairs. An address read without a display name
  // shows " " as its name in these tests.
  Registered registered() {
    Registered rows;
    ResultSet r = store->query("SELECT メール,予備１ FROM メール ORDER BY メール ;");
    for (; !r.eof(); r.next()) rows.emplace_back(r.text(0), r.text(1));
    return rows;
  }

  // The count comes back as text, so "0" after a run shows the work table was emptied.
  std::string workRows() { return store->query("SELECT COUNT(*) FROM リストアップ ;").text(0); }

  fs::path root;
  ScriptedPrompter prompter;
  std::vector<std::pair<float, float>> ranges;
  std::vector<float> values;
  // Lets a test act at a given progress value, before the harvest reads the next file.
  std::function<void(float)> onValue;  // runs before a value is recorded
  // The third member, stopAsked, is left empty here; tests that stop the harvest set it
  // afterwards.
  HarvestProgress progress{[this](float min, float max) { ranges.emplace_back(min, max); },
                           [this](float value) {
                             if (onValue) onValue(value);
                             values.push_back(value);
                           },
                           {}};
};

// Mail files three levels below the mailbox folder, next to files that are no mail files.
class HarvestTreeTest : public HarvestTest {
 protected:
  // Only five files end in .ALM with that exact case. lower.alm, more.ALMx, x.ALM.bak and
  // ENTRY.LST are never read, even though each holds a From line.
  HarvestTreeTest() {
    writeMail("top.ALM", "From: \"" + std::string(kYamadaCp932) + "\" <taro@example.jp>");
    writeMail("L1/one.ALM", "From: Hanako Sato <hanako@example.jp>");
    writeMail("L1/L2/two.ALM", "From: jiro@example.jp");
    writeMail("L1/L2/L3/three.ALM", "From: <saburo@example.jp> (Saburo)");
    writeMail("L1/L2/L3/nofrom.ALM", "");
    writeMail("lower.alm", "From: lower@example.jp");
    writeMail("L1/more.ALMx", "From: more@example.jp");
    writeMail("L1/L2/x.ALM.bak", "From: bak@example.jp");
    writeMail("L1/L2/L3/ENTRY.LST", "From: entry@example.jp");
  }
};

TEST_F(HarvestTreeTest, RegistersTheSenderOfEveryMailFileAtEveryDepth) {
  HarvestResult result = run();

  EXPECT_EQ(result.outcome, HarvestOutcome::kDone);
  // The five are the four with a sender plus nofrom.ALM, which is read but registers nothing.
  EXPECT_EQ(result.filesRead, 5);  // the mail without a From line counts too
  EXPECT_EQ(result.passedOver(), 0);
  // A bare address gets " " as its name. A comment after the angle address gives "Saburo". The
  // CP932 quoted name comes back as the UTF-8 string shown.
  EXPECT_EQ(registered(), (Registered{{"hanako@example.jp", "Hanako Sato"},
                                      {"jiro@example.jp", " "},
                                      {"saburo@example.jp", "Saburo"},
                                      {"taro@example.jp", "山田 太郎"}}));
  EXPECT_THAT(prompter.messages, IsEmpty());
}

TEST_F(HarvestTreeTest, DrivesTheBarUpToOneShortOfMaxAndEmptiesTheWorkTable) {
  Harvest harvest;
  run(harvest);

  // One range of 0 to 5, then one value before each file, so the last value is 4, one short of the
  // maximum.
  EXPECT_THAT(ranges, ElementsAre(std::pair(0.0f, 5.0f)));
  EXPECT_THAT(values, ElementsAre(0.0f, 1.0f, 2.0f, 3.0f, 4.0f));
  EXPECT_EQ(harvest.filesDone(), 5);
  EXPECT_EQ(workRows(), "0");
}

// Asked to stop between two mail files, the harvest ends there: the files registered before stay,
// the work table is emptied; asked while the folders are listed, it has registered nothing.
TEST_F(HarvestTreeTest, StopsBetweenTwoFilesKeepingTheRegistrationsMade) {
  // A value is recorded before each file, so stopAsked turns true once the first two files have
  // been read. In listing order these are top.ALM (taro) and L1/one.ALM (hanako), because the
  // root's own file comes before those of its subfolders.
  progress.stopAsked = [this] { return values.size() >= 2; };
  HarvestResult result = run();
  EXPECT_EQ(result.outcome, HarvestOutcome::kStopped);
  EXPECT_EQ(result.filesRead, 2);
  EXPECT_EQ(registered(),
            (Registered{{"hanako@example.jp", "Hanako Sato"}, {"taro@example.jp", "山田 太郎"}}));
  EXPECT_EQ(workRows(), "0");

  store->execute("DELETE FROM メール ;");
  // Always true: the harvest stops while listing, before any value, so filesRead is 0.
  progress.stopAsked = [] { return true; };
  result = run();
  EXPECT_EQ(result.outcome, HarvestOutcome::kStopped);
  EXPECT_EQ(result.filesRead, 0);
  EXPECT_EQ(registered(), Registered{});
  EXPECT_EQ(workRows(), "0");
}

TEST_F(HarvestTest, RegistersInListingOrder) {
  // The first registration of an address gives its display name, so the order shows: the
  // folder's own files before its subfolders' files, and names in byte order.
  writeMail("B.ALM", "From: \"Second\" <same@example.jp>");
  writeMail("A.ALM", "From: \"First\" <same@example.jp>");
  // "0" sorts before "A" by bytes, yet 0/0.ALM is read last because it is in a subfolder. A.ALM
  // comes before B.ALM, so "First" is the name kept.
  writeMail("0/0.ALM", "From: \"Deeper\" <same@example.jp>");

  run();

  EXPECT_EQ(registered(), (Registered{{"same@example.jp", "First"}}));
}

// A head that a reader of names and a mail server read otherwise names no sender to the harvest
// either: of these forms only the header's From field of the first registers, and every twin
// registers the friend.
TEST_F(HarvestTest, RegistersNoSenderOfAHeadThatReadsTwoWays) {
  const std::vector<test::SenderForm>& forms = test::twoReadingForms();
  for (std::size_t i = 0; i < forms.size(); ++i) {
    writeMail("stranger" + std::to_string(i) + ".ALM", forms[i].stranger);
    writeMail("twin" + std::to_string(i) + ".ALM", forms[i].twin);
  }

  run();

  std::vector<std::string> addresses;
  for (const auto& [address, name] : registered()) addresses.push_back(address);
  // Each registered address appears once however many files name it, so two addresses stand for
  // all the strangers and twins.
  EXPECT_EQ(addresses, (std::vector<std::string>{"friend@ok.example", "spam@evil.example"}));
}

// Traced for a1: files with i % 7 == 1 in f0 are i = 15, 36 and so on. 15 % 5 == 0 makes file 15
// nameless, so the name comes from 36. That shows the first file with a display name sets the
// name. The %04d keeps byte order equal to number order within a folder.
TEST_F(HarvestTest, RegistersManyFilesInListingOrder) {
  // More files than are read ahead at once, over several folders: every address is registered
  // with the name of its first file in listing order, and a nameless file after it leaves the
  // name.
  for (int i = 0; i < 600; ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "f%d/%04d.ALM", i % 3, i);
    const std::string address = "a" + std::to_string(i % 7) + "@example.jp";
    writeMail(file, i % 5 == 0 ? "From: " + address
                               : "From: \"N" + std::to_string(i) + "\" <" + address + ">");
  }

  EXPECT_EQ(run().filesRead, 600);

  // f0 holds 0, 3, 6, ...; f1 holds 1, 4, ...; f2 holds 2, 5, ....
  EXPECT_EQ(registered(), (Registered{{"a0@example.jp", "N21"},
                                      {"a1@example.jp", "N36"},
                                      {"a2@example.jp", "N9"},
                                      {"a3@example.jp", "N3"},
                                      {"a4@example.jp", "N18"},
                                      {"a5@example.jp", "N12"},
                                      {"a6@example.jp", "N6"}}));
}

TEST_F(HarvestTest, RunsOncePerHarvest) {
  writeMail("a.ALM", "From: A <a@example.jp>");
  Harvest first;
  run(first);
  writeMail("b.ALM", "From: B <b@example.jp>");

  // The second run on the same object reads nothing: b.ALM stays unregistered and filesDone stays
  // 1.
  EXPECT_EQ(run(first).outcome, HarvestOutcome::kAlreadyRun);
  EXPECT_EQ(first.filesDone(), 1);
  EXPECT_EQ(registered(), (Registered{{"a@example.jp", "A"}}));

  Harvest second;
  EXPECT_EQ(run(second).filesRead, 2);
  EXPECT_THAT(ranges, ElementsAre(std::pair(0.0f, 1.0f), std::pair(0.0f, 2.0f)));
  EXPECT_THAT(values, ElementsAre(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(registered(), (Registered{{"a@example.jp", "A"}, {"b@example.jp", "B"}}));
}

// up, self and alias all lead to folders already walked. Since they are not followed, the range
// counts just the two files.
TEST_F(HarvestTest, DoesNotFollowLinksToFolders) {
  writeMail("a.ALM", "From: a@example.jp");
  writeMail("sub/b.ALM", "From: b@example.jp");
  fs::create_directory_symlink("..", root / "sub" / "up");
  fs::create_directory_symlink(".", root / "sub" / "self");
  fs::create_directory_symlink(root / "sub", root / "alias");

  HarvestResult result = run();

  EXPECT_EQ(result.filesRead, 2);
  EXPECT_THAT(ranges, ElementsAre(std::pair(0.0f, 2.0f)));
  EXPECT_EQ(workRows(), "0");
}

// The dangling gone.ALM is listed as a file, so three files set the range and give values 0, 1 and
// 2. It cannot be read, so it is passed over. y.ALM is a folder, so it is walked rather than read.
TEST_F(HarvestTest, PassesOverAMailFileThatCannotBeRead) {
  writeMail("ok.ALM", "From: ok@example.jp");
  fs::create_symlink(root / "nowhere", root / "gone.ALM");
  writeMail("y.ALM/inner.ALM", "From: inner@example.jp");  // a folder is walked, not read

  HarvestResult result = run();

  EXPECT_EQ(result.filesRead, 2);
  EXPECT_EQ(result.filesPassedOver, 1);
  EXPECT_EQ(result.foldersPassedOver, 0);
  EXPECT_THAT(values, ElementsAre(0.0f, 1.0f, 2.0f));
  EXPECT_EQ(registered(), (Registered{{"inner@example.jp", " "}, {"ok@example.jp", " "}}));
  EXPECT_THAT(prompter.messages, ElementsAre(msg::harvestPassedOver(1)));
  EXPECT_EQ(workRows(), "0");
}

TEST_F(HarvestTest, PassesOverAMailFileThatVanishesDuringTheHarvest) {
  writeMail("a.ALM", "From: a@example.jp");
  writeMail("b.ALM", "From: b@example.jp");
  // At value 0, before a.ALM is read, b.ALM is removed. It is already in the listing, so it is
  // counted and then passed over.
  onValue = [&](float value) {
    if (value == 0.0f) fs::remove(root / "b.ALM");
  };

  HarvestResult result = run();

  EXPECT_EQ(result.filesRead, 1);
  EXPECT_EQ(result.filesPassedOver, 1);
  EXPECT_THAT(values, ElementsAre(0.0f, 1.0f));
  EXPECT_EQ(registered(), (Registered{{"a@example.jp", " "}}));
  EXPECT_THAT(prompter.messages, ElementsAre(msg::harvestPassedOver(1)));
}

TEST_F(HarvestTest, MailboxNotSetIsToldAndNothingIsRead) {
  writeMail("a.ALM", "From: a@example.jp");
  writeBytes(dir / "file", "");
  // Empty, a blank, "False", a relative path, a missing folder and a plain file each count as no
  // mailbox set.
  const std::vector<std::string> folders = {
      "", " ", "False", "mailbox/", (dir / "missing").string() + "/", (dir / "file").string()};
  for (const std::string& folder : folders) {
    SCOPED_TRACE("mailbox: \"" + folder + "\"");
    prompter.messages.clear();
    Harvest harvest;

    EXPECT_EQ(run(harvest, folder).outcome, HarvestOutcome::kMailboxNotSet);
    EXPECT_THAT(prompter.messages, ElementsAre(msg::kMailboxNotSet));
  }
  // No case got as far as setting a range.
  EXPECT_THAT(ranges, IsEmpty());
  EXPECT_THAT(registered(), IsEmpty());
  EXPECT_EQ(workRows(), "0");
}

TEST_F(HarvestTest, TakesTheMailboxFolderWithoutBlanksAround) {
  writeMail("a.ALM", "From: a@example.jp");
  const std::vector<std::string> folders = {root.string() + "/", root.string(),
                                            "  " + root.string() + "/  "};
  for (const std::string& folder : folders) {
    SCOPED_TRACE("mailbox: \"" + folder + "\"");
    store->execute("DELETE FROM メール ;");
    Harvest harvest;

    EXPECT_EQ(run(harvest, folder).filesRead, 1);
    EXPECT_EQ(registered(), (Registered{{"a@example.jp", " "}}));
  }
  EXPECT_THAT(prompter.messages, IsEmpty());
}

// The names hold an apostrophe and bytes that are no UTF-8; both files are found, so the paths are
// handled as raw bytes.
TEST_F(HarvestTest, ReadsPathsByteForByte) {
  writeMail("O'Brien's/it's.ALM", "From: obrien@example.jp");
  // 受信/メール.ALM in CP932: names that are no UTF-8.
  writeMail("\x8E\xF3\x90\x4D/\x83\x81\x81\x5B\x83\x8B.ALM", "From: cp932@example.jp");

  EXPECT_EQ(run().filesRead, 2);
  EXPECT_EQ(registered(), (Registered{{"cp932@example.jp", " "}, {"obrien@example.jp", " "}}));
  EXPECT_EQ(workRows(), "0");
}

// A chain of folders below parent so deep that the path of the last ones is too long to open,
// made and removed through folder handles.
constexpr int kDeepLevels = 20;
// Each level adds 251 bytes to the path, so twenty levels give a path of over 5000 bytes below
// root.
const std::string kDeepName(250, 'd');

void makeDeepChain(const fs::path& parent) {
  int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < kDeepLevels; ++level) {
    // mkdirat and openat take one name relative to a handle, so no call ever needs the long path.
    ASSERT_EQ(::mkdirat(fd, kDeepName.c_str(), 0700), 0);
    int child = ::openat(fd, kDeepName.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(child, 0);
    // The parent's handle was closed above, so one handle is open at a time and the last one is
    // closed after the loop.
    fd = child;
  }
  ::close(fd);
}

// Recurses to the deepest folder first, because a folder can only be removed once it is empty. It
// closes the handle it is given, so the caller hands its handle over.
void removeDeepChain(int fd, int level) {
  if (level < kDeepLevels) {
    int child = ::openat(fd, kDeepName.c_str(), O_RDONLY | O_DIRECTORY);
    if (child >= 0) removeDeepChain(child, level + 1);
    ::unlinkat(fd, kDeepName.c_str(), AT_REMOVEDIR);
  }
  ::close(fd);
}

TEST_F(HarvestTest, PassesOverAFolderThatCannotBeListed) {
  writeMail("a.ALM", "From: a@example.jp");
  makeDeepChain(root);

  HarvestResult result = run();
  // Removed through handles, since the chain's path is too long to remove by name.
  removeDeepChain(::open(root.c_str(), O_RDONLY | O_DIRECTORY), 0);

  EXPECT_EQ(result.filesRead, 1);
  // Only one folder counts, although the chain has twenty: the walk cannot descend below the first
  // folder it fails to list.
  EXPECT_EQ(result.foldersPassedOver, 1);
  EXPECT_THAT(prompter.messages, ElementsAre(msg::harvestPassedOver(1)));
  EXPECT_EQ(workRows(), "0");
}

// ENTRY.LST is no mail file, so with zero mail files neither a range nor any value is reported.
TEST_F(HarvestTest, MailboxWithoutMailFilesLeavesTheBarAlone) {
  fs::create_directory(root / "Inbox.box");
  writeMail("Inbox.box/ENTRY.LST", "");

  HarvestResult result = run();

  EXPECT_EQ(result.outcome, HarvestOutcome::kDone);
  EXPECT_EQ(result.filesRead, 0);
  EXPECT_THAT(ranges, IsEmpty());
  EXPECT_THAT(values, IsEmpty());
  EXPECT_EQ(workRows(), "0");
}

TEST_F(HarvestTest, StoreFailureEmptiesTheWorkTableAndReachesTheCaller) {
  writeMail("a.ALM", "From: a@example.jp");
  // Dropping the table makes registration throw.
  store->execute("DROP TABLE メール ;");
  Harvest harvest;

  EXPECT_THROW(run(harvest), Error);
  EXPECT_EQ(workRows(), "0");
  // The run counts as done even though it ended by throwing, so the same object will not run
  // again.
  EXPECT_EQ(run(harvest).outcome, HarvestOutcome::kAlreadyRun);
}

}  // namespace
}  // namespace noctaris

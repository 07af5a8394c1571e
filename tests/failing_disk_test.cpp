#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "addresses/address_list.h"
#include "check/check.h"
#include "common/error.h"
#include "common/messages.h"
#include "files/seams.h"
#include "harvest/harvest.h"
#include "support/full_disk.h"
#include "support/mailbox_folder.h"
#include "support/processes.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;
using test::crlf;
using test::entryLine;
using test::FullDisk;
using test::IndexFiles;
using test::linesOf;
using test::MailboxFolder;
using test::readBytes;

// Every registered address with its display name, read past the system's own store access.
std::string registrations(const fs::path& store) {
  sqlite3* db = nullptr;
  std::string rows;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, "SELECT メール, ifnull(予備１, '<null>') FROM メール ORDER BY メール ;",
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) += std::string(values[0]) + "," + values[1] + "\n";
          return 0;
        },
        &rows, nullptr);
  }
  sqlite3_close(db);
  return rows;
}

// What a run showed the user and what it listed.
struct RunReport {
  bool done = false;
  std::vector<std::string> messages;
  std::vector<std::string> moved;     // listed as moved to the trash index
  std::vector<std::string> returned;  // listed as returned to the inbox
};

// An outcome through a pipe from a child process: its fields, each ended by a NUL.
std::string serialized(const RunReport& out) {
  std::string bytes = out.done ? "D" : "F";
  bytes += '\0';
  auto add = [&](char kind, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) (bytes += kind) += text + '\0';
  };
  add('M', out.messages);
  add('V', out.moved);
  add('R', out.returned);
  return bytes;
}
RunReport deserialized(const std::string& bytes) {
  RunReport out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\0', at);
    const std::string field = bytes.substr(at + 1, end - at - 1);
    switch (bytes[at]) {
      case 'D':
        out.done = true;
        break;
      case 'M':
        out.messages.push_back(field);
        break;
      case 'V':
        out.moved.push_back(field);
        break;
      case 'R':
        out.returned.push_back(field);
        break;
    }
    at = end + 1;
  }
  return out;
}

// The operations that write to the disk and what they show when it fails.
struct Operation {
  const char* name;
  std::function<RunReport(AppState&)> run;
  std::string failure;  // how every failure message of the operation begins
  std::vector<std::string> success;
  bool rewritesMailbox;
  bool registers;
  bool fromChecked = false;  // starts from the mailbox after a check
};

// Everything an operation may change: the index files, the store's addresses and the export.
struct State {
  IndexFiles files;
  std::string store;
  std::string csv;
  bool operator==(const State&) const = default;
};
void PrintTo(const State& state, std::ostream* os) {
  test::PrintTo(state.files, os);
  *os << "\nstore " << ::testing::PrintToString(state.store) << "\nexport "
      << ::testing::PrintToString(state.csv);
}

class FailingDiskTest : public ::testing::Test {
 protected:
  FailingDiskTest() : dir(test::memoryFolder()), box(dir.path()) {
    std::vector<std::string> entries;
    for (int i = 0; i < 24; ++i) {
      const std::string name = "M" + std::to_string(1000000 + i);
      // A stranger's From text that registers two addresses: the one outside the brackets and
      // the one the check takes from around the last at sign.
      const std::string from = i % 3 == 0
                                   ? "Friend <friend@example.jp>"
                                   : "\"Shop\" " + name + "@junk.example (" + name + "@home)";
      box.writeMail(name, "From: " + from + "\r\nSubject: s\r\n\r\nbody\r\n");
      entries.push_back(entryLine(name, "mail " + std::to_string(i)));
    }
    std::vector<std::string> clientTrash;
    for (int i = 0; i < 300; ++i) {
      clientTrash.push_back("Account2\\Other.box\\T" + std::to_string(1000000 + i) + ":old mail");
    }
    box.write({crlf(entries), crlf(clientTrash), "[Inbox]\r\nTotal=24\r\nSort=1\r\n"});
    fresh = box.read();
    test::writeBytes(csv(), "old,export\r\n");
    {
      std::unique_ptr<Store> store = Store::open(pristine());
      store->execute("INSERT INTO メール (メール,予備１) VALUES ('friend@example.jp',' ') ;");
      for (int i = 0; i < 100; ++i) {
        store->execute("INSERT INTO メール (メール,予備１) VALUES (?,'Known') ;",
                       {"k" + std::to_string(i) + "@known.example"});
      }
    }
    reset(fresh);
    AppState appState = freshAppState();
    CheckSession session;
    test::ScriptedPrompter prompter;
    runJunkCheck(appState, session, prompter);
    checked = box.read();
  }

  fs::path pristine() const { return dir / "pristine.mdb"; }
  fs::path storePath() const { return dir / "data.mdb"; }
  fs::path csv() const { return dir / "addresses.csv"; }
  AppState freshAppState() const { return box.appState(storePath()); }
  const IndexFiles& startOf(const Operation& op) const { return op.fromChecked ? checked : fresh; }

  State state() const { return {box.read(), registrations(storePath()), readBytes(csv())}; }

  void reset(const IndexFiles& files) {
    box.write(files);
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(storePath().string() + suffix);
    fs::copy_file(pristine(), storePath());
    box.removeStrayFiles();
    fs::remove_all(box.inbox / "dum.tmp");
    fs::remove_all(box.inbox / "dum.dat");
    fs::remove_all(csv());
    test::writeBytes(csv(), "old,export\r\n");
  }

  std::vector<Operation> operations() {
    const std::string csvName = csv().string();
    // The store's failure message up to the statement that failed.
    const std::string storeFailed = msg::storeFailed(storePath().string(), "", "");
    return {
        {"check",
         [](AppState& appState) {
           CheckSession session;
           test::ScriptedPrompter prompter;
           RunReport out;
           out.done = runJunkCheck(appState, session, prompter).completed;
           out.messages = prompter.messages;
           for (const JunkMail& row : session.junkList.rows()) {
             out.moved.push_back(row.entryLine.bytes());
           }
           return out;
         },
         std::string(msg::kMailboxNotSet),
         {},
         true,
         false},
        {"restore",
         [](AppState& appState) {
           test::ScriptedPrompter prompter;
           RunReport out;
           const NamedRestore result = restoreByName(appState, {"M1000004"}, prompter);
           out.done = result.complete;
           out.messages = prompter.messages;
           for (const JunkMail& row : result.restored) {
             out.returned.push_back(row.entryLine.bytes());
           }
           return out;
         },
         std::string(msg::kRestoreFailed) + "\n",
         {},
         true,
         true,
         true},
        {"harvest",
         [](AppState& appState) {
           test::ScriptedPrompter prompter;
           RunReport out;
           try {
             out.done =
                 Harvest().run(*appState.db, " " + appState.mailboxFolder, prompter).outcome ==
                 HarvestOutcome::kDone;
           } catch (const Error& e) {
             prompter.inform(e.what());
           }
           out.messages = prompter.messages;
           return out;
         },
         storeFailed.substr(0, storeFailed.size() - 2),
         {},
         false,
         true},
        {"export",
         [csvName](AppState& appState) {
           test::ScriptedPrompter prompter;
           RunReport out;
           try {
             out.done = exportAddresses(*appState.db, prompter, csvName).has_value();
           } catch (const Error& e) {
             prompter.inform(e.what());
           }
           out.messages = prompter.messages;
           return out;
         },
         msg::cannotWriteFile(csvName),
         {std::string(msg::kExported)},
         false,
         false},
    };
  }

  // What an undisturbed run of op goes through and where it ends.
  struct Reference {
    test::IndexVersions versions;
    std::set<std::string> stores;
    std::set<std::string> csvs;
    State end;
  };
  Reference reference(const Operation& op) {
    reset(startOf(op));
    Reference ref;
    auto note = [&] {
      const State now = state();
      ref.versions.note(now.files);
      ref.stores.insert(now.store);
      ref.csvs.insert(now.csv);
    };
    note();
    seams::beforeFileStep = [&](std::string_view) { note(); };
    {
      AppState appState = freshAppState();
      const RunReport out = op.run(appState);
      EXPECT_TRUE(out.done) << op.name;
    }
    seams::beforeFileStep = nullptr;
    note();
    ref.end = state();
    return ref;
  }

  // What must hold after a run on a failing disk: its message, whole files, whole registrations,
  // nothing listed that did not happen, no temporary file; and the next run does the work.
  void verify(const Operation& op, const Reference& ref, const RunReport& out, bool failed) {
    if (failed) {
      EXPECT_FALSE(out.done) << "the run reported success";
    }
    if (out.done) {
      EXPECT_EQ(out.messages, op.success);
    } else {
      EXPECT_FALSE(out.messages.empty()) << "the run failed without a message";
      // A store on a full disk says so in its own words.
      const std::string storeFull = msg::storeDiskFull(storePath().string());
      for (const std::string& message : out.messages) {
        EXPECT_TRUE(message.starts_with(op.failure) || message == storeFull) << message;
      }
    }
    const State now = state();
    EXPECT_TRUE(ref.versions.holds(now.files)) << ::testing::PrintToString(now.files);
    EXPECT_EQ(test::lostEntries(startOf(op), now.files), std::vector<std::string>{});
    EXPECT_EQ(MailboxFolder::clientTrash(now.files), MailboxFolder::clientTrash(startOf(op)));
    EXPECT_EQ(ref.stores.count(now.store), 1u) << "registrations half made";
    EXPECT_EQ(ref.csvs.count(now.csv), 1u) << "export half written";
    const std::vector<std::string> trash = linesOf(now.files.trashIndex);
    for (const std::string& entry : out.moved) {
      EXPECT_EQ(std::count(trash.begin(), trash.end(), test::kMovedPrefix + entry), 1) << entry;
    }
    const std::vector<std::string> inbox = linesOf(now.files.inboxIndex);
    for (const std::string& entry : out.returned) {
      EXPECT_EQ(std::count(inbox.begin(), inbox.end(), entry), 1) << entry;
    }
    // A replaced file's hidden name may outlast a failure to remove it; the next run settles it.
    std::vector<std::string> stray = box.strayFiles();
    std::erase_if(stray, [](const std::string& name) {
      return name.find(".superseded-") != std::string::npos;
    });
    EXPECT_EQ(stray, std::vector<std::string>{});
    std::vector<std::string> beside;
    for (const fs::directory_entry& item : fs::directory_iterator(dir.path())) {
      const std::string name = item.path().filename().string();
      if (name.starts_with(".addresses.csv.")) beside.push_back(name);
    }
    EXPECT_EQ(beside, std::vector<std::string>{});

    // The next run, on a disk that works again, does the work; it may find nothing left to do
    // only when the failed run had done it all.
    AppState appState = freshAppState();
    const RunReport next = op.run(appState);
    EXPECT_TRUE(next.done || now == ref.end) << ::testing::PrintToString(next.messages);
    EXPECT_EQ(state(), ref.end);
    EXPECT_EQ(box.strayFiles(), std::vector<std::string>{});
    EXPECT_TRUE(appState.db->query("SELECT * FROM リストアップ ;").eof());
  }

  test::TempDir dir;
  MailboxFolder box;
  IndexFiles fresh;
  IndexFiles checked;
};

// Every step of the file layer that changes the disk (creating a file, a write, a flush, a
// rename) fails in turn, once, as a failing disk would fail it.
TEST_F(FailingDiskTest, EveryFailingStepOfTheFileLayerIsShownAndLosesNothing) {
  int injected = 0;
  for (const Operation& op : operations()) {
    const Reference ref = reference(op);
    for (int at = 1;; ++at) {
      reset(startOf(op));
      std::string failed;
      int steps = 0;
      seams::beforeFileStep = [&](std::string_view step) {
        if (++steps < at) return;
        failed = step;
        throw Error(failed + " failed");
      };
      RunReport out;
      {
        AppState appState = freshAppState();
        out = op.run(appState);
      }
      seams::beforeFileStep = nullptr;
      if (steps < at) break;  // every step has failed once
      ++injected;
      SCOPED_TRACE(std::string(op.name) + ": step " + std::to_string(at) + " (" + failed +
                   ") failed");
      verify(op, ref, out, true);
      if (HasFailure()) return;
    }
  }
  std::cout << "failure points injected in the file layer: " << injected << "\n";
}

// Writes that stop part way: the file-size limit of the process is reached in the middle of a
// file (the index files, the scratch files, the export, the store's log).
TEST_F(FailingDiskTest, WritesCutShortByAFileSizeLimitAreShownAndLoseNothing) {
  int limits = 0;
  for (const Operation& op : operations()) {
    const Reference ref = reference(op);
    std::set<rlim_t> cuts = {0, 1};
    for (const std::string* bytes : {&ref.end.files.inboxIndex, &ref.end.files.trashIndex,
                                     &ref.end.files.counterFile, &ref.end.csv}) {
      if (bytes->size() > 1) cuts.insert({bytes->size() / 2, bytes->size() - 1});
    }
    for (const rlim_t cut : cuts) {
      reset(startOf(op));
      int pipe[2];
      ASSERT_EQ(::pipe(pipe), 0);
      const pid_t child = test::forkChild([&] {
        ::close(pipe[0]);
        AppState appState = freshAppState();
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {cut, cut};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 71;
        const std::string bytes = serialized(op.run(appState));
        return ::write(pipe[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())
                   ? 0
                   : 72;
      });
      ::close(pipe[1]);
      std::string bytes;
      char block[4096];
      for (ssize_t got; (got = ::read(pipe[0], block, sizeof block)) > 0;) bytes.append(block, got);
      ::close(pipe[0]);
      ASSERT_EQ(test::waitChild(child), 0);
      ++limits;
      SCOPED_TRACE(std::string(op.name) + ": files limited to " + std::to_string(cut) + " bytes");
      verify(op, ref, deserialized(bytes), false);
      if (HasFailure()) return;
    }
  }
  std::cout << "file size limits tried: " << limits << "\n";
}

// The store's disk is full from its n-th write on, for every n: SQLite's own I/O error on the
// registrations of the restore and the harvest.
TEST_F(FailingDiskTest, StoreOnAFullDiskIsShownAndKeepsWholeRegistrations) {
  FullDisk disk;
  int injected = 0;
  for (const Operation& op : operations()) {
    if (!op.registers) continue;
    const Reference ref = reference(op);
    for (int writes = 0;; ++writes) {
      reset(startOf(op));
      RunReport out;
      bool filled;
      {
        AppState appState = freshAppState();
        FullDisk::fillAfter(writes);
        out = op.run(appState);
        filled = FullDisk::filled();
        FullDisk::fillAfter(-1);
      }
      if (!filled) break;
      ++injected;
      SCOPED_TRACE(std::string(op.name) + ": disk full after " + std::to_string(writes) +
                   " writes");
      verify(op, ref, out, true);
      if (HasFailure()) return;
    }
  }
  std::cout << "full store disks injected: " << injected << "\n";
}

// Files in the way: a scratch file that cannot be made (a folder stands in its place) and an
// export over a folder.
TEST_F(FailingDiskTest, ScratchFileOrTargetThatCannotBeMadeIsShownAndLosesNothing) {
  const std::vector<fs::path> inTheWay = {box.inbox / "dum.tmp", box.inbox / "dum.dat"};
  for (const Operation& op : operations()) {
    if (!op.rewritesMailbox) continue;
    const Reference ref = reference(op);
    for (const fs::path& folder : inTheWay) {
      SCOPED_TRACE(std::string(op.name) + ": " + folder.filename().string() + " is a folder");
      reset(startOf(op));
      fs::create_directories(folder / "inside");
      RunReport out;
      {
        AppState appState = freshAppState();
        out = op.run(appState);
      }
      fs::remove_all(folder);
      verify(op, ref, out, true);
    }
  }
  reset(fresh);
  fs::remove(csv());
  fs::create_directories(csv() / "inside");
  test::ScriptedPrompter prompter;
  AppState appState = freshAppState();
  try {
    exportAddresses(*appState.db, prompter, csv().string());
    ADD_FAILURE() << "the export over a folder reported success";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), msg::cannotWriteFile(csv().string()));
  }
  EXPECT_TRUE(fs::is_directory(csv() / "inside"));
  EXPECT_EQ(prompter.messages, std::vector<std::string>{});
}

}  // namespace
}  // namespace noctaris

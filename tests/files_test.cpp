#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/error.h"
#include "files/atomic_replace.h"
#include "files/content_mark.h"
#include "files/late_lines.h"
#include "files/leftovers.h"
#include "files/seams.h"
#include "files/whole_file.h"
#include "mailbox/crlf_lines.h"
#include "support/cp932_samples.h"
#include "support/processes.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;
using test::failureOf;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

// CP932 bytes whose character has a second code.
using test::cp932_samples::kIbmRoman1;
using test::cp932_samples::kNecRoman1;

// Sets the replacement seam for one test.
class SeamGuard {
 public:
  explicit SeamGuard(std::function<void()> hook) { seams::beforeReplaceRename = std::move(hook); }
  ~SeamGuard() { seams::beforeReplaceRename = nullptr; }
};

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// ---------------------------------------------------------------------------------------------
// Opening files.

TEST(FilesOpening, ReadingTellsAMissingFileFromOtherFailures) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  writeBytes(dir / "plain.txt", "x");
  // A pipe would make the reader wait for ever, and a link to /dev/zero feed it without end.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "plain.txt", dir / "link.txt");
  struct Case {
    fs::path file;
    std::string failure;
  } cases[] = {
      {dir / "missing.txt", "FileNotFound"},
      {dir / "missing" / "file.txt", "Error"},
      {dir / "folder", "NotPlainFile"},
      {dir / "pipe", "NotPlainFile"},
      {dir / "zero", "NotPlainFile"},
      {dir / "plain.txt" / "file.txt", "Error"},
      {dir / "plain.txt", ""},
      {dir / "link.txt", ""},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(failureOf([&] { LineReader reader(c.file); }, &message), c.failure) << c.file;
    if (!c.failure.empty()) {
      EXPECT_NE(message.find("ファイル「" + c.file.string() + "」を開けません"), std::string::npos)
          << message;
    }
    EXPECT_EQ(failureOf([&] { readLines(c.file); }), c.failure) << c.file;
    EXPECT_EQ(failureOf([&] { readFileBytes(c.file); }), c.failure) << c.file;
  }
  EXPECT_EQ(failureOf([&] { LineWriter writer(dir / "missing" / "file.txt"); }), "Error");
  EXPECT_EQ(failureOf([&] { LineWriter writer(dir / "folder"); }), "Error");
}

// ---------------------------------------------------------------------------------------------
// Replacement of a file by a scratch file, unless it was rewritten meanwhile.

TEST(FilesReplace, TargetTakesTheScratchContentAndTheScratchStays) {
  TempDir dir;
  writeBytes(dir / "dum.tmp", "new\r\n" + kIbmRoman1 + "\r\n");
  writeBytes(dir / "ENTRY.LST", "old\r\nolder\r\n");
  EXPECT_TRUE(replaceUnlessRewritten(dir / "dum.tmp", dir / "ENTRY.LST", "old\r\nolder\r\n"));
  EXPECT_EQ(readBytes(dir / "ENTRY.LST"), "new\r\n" + kIbmRoman1 + "\r\n");
  EXPECT_EQ(readBytes(dir / "dum.tmp"), "new\r\n" + kIbmRoman1 + "\r\n");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"ENTRY.LST", "dum.tmp"}));

  // The trash index lies one folder above the scratch file; an empty scratch empties it.
  fs::create_directory(dir / "Inbox.box");
  writeBytes(dir / "Inbox.box" / "dum.dat", "");
  writeBytes(dir / "Trash.box", "x\r\n");
  EXPECT_TRUE(replaceUnlessRewritten(dir / "Inbox.box" / "dum.dat", dir / "Trash.box", "x\r\n"));
  EXPECT_EQ(readBytes(dir / "Trash.box"), "");

  // A large file is copied whole.
  std::string large;
  for (int i = 0; i < 30000; ++i) large += "line " + std::to_string(i) + "\r\n";
  writeBytes(dir / "dum.tmp", large);
  writeBytes(dir / "ENTRY.INI", "Total=1\r\n");
  EXPECT_TRUE(replaceUnlessRewritten(dir / "dum.tmp", dir / "ENTRY.INI", "Total=1\r\n"));
  EXPECT_EQ(readBytes(dir / "ENTRY.INI"), large);
}

TEST(FilesReplace, TargetKeepsItsPermissionBits) {
  TempDir dir;
  writeBytes(dir / "dum.tmp", "new\r\n");
  fs::permissions(dir / "dum.tmp", fs::perms(0600));
  writeBytes(dir / "ENTRY.LST", "old\r\n");
  fs::permissions(dir / "ENTRY.LST", fs::perms(0640));
  EXPECT_TRUE(replaceUnlessRewritten(dir / "dum.tmp", dir / "ENTRY.LST", "old\r\n"));
  EXPECT_EQ(fs::status(dir / "ENTRY.LST").permissions(), fs::perms(0640));
  EXPECT_EQ(readBytes(dir / "ENTRY.LST"), "new\r\n");

  fs::permissions(dir / "ENTRY.LST", fs::perms(0444));
  EXPECT_TRUE(replaceUnlessRewritten(dir / "dum.tmp", dir / "ENTRY.LST", "new\r\n"));
  EXPECT_EQ(fs::status(dir / "ENTRY.LST").permissions(), fs::perms(0444));
}

// A new file takes the permission bits that the umask allows, and the umask stays as it was.
TEST(FilesReplace, NewFileTakesTheBitsTheUmaskAllows) {
  TempDir dir;
  const mode_t before = ::umask(0);
  for (const mode_t mask : {mode_t{027}, mode_t{002}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    ::umask(mask);
    const fs::path file = dir / ("new" + std::to_string(mask));
    writeFileAtomically(file, "x\n");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0666 & ~mask));
    EXPECT_EQ(::umask(mask), mask);
  }
  ::umask(before);
}

// An index file of a mailbox shared by a group (one user's, the group's to write) stays the
// group's when another member of the group replaces it, so that its owner's mail client can still
// write to it; root keeps the owner too.
TEST(FilesReplace, TargetKeepsItsGroupAndWhereRootReplacesItItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of other users and groups";
  constexpr uid_t kOwner = 4201, kMember = 4202;
  constexpr gid_t kShared = 4301, kMembersOwn = 4302;
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0777));
  writeBytes(dir / "dum.tmp", "new\r\n");
  writeBytes(dir / "ENTRY.LST", "old\r\n");
  ASSERT_EQ(::chown((dir / "ENTRY.LST").c_str(), kOwner, kShared), 0);
  fs::permissions(dir / "ENTRY.LST", fs::perms(0664));
  auto ownerOf = [&] {
    struct stat st {};
    ::stat((dir / "ENTRY.LST").c_str(), &st);
    return std::vector<unsigned>{st.st_uid, st.st_gid, st.st_mode & 07777u};
  };
  EXPECT_TRUE(replaceUnlessRewritten(dir / "dum.tmp", dir / "ENTRY.LST", "old\r\n"));
  EXPECT_EQ(ownerOf(), (std::vector<unsigned>{kOwner, kShared, 0664}));

  const pid_t member = test::forkChild([&] {
    if (::setgroups(1, &kShared) != 0 || ::setgid(kMembersOwn) != 0 || ::setuid(kMember) != 0) {
      return 2;
    }
    writeBytes(dir / "dum.tmp.member", "member\r\n");
    return replaceUnlessRewritten(dir / "dum.tmp.member", dir / "ENTRY.LST", "new\r\n") ? 0 : 1;
  });
  EXPECT_EQ(test::waitChild(member), 0);
  EXPECT_EQ(readBytes(dir / "ENTRY.LST"), "member\r\n");
  EXPECT_EQ(ownerOf(), (std::vector<unsigned>{kMember, kShared, 0664}));
}

TEST(FilesReplace, InterruptedReplacementLeavesTheTargetWholeAndNoTemporaryFile) {
  TempDir dir;
  const std::string fresh = "new entry\r\n" + kNecRoman1 + "\r\n";
  writeBytes(dir / "dum.tmp", fresh);
  writeBytes(dir / "ENTRY.LST", "old entry\r\n");
  std::string copied;
  {
    // The crash strikes once the temporary copy is complete, before it takes the target's place.
    SeamGuard seam([&] {
      for (const std::string& name : namesIn(dir.path())) {
        if (name.starts_with(".ENTRY.LST.") && name.find("superseded") == std::string::npos) {
          copied = readBytes(dir / name);
        }
      }
      throw std::runtime_error("disk full");
    });
    EXPECT_THROW(replaceUnlessRewritten(dir / "dum.tmp", dir / "ENTRY.LST", "old entry\r\n"),
                 std::runtime_error);
  }
  EXPECT_EQ(copied, fresh);
  EXPECT_EQ(readBytes(dir / "ENTRY.LST"), "old entry\r\n");
  EXPECT_EQ(readBytes(dir / "dum.tmp"), fresh);
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"ENTRY.LST", "dum.tmp"}));

  // The next replacement goes through.
  EXPECT_TRUE(replaceUnlessRewritten(dir / "dum.tmp", dir / "ENTRY.LST", "old entry\r\n"));
  EXPECT_EQ(readBytes(dir / "ENTRY.LST"), fresh);
}

// Another run that settles the leftovers of the same file meanwhile (through another path to the
// folder, say) leaves the temporary copy that a replacement still makes; a replacement whose copy
// is gone all the same fails and leaves the old file under its name.
TEST(FilesReplace, ACopyInTheMakingIsNoLeftoverAndALostOneLeavesTheTargetAsItWas) {
  TempDir dir;
  writeBytes(dir / "dum.tmp", "new\r\n");
  writeBytes(dir / "ENTRY.LST", "old\r\n");
  {
    SeamGuard seam([&] { settleReplacedFiles({{dir / "ENTRY.LST", {}}}); });
    EXPECT_TRUE(replaceUnlessRewritten(dir / "dum.tmp", dir / "ENTRY.LST", "old\r\n"));
  }
  EXPECT_EQ(readBytes(dir / "ENTRY.LST"), "new\r\n");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"ENTRY.LST", "dum.tmp"}));

  writeBytes(dir / "dum.tmp", "newer\r\n");
  {
    SeamGuard seam([&] {
      for (const std::string& name : namesIn(dir.path())) {
        if (name.starts_with(".ENTRY.LST.") && name.find("superseded") == std::string::npos) {
          fs::remove(dir / name);
        }
      }
    });
    EXPECT_FALSE(failureOf([&] {
                   replaceUnlessRewritten(dir / "dum.tmp", dir / "ENTRY.LST", "new\r\n");
                 }).empty());
  }
  EXPECT_EQ(readBytes(dir / "ENTRY.LST"), "new\r\n");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"ENTRY.LST", "dum.tmp"}));
}

TEST(FilesReplace, MissingFilesAndFoldersAreErrorsNamingTheFile) {
  TempDir dir;
  writeBytes(dir / "dum.tmp", "new\r\n");
  writeBytes(dir / "ENTRY.LST", "old\r\n");
  fs::create_directory(dir / "folder");
  struct Case {
    fs::path scratch;
    fs::path target;
    std::string failure;
    fs::path named;
  } cases[] = {
      {dir / "missing.tmp", dir / "ENTRY.LST", "FileNotFound", dir / "missing.tmp"},
      {dir / "missing" / "dum.tmp", dir / "ENTRY.LST", "Error", dir / "missing" / "dum.tmp"},
      {dir / "dum.tmp", dir / "missing" / "ENTRY.LST", "Error", dir / "missing" / "ENTRY.LST"},
      {dir / "dum.tmp", dir / "folder", "Error", dir / "folder"},
      {dir / "folder", dir / "ENTRY.LST", "NotPlainFile", dir / "folder"},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(failureOf([&] { replaceUnlessRewritten(c.scratch, c.target, "old\r\n"); }, &message),
              c.failure)
        << c.scratch << " " << c.target;
    EXPECT_NE(message.find("「" + c.named.string() + "」"), std::string::npos) << message;
  }
  EXPECT_EQ(readBytes(dir / "ENTRY.LST"), "old\r\n");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"ENTRY.LST", "dum.tmp", "folder"}));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(FilesReplace, LinkedTargetIsReplacedWhereItLies) {
  TempDir dir;
  fs::create_directory(dir / "real");
  writeBytes(dir / "real" / "ENTRY.LST", "old\r\n");
  fs::create_symlink(dir / "real" / "ENTRY.LST", dir / "ENTRY.LST");
  writeBytes(dir / "dum.tmp", "new\r\n");
  EXPECT_TRUE(replaceUnlessRewritten(dir / "dum.tmp", dir / "ENTRY.LST", "old\r\n"));
  EXPECT_TRUE(fs::is_symlink(dir / "ENTRY.LST"));
  EXPECT_EQ(readBytes(dir / "real" / "ENTRY.LST"), "new\r\n");
}

// What a run read of a file is known again by its mark, however the bytes were read in pieces;
// a byte changed, one more or one fewer gives another mark.
TEST(FilesReplace, ContentMarkIsTheSameHoweverTheBytesComeAndTellsAChange) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 37 % 256);
  const ContentMark whole = ContentMark::of(bytes);
  for (const std::size_t piece : {1, 3, 7, 8, 9, 64, 999}) {
    ContentMark pieced;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      pieced.add(std::string_view(bytes).substr(at, piece));
    }
    EXPECT_EQ(pieced.hash(), whole.hash()) << piece;
  }
  EXPECT_EQ(ContentMark::read(whole.length(), whole.hash()), whole);
  std::string changed = bytes;
  changed[500] ^= 1;
  EXPECT_FALSE(ContentMark::of(changed) == whole);
  EXPECT_NE(ContentMark::of(bytes + '\0').hash(), whole.hash());
  EXPECT_NE(ContentMark::of(bytes.substr(0, 999)).hash(), whole.hash());
}

}  // namespace
}  // namespace noctaris

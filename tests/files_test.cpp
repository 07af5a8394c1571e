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
#include "files/superseded.h"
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

// The last lines of a file, read from its end: terminators of every kind and an unfinished last
// line are the file's own bytes; lines longer than a block are read whole.
TEST(FilesReading, LastLinesAreReadFromTheEnd) {
  TempDir dir;
  const std::string longLine(200000, 'x');
  struct Case {
    std::string content;
    std::size_t count;
    std::string last;
  };
  const std::vector<Case> cases = {
      {"", 2, ""},
      {"a\r\nb\r\nc\r\n", 1, "c\r\n"},
      {"a\r\nb\r\nc\r\n", 2, "b\r\nc\r\n"},
      {"a\r\nb\r\nc\r\n", 5, "a\r\nb\r\nc\r\n"},
      {"a\r\nb\r\nunfinished", 2, "b\r\nunfinished"},
      {"a\nb\rc\r", 2, "b\rc\r"},
      {"a\r\n\r\n", 1, "\r\n"},
      {"a\r\n" + longLine + "\r\nb", 2, longLine + "\r\nb"},
      {longLine + "\r\n" + longLine, 1, longLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 20) + " " + std::to_string(c.count));
    writeBytes(dir / "Trash.box", c.content);
    EXPECT_EQ(lastLinesOf(dir / "Trash.box", c.count), c.last);
  }
}

// The hidden name of a superseded file records how far its late bytes were carried and whether
// what the run wrote ended a line, and is read back so; names of an earlier version (five or seven
// numbers) are read as before, and anything else is no such name.
TEST(FilesReplace, TheHiddenNameRecordsWhatWasCarried) {
  const std::string prefix = ".ENTRY.LST.superseded-";
  struct Case {
    std::string numbers;
    bool named;
    std::uint64_t carried;
    bool seen;
    bool endsLine = false;
  };
  const std::vector<Case> cases = {
      {"1-2-3-4-5", true, 0, false},          {"1-2-3-4-5-6-7", true, 0, true},
      {"1-2-3-4-5-14", true, 10, false},      {"1-2-3-4-5-15-6-7", true, 10, true, true},
      {"1-2-3-4-5-1", true, 0, false, true},  {"1-2-3-4", false, 0, false},
      {"1-2-3-4-5-6-7-8-9", false, 0, false}, {"1-2-3-4-5-", false, 0, false},
      {"1-2-3-4-5-x", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbers);
    const std::optional<Superseded> superseded = parseSuperseded(prefix + c.numbers, prefix);
    ASSERT_EQ(superseded.has_value(), c.named);
    if (!superseded) continue;
    EXPECT_EQ(superseded->since, 1u);
    EXPECT_EQ(superseded->read, ContentMark::read(2, 3));
    EXPECT_EQ(superseded->written, ContentMark::read(4, 5));
    EXPECT_EQ(superseded->carried, c.carried);
    EXPECT_EQ(superseded->writtenEndsLine, c.endsLine);
    EXPECT_EQ(superseded->seen.has_value(), c.seen);
    if (c.seen) {
      EXPECT_EQ(*superseded->seen, ContentMark::read(6, 7));
    }
  }
}

}  // namespace
}  // namespace noctaris

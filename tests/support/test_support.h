#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/error.h"
#include "store/store.h"
#include "support/test_files.h"

struct sqlite3;

namespace noctaris::test {

// A test with its own temporary folder and a real store in it.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest();
  TempDir dir;
  std::unique_ptr<Store> store;
};

// Runs statements on a store file through SQLite itself, past Store: to leave a store as another
// version of the program would have left it.
void runOnStoreFile(const std::filesystem::path& file, const char* sql);

// Another program in the middle of writing to a store file: through SQLite itself it holds the
// write lock (BEGIN IMMEDIATE) with the address inserted and not committed, until it goes and
// rolls back. A failure to start writing fails the test.
class UncommittedWrite {
 public:
  UncommittedWrite(const std::filesystem::path& file, const std::string& address);
  ~UncommittedWrite();
  UncommittedWrite(const UncommittedWrite&) = delete;
  UncommittedWrite& operator=(const UncommittedWrite&) = delete;
  // True while the write lock is held.
  bool holding() const { return holding_; }

 private:
  sqlite3* db_ = nullptr;
  bool holding_ = false;
};

// Turns a store into one of the version before patterns: no table パターン, version 1.
void makeVersion1Store(const std::filesystem::path& file);
// Turns a store into one of the version before returned mails: no table 戻したメール, version 2.
void makeVersion2Store(const std::filesystem::path& file);

// Which exception a call throws: "FileNotFound", "NotPlainFile", "Error" or "" (with its message).
template <typename F>
std::string failureOf(F&& call, std::string* message = nullptr) {
  try {
    call();
  } catch (const Error& e) {
    if (message) *message = e.what();
    if (e.isMissingFile()) return "FileNotFound";
    return e.kind() == ErrorKind::NotPlainFile ? "NotPlainFile" : "Error";
  }
  return "";
}

}  // namespace noctaris::test

#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "common/error.h"
#include "store/store.h"
#include "support/test_files.h"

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

// Turns a store into one of the version before patterns: no table パターン, version 1.
void makeVersion1Store(const std::filesystem::path& file);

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

#pragma once

#include <gtest/gtest.h>

#include <memory>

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

}  // namespace noctaris::test

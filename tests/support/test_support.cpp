#include "support/test_support.h"

namespace noctaris::test {

StoreTest::StoreTest() : store(Store::open(dir / "data.mdb")) {}

}  // namespace noctaris::test

// Starts V8 once for the whole test binary and ends it after the last test. A death-test child
// leaves V8 alone, so that what it runs can start and end V8 itself.
#include <gtest/gtest.h>

#include "core/js/v8_runner.h"

namespace {

class V8Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!isDeathTestChild()) CV8Runner::initialize();
  }
  void TearDown() override { CV8Runner::dispose(); }

 private:
  static bool isDeathTestChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new V8Environment);

}  // namespace

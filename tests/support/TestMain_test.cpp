// The test main's own checks, run by ctest as the binary run directly (see
// tests/support/CMakeLists.txt): each test must find the process as it was
// at start, which holds only when each runs in a process of its own, as the
// library's one-provider-per-process scenarios need.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

int g_tests_in_this_process = 0;

void expect_a_fresh_process() { EXPECT_EQ(++g_tests_in_this_process, 1) << "two tests shared a process"; }

TEST(TestMain, FirstTestHasAProcessOfItsOwn) { expect_a_fresh_process(); }
TEST(TestMain, SecondTestHasAProcessOfItsOwn) { expect_a_fresh_process(); }

// Fails when asked to, so that a child's failure is seen to fail the run.
TEST(TestMain, FailsWhenAskedTo) {
    expect_a_fresh_process();
    EXPECT_EQ(std::getenv("TRV_TEST_MAIN_FAIL"), nullptr);
}

}  // namespace

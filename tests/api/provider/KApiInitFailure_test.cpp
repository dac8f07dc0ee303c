// The service provider's creation when one allocation fails: each step reports
// its own text, whichever allocation of it fails, and nothing crashes. One
// provider per process: every case runs in a forked child.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "ProviderStartInChild.h"
#include "api/provider/KApi.h"
#include "support/AllocMemFault.h"

namespace {

using nq::api::KApi;

using Outcome = trv_test::ProviderStart;

// Creates the provider in a child process whose nth allocation (0: none) of
// the creating thread fails.
Outcome create_with_failing_allocation(long nth) {
    return trv_test::start_provider_in_child([nth] { alloc_fault::fail_nth(nth); }, [] { alloc_fault::off(); });
}

TEST(ProviderCreation, EveryFailedAllocationReportsItsStep) {
    char tmpl[] = "/tmp/trv_kapi_init.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    setenv("TRV_FILE_PATH", tmpl, 1);
    unsetenv("TRV_LOG_LEVEL");
    unsetenv("TRV_REQUEST_TIMEOUT");

    const std::set<std::string> required = {
        "initialize api base config failed, please check env params, TRV_LOG_LEVEL, TRV_FILE_PATH, "
        "TRV_REQUEST_TIMEOUT",
        "initialize api failed, create service provider failed",
        "alloc timer manager failed",
        "initialize api failed, create business object failed",
        "initialize api failed, create framework object failed",
        "crontab initialization failed",
    };
    // Steps whose failure does not come from an allocation of our own.
    const std::set<std::string> allowed = {
        "log initialization failed: likely insufficient permissions for log path (or other errors)",
    };
    std::map<std::string, int> seen;
    long nth = 1;
    for (; nth < 5000; ++nth) {
        const Outcome o = create_with_failing_allocation(nth);
        ASSERT_TRUE(o.ran) << "allocation " << nth << ": the child crashed or said nothing";
        if (o.created) break;  // the countdown outlived the creation
        EXPECT_EQ(o.error_type, 301u) << "allocation " << nth;
        EXPECT_TRUE(required.count(o.message) || allowed.count(o.message)) << "allocation " << nth << ": " << o.message;
        ++seen[o.message];
    }
    EXPECT_LT(nth, 5000) << "the creation never succeeded";
    for (const std::string& text : required) EXPECT_GT(seen[text], 0) << "never reported: " << text;

    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
}

}  // namespace

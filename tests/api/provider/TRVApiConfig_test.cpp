// The provider's configuration from the environment.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "api/provider/TRVApiConfig.h"

namespace {

using nq::api::ApiConfig;

struct EnvCase {
    const char* name;
    const char* value;  // null: unset
    int log_level;
    int request_timeout;
};

class EnvConfig : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("TRV_FILE_PATH");
        unsetenv("TRV_LOG_LEVEL");
        unsetenv("TRV_REQUEST_TIMEOUT");
        unsetenv("TRV_RECEIVER_CPU_CORE");
        unsetenv("TRV_REPORT_CPU_CORE");
    }
};

TEST_F(EnvConfig, DefaultsWithoutEnvironment) {
    ApiConfig<2ul> c;
    EXPECT_TRUE(c.initialize());
    EXPECT_STREQ(c.file_path, ".");
    EXPECT_EQ(c.log_level, 3);
    EXPECT_EQ(c.request_timeout, 10);
}

TEST_F(EnvConfig, LevelAndTimeoutParsing) {
    const EnvCase cases[] = {
        {"TRV_LOG_LEVEL", "debug", 4, 10},
        {"TRV_LOG_LEVEL", "TRACE", 5, 10},
        {"TRV_LOG_LEVEL", "Fatal", 0, 10},
        {"TRV_LOG_LEVEL", "wArN", 2, 10},
        {"TRV_LOG_LEVEL", "0", 0, 10},
        {"TRV_LOG_LEVEL", "5", 5, 10},
        {"TRV_LOG_LEVEL", "7", 3, 10},
        {"TRV_LOG_LEVEL", "-1", 3, 10},
        {"TRV_LOG_LEVEL", "2x", 3, 10},
        {"TRV_LOG_LEVEL", "", 3, 10},
        {"TRV_LOG_LEVEL", "INFOX", 3, 10},
        {"TRV_LOG_LEVEL", "99999999999999999999", 3, 10},
        {"TRV_REQUEST_TIMEOUT", "30", 3, 30},
        {"TRV_REQUEST_TIMEOUT", "1", 3, 1},
        {"TRV_REQUEST_TIMEOUT", "65535", 3, 65535},
        {"TRV_REQUEST_TIMEOUT", "0", 3, 10},
        {"TRV_REQUEST_TIMEOUT", "65536", 3, 10},
        {"TRV_REQUEST_TIMEOUT", "-5", 3, 10},
        {"TRV_REQUEST_TIMEOUT", "30s", 3, 10},
        {"TRV_REQUEST_TIMEOUT", "", 3, 10},
        {"TRV_REQUEST_TIMEOUT", "18446744073709551646", 3, 10},
    };
    for (const EnvCase& k : cases) {
        SCOPED_TRACE(std::string(k.name) + "=" + k.value);
        SetUp();
        setenv(k.name, k.value, 1);
        ApiConfig<2ul> c;
        EXPECT_TRUE(c.initialize());
        EXPECT_EQ(c.log_level, k.log_level);
        EXPECT_EQ(c.request_timeout, k.request_timeout);
        EXPECT_STREQ(c.file_path, ".");
    }
}

// A path that does not fit its field, or that holds a "..", is refused
// aloud (false, and a text naming the variable and its limit), not cut or
// dropped in silence; the setting stays as it was.
TEST_F(EnvConfig, FilePathIsBoundedByItsFieldAndHoldsNoDotDot) {
    struct PathCase {
        std::string value;
        const char* refusal;  // null: taken
    };
    const char* too_long = "initialize api base config failed, TRV_FILE_PATH too long: at most 255 characters";
    const char* dot_dot = "initialize api base config failed, TRV_FILE_PATH holds a '..' folder: none allowed";
    const PathCase cases[] = {
        {std::string(255, 'a'), nullptr},
        {std::string(256, 'b'), too_long},
        {std::string(100000, 'c'), too_long},
        {"/var/log/../tmp", dot_dot},
        {"..", dot_dot},
        {"logs/..", dot_dot},
        {"../logs", dot_dot},
        {"logs..", nullptr},
        {"/a/.../b", nullptr},
    };
    for (const PathCase& k : cases) {
        SCOPED_TRACE(k.value.substr(0, 40));
        SetUp();
        setenv("TRV_FILE_PATH", k.value.c_str(), 1);
        ApiConfig<2ul> c;
        EXPECT_EQ(c.initialize(), k.refusal == nullptr);
        if (k.refusal != nullptr) {
            EXPECT_STREQ(c.refusal_text(), k.refusal);
            EXPECT_STREQ(c.file_path, ".");
        } else {
            EXPECT_EQ(c.refusal_text(), nullptr);
            EXPECT_EQ(std::string(c.file_path), k.value);
        }
    }

    setenv("TRV_FILE_PATH", "", 1);
    ApiConfig<2ul> c;
    EXPECT_TRUE(c.initialize());
    EXPECT_STREQ(c.file_path, ".");
}

// A core is taken when the host has it, whether or not the calling thread
// may run there: a program keeps its own threads off the cores it gives the
// library (a core the process cannot have shows when the thread binds).
TEST_F(EnvConfig, ReceivePathCoresAreCoresOfTheHost) {
    const long host = sysconf(_SC_NPROCESSORS_CONF);
    ASSERT_GT(host, 0);
    const int last = int(host) - 1;
    const std::string l = std::to_string(last), beyond = std::to_string(host);
    struct CoreCase {
        const char* value;
        int expected;
    };
    const CoreCase cases[] = {
        {"0", 0},   {l.c_str(), last}, {beyond.c_str(), -1},         {"-1", -1}, {"1024", -1},
        {"2x", -1}, {"", -1},          {"99999999999999999999", -1},
    };
    {
        ApiConfig<2ul> c;
        c.initialize();
        EXPECT_EQ(c.receiver_core, -1);
        EXPECT_EQ(c.report_core, -1);
    }
    // The calling thread kept off the last core, as a program keeps itself
    // off the cores it gives away.
    cpu_set_t own, narrowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    narrowed = own;
    CPU_CLR(last, &narrowed);
    const bool narrow = CPU_COUNT(&narrowed) > 0 && sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
    for (const char* name : {"TRV_RECEIVER_CPU_CORE", "TRV_REPORT_CPU_CORE"}) {
        for (const CoreCase& k : cases) {
            SCOPED_TRACE(std::string(name) + "=" + k.value);
            SetUp();
            setenv(name, k.value, 1);
            ApiConfig<2ul> c;
            EXPECT_TRUE(c.initialize());
            const bool receiver = std::string(name) == "TRV_RECEIVER_CPU_CORE";
            EXPECT_EQ(c.receiver_core, receiver ? k.expected : -1);
            EXPECT_EQ(c.report_core, receiver ? -1 : k.expected);
            EXPECT_EQ(c.request_timeout, 10);
        }
    }
    if (narrow) sched_setaffinity(0, sizeof own, &own);
}

}  // namespace

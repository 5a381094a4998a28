#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "tests/support/test_support.h"

namespace {

// The dialogs set an empty session-bus address so that the toolkit starts no
// bus on a display without one; a program started from there may start its
// own, so it sees the variable unset, while the rest of the environment
// reaches it as it is.
TEST(StartDetached, AnEmptySessionBusAddressIsNotPassedOn) {
    folimo::test::TempDir dir;
    const std::string record = dir.file("env.txt");
    ASSERT_EQ(::setenv("DBUS_SESSION_BUS_ADDRESS", "", 1), 0);
    ASSERT_EQ(::setenv("FOLIMO_TEST_KEPT", "yes", 1), 0);
    folimo::Status started =
        folimo::platform::startDetached("sh", {"-c", "env > \"$0.part\" && mv \"$0.part\" \"$0\"", record});
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("FOLIMO_TEST_KEPT");
    ASSERT_FALSE(started) << started->text();
    std::string env;
    for (int i = 0; i < 500 && env.empty(); ++i) {
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        env = text.str();
        if (env.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_FALSE(env.empty()) << "the started program wrote nothing";
    EXPECT_EQ(env.find("DBUS_SESSION_BUS_ADDRESS="), std::string::npos) << env;
    EXPECT_NE(env.find("FOLIMO_TEST_KEPT=yes"), std::string::npos) << env;
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The binary the end-to-end tests drive must exist and start.
TEST(Smoke, BinaryStarts) {
  const char* zoply = std::getenv("ZOPLY");
  ASSERT_NE(zoply, nullptr);
  std::string cmd = std::string(zoply) + " --version >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

/*
 * Exercises a scope guard that puts a variable's old value back when its block ends, normally or
 * by a throw, with or without a new value set at the start.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "scoped.h"

TEST(ScopedValue, RestoresOnScopeEndAndOnException) {
  std::string cell = "outer";
  {
    Util::ScopedValue keep(cell, "inner");
    EXPECT_EQ(cell, "inner");
    EXPECT_EQ(keep.saved(), "outer");
    cell = "changed inside";
  }
  EXPECT_EQ(cell, "outer");
  try {
    Util::ScopedValue keep(cell, std::string("thrown"));
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(cell, "outer");
  {
    Util::ScopedValue keep(cell);
    cell = "temporary";
  }
  EXPECT_EQ(cell, "outer");
}

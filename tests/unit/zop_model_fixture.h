#pragma once
// A fixture for the constants and sizes tests: start-up, then a machine
// model in force as the initialisation would leave it.

#include <gtest/gtest.h>

#include "driver/initall.h"
#include "zop/init.h"
#include "zop/zop.h"

namespace ZopTest {

// Start-up, then the initialisation with the given model, as the driver
// does with a model from "ZOP_MACHINE".
inline void useModel(const Machdep::machineModel& m) {
  initAll();
  Machdep::currentMachine = m;
  Zop::initZOP();
}

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override { useModel(Machdep::gccMachine); }
  void TearDown() override { initAll(); }
};

}  // namespace ZopTest

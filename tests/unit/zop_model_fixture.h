#pragma once
// A fixture for the constants and sizes tests: start-up, then a machine
// model in force as the initialisation would leave it.

#include <gtest/gtest.h>

#include "initall.h"
#include "zop/zop.h"

namespace ZopTest {

inline Zop::ikind kindNamed(const std::string& name) {
  using namespace Zop;
  if (name == "unsigned int") return IUInt;
  if (name == "unsigned long") return IULong;
  if (name == "unsigned long long") return IULongLong;
  if (name == "int") return IInt;
  if (name == "long") return ILong;
  if (name == "unsigned short") return IUShort;
  return IUInt;
}

// What the initialisation sets from a model, for the cells these tests read.
inline void useModel(const Machdep::machineModel& m) {
  using namespace Zop;
  Machdep::currentMachine = m;
  sizeofKind = kindNamed(m.size_t_name);
  pointerSizedUIntType = mk<TInt>(intKindForSize(m.sizeof_pointer, true));
  zopInitialised = true;
}

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initAll();
    useModel(Machdep::gccMachine);
  }
  void TearDown() override { initAll(); }
};

}  // namespace ZopTest

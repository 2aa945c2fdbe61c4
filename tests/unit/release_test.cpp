// The road run several times in one process, its nodes released after each
// run (as the fuzz target does): every run prints what the first printed.
// Under the sanitizers, a cache that kept a node across a release is a read
// of freed memory.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/frontend.h"
#include "driver/initall.h"
#include "driver/main.h"
#include "errormsg.h"
#include "errormsg_parse.h"

namespace {

// One run of the driver, ended by exception as the fuzz target ends it.
void runOnce(const std::vector<std::string>& args) {
  initAll();
  Errormsg::opts.throwOnExit = true;
  try {
    try {
      Main::theMain("zoply", args);
    } catch (const Frontend::CabsOnly&) {
    }
    Main::cleanup();
    Errormsg::exitProcess(0);
  } catch (const Errormsg::ExitRequest&) {
  }
}

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Shared constants, the types of constants, const typedefs unrolled in a
// table, fields and indices of initialisers.
const char* const source =
    "typedef const int cint;\n"
    "struct point { cint x; cint y; };\n"
    "static struct point table[] = { {1, 2}, {3, 4}, [5] = {.y = 6} };\n"
    "static const char *names[] = { \"a\", \"b\" };\n"
    "int sum(void) {\n"
    "  int s = 0;\n"
    "  for (unsigned i = 0; i < sizeof table / sizeof table[0]; i++) s += table[i].x + table[i].y;\n"
    "  return s + (names[1][0] == 'b') + 2.5f > 1;\n"
    "}\n";

TEST(ReleaseRun, EachRunPrintsWhatTheFirstPrinted) {
  char dir[] = "/tmp/zop_release_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/in.c", out = std::string(dir) + "/out.c";
  std::ofstream(in) << source;
  std::vector<std::string> outputs;
  for (int run = 0; run < 3; ++run) {
    testing::internal::CaptureStderr();
    runOnce({"--donttav", "--check", "--out", out, in});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("rror"), std::string::npos) << err;
    outputs.push_back(slurp(out));
    releaseRun();
  }
  initAll();
  EXPECT_NE(outputs[0].find("table"), std::string::npos) << outputs[0];
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
  std::remove(in.c_str());
  std::remove(out.c_str());
  ::rmdir(dir);
}

}  // namespace

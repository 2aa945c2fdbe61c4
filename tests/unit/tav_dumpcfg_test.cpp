// The dot files of "--dumpcfg", and the directory they go to.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tav_conv_fixture.h"

namespace TavConvTest {
namespace {

namespace fs = std::filesystem;

class TavDumpCfg : public TavConv {
 protected:
  void SetUp() override {
    TavConv::SetUp();
    old_ = fs::current_path();
    dir_ = GccHarness::tempDir() + "/dumpcfg_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    TavConv::TearDown();
  }

  // Runs the stage on two functions, f cps and main not.
  std::string dump(bool on = true) {
    Zop::file* f = make("__attribute__((cps)) void f(int a); void f(int a) { if (a) a = 2; return; }\n"
                        "int main(void) { return 0; }");
    Tav::opts.dumpCfg = on;
    return abortOf([&] { Tav::stageDumpCfg(f); });
  }

  fs::path old_;
  std::string dir_;
};

TEST_F(TavDumpCfg, OneDotFilePerCpsFunction) {
  mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(dump(), "no abort");
  struct stat st;
  ASSERT_EQ(lstat("cfg", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u & ~mask);
  EXPECT_TRUE(fs::exists("cfg/f.dot"));
  EXPECT_FALSE(fs::exists("cfg/main.dot"));
  std::string dot = GccHarness::slurp("cfg/f.dot");
  EXPECT_NE(dot.find("digraph"), std::string::npos) << dot;
  // An existing directory is used as it is.
  EXPECT_EQ(dump(), "no abort");
  if (std::system("command -v dot >/dev/null 2>&1") == 0)
    EXPECT_EQ(std::system("dot -Tsvg cfg/f.dot -o f.svg"), 0) << dot;
}

TEST_F(TavDumpCfg, NothingWithoutTheOption) {
  EXPECT_EQ(dump(false), "no abort");
  EXPECT_FALSE(fs::exists("cfg"));
}

// A planted "cfg" (a symlink, a file) or a planted dot file never redirects
// the output.
TEST_F(TavDumpCfg, PlantedEntriesAreRefused) {
  fs::create_directories("elsewhere");
  fs::create_symlink("elsewhere", "cfg");
  EXPECT_EQ(dump(), "Error: --dumpcfg: cfg exists and is not a directory (a symlink or a file is refused)");
  EXPECT_TRUE(fs::is_empty("elsewhere"));
  fs::remove("cfg");

  std::ofstream("cfg") << "a file";
  EXPECT_EQ(dump(), "Error: --dumpcfg: cfg exists and is not a directory (a symlink or a file is refused)");
  fs::remove("cfg");

  fs::create_directories("cfg");
  std::ofstream("victim") << "keep";
  fs::create_symlink("../victim", "cfg/f.dot");
  EXPECT_EQ(dump().rfind("Error: --dumpcfg: cannot write cfg/f.dot: ", 0), 0u);
  EXPECT_EQ(GccHarness::slurp("victim"), "keep");
}

}  // namespace
}  // namespace TavConvTest

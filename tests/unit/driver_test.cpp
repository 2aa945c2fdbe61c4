// The driver's own pieces: how a fatal exception is named, the
// segmentation-fault handler, and the front end's prototype file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "errormsg.h"
#include "errormsg_parse.h"
#include "driver/frontend.h"
#include "driver/initall.h"
#include "driver/main.h"
#include "zop/state.h"

namespace {

TEST(ExceptionText, NamesTheExceptionAndItsMessage) {
  auto text = [](auto e) { return Errormsg::exceptionText(std::make_exception_ptr(e)); };
  EXPECT_EQ(text(Errormsg::Error()), "Errormsg.Error");
  EXPECT_EQ(text(Frontend::ParseError("Parse error")), "Frontend.ParseError(\"Parse error\")");
  EXPECT_EQ(text(Errormsg::Failure("There were \"parsing\" errors\n")),
            "Failure(\"There were \\\"parsing\\\" errors\\n\")");
  EXPECT_EQ(text(Errormsg::NotFound()), "Not_found");
  EXPECT_EQ(text(Errormsg::SyntaxError()), "Parsing.Parse_error");
}

// The handler runs in a child process; its message goes to the log's
// descriptor (standard error here) and the status is the signal's number.
void segvAt(Zop::location loc) {
  initAll();
  Zop::currentLoc = loc;
  Main::installSEGVHandler();
  std::raise(SIGSEGV);
}

TEST(SegvHandler, ReportsWithAndWithoutALocation) {
  EXPECT_EXIT(segvAt(Zop::unknownLoc), ::testing::ExitedWithCode(SIGSEGV),
              "^\\*\\*\\*\\* Segmentation fault \\(possibly a stack overflow\\)\n$");
  EXPECT_EXIT(segvAt(Zop::location{42, "dir/input.c", 7}), ::testing::ExitedWithCode(SIGSEGV),
              "^\\*\\*\\*\\* Segmentation fault \\(possibly a stack overflow\\) while processing dir/input.c:42\n$");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOPLY_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZOPLY_UNDER_ASAN 1
#endif
// The address sanitizer keeps stack overflows to itself.
#ifndef ZOPLY_UNDER_ASAN
// Deep enough to overflow any stack; volatile so it cannot become a loop.
int dive(int n) {
  volatile char pad[512];
  pad[0] = static_cast<char>(n);
  return n == 0 ? pad[0] : dive(n + 1) + pad[0];
}
void overflow() {
  initAll();
  Main::installSEGVHandler();
  std::exit(dive(1));
}
TEST(SegvHandler, ReportsAStackOverflow) {
  EXPECT_EXIT(overflow(), ::testing::ExitedWithCode(SIGSEGV), "possibly a stack overflow");
}
#endif

class Prototypes : public ::testing::Test {
 protected:
  void SetUp() override {
    initAll();
    char tmpl[] = "/tmp/zoply_protos_XXXXXX";
    dir = mkdtemp(tmpl);
    ASSERT_FALSE(dir.empty());
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    cwd = buf;
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    initAll();
  }
  static std::string read(const std::string& n) {
    std::ifstream in(n);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir, cwd;
};

TEST_F(Prototypes, OnlyFunctionDeclaratorsAtTheTopCount) {
  std::ofstream("p.c") << "int x;\n"
                          "int f(int a) { return a; }\n"
                          "int (g(void)) { return 0; }\n"
                          "static char *h(void) { return 0; }\n"
                          "int (k)(void) { return 1; }\n"
                          "/* after */\n";
  Cabs::file f = Frontend::parse_to_cabs_inner("p.c");
  EXPECT_EQ(f.defs.size(), 5u);
  Frontend::printPrototypes(f);
  Frontend::finishPrototypes();
  std::string out = read("plimb.proto.h");
  EXPECT_EQ(out.rfind("/* generated prototypes file, 5 defs */\n", 0), 0u) << out;
  EXPECT_NE(out.find("\n/* f from p.c:2 */\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n/* k from p.c:5 */\n"), std::string::npos) << out;
  // The outermost form of g's declarator is the parentheses, of h's the
  // pointer.
  EXPECT_EQ(out.find("g from"), std::string::npos) << out;
  EXPECT_EQ(out.find("h from"), std::string::npos) << out;
  EXPECT_NE(out.find(";\n/* wrote 2 prototypes */\n"), std::string::npos) << out;
}

TEST_F(Prototypes, AParseErrorBecomesParseError) {
  std::ofstream("bad.c") << "int f( { \n";
  EXPECT_THROW(Frontend::parse_to_cabs_inner("bad.c"), Frontend::ParseError);
  // The input is closed again: the next file opens.
  std::ofstream("good.c") << "int y;\n";
  EXPECT_EQ(Frontend::parse_to_cabs_inner("good.c").defs.size(), 1u);
}

}  // namespace

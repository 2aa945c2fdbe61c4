// After the conversion no cps mark reaches the C compiler.
#include "tav_conv_fixture.h"

namespace TavConvTest {
namespace {

class TavCleanTypes : public TavConv {
 protected:
  std::string cleaned(const std::string& src, bool withPrelude = true) {
    Zop::file* f = make(src, withPrelude);
    Tav::stageCleanCpsTypes(f);
    return squeeze(printFile(f));
  }
};

TEST_F(TavCleanTypes, CpsFunctionTypesBecomeTheLibraryTypedef) {
  std::string out = cleaned(R"(
void (__attribute__((cps)) *p)(int);
void *q;
struct s { void (__attribute__((cps)) *field)(int); };
int __attribute__((cps)) marked;
void set(void) { p = (void (__attribute__((cps)) *)(int)) q; }
)");
  for (const char* piece : {"tav_function *p ;", "tav_function *field ;", "p = (tav_function *)q;", "int marked ;"})
    EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n---\n" << out;
  EXPECT_EQ(out.find("cps"), std::string::npos) << out;
}

// The typedef is looked up only when a cps function type is left.
TEST_F(TavCleanTypes, NoTypedefNeededWithoutCpsTypes) {
  EXPECT_EQ(abortOf([&] { cleaned("int x; int main(void) { return x; }", false); }), "no abort");
  EXPECT_EQ(abortOf([&] { cleaned("void (__attribute__((cps)) *p)(int);", false); }),
            "Bug: typeinfo not found for: tav_function");
}

}  // namespace
}  // namespace TavConvTest

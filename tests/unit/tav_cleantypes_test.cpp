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

// Initialisers: the mark hides in the element type of a table, in a cast
// deep inside one, or in an enumerator's value; a table of plain constants
// beside them stays as it was.
TEST_F(TavCleanTypes, InitialisersOfTables) {
  std::string out = cleaned(R"(
__attribute__((cps)) void f(int);
void *q;
int plain[2][2] = {{1, 2}, {3, 4}};
void (__attribute__((cps)) *table[2][1])(int) = {{f}, {0}};
struct pair { int n; void *p; } pairs[2] = {{1, (void *) (void (__attribute__((cps)) *)(int)) 0}, {2, &plain}};
)");
  for (const char* piece : {"tav_function *table[2][1] =", "(void *)((tav_function *)0)",
                            "int plain[2][2] = { { 1, 2}, { 3, 4}};", "{2, (void *)(& plain)}"})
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

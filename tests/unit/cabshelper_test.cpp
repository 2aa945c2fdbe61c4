// Parsed-syntax helpers: locations, specifier tests and definition locations.
#include <gtest/gtest.h>

#include "frontend/cabs.h"
#include "frontend/cabshelper.h"
#include "frontend/clexer.h"
#include "driver/initall.h"
#include "pretty.h"
#include "zop/base.h"

using namespace Cabs;

namespace {

// The lexer and the error state are global, so each test begins with initAll.
class CabshelperTest : public ::testing::Test {
 protected:
  void SetUp() override { initAll(); }
};

// Two calls without reading a token between them give the same position; only ident tells them
// apart. The lexer has to be started for there to be a current location.
TEST_F(CabshelperTest, EveryLocationGetsItsOwnNumber) {
  Clexer::initFromString("x", "a.c");
  cabsloc a = Cabshelper::currentLoc();
  cabsloc b = Cabshelper::currentLoc();
  Clexer::finish();
  EXPECT_EQ(a.line, b.line);
  EXPECT_EQ(a.file, b.file);
  EXPECT_EQ(a.byte, b.byte);
  EXPECT_NE(a.ident, b.ident);
  EXPECT_EQ(a.file, "a.c");
  EXPECT_EQ(Pretty::sprint(80, Cabshelper::d_cabsloc(a)), "a.c:1");
}

TEST_F(CabshelperTest, FileNamesAreNumbersOfInternedNames) {
  fileName none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.view(), "");
  std::string a = "dir/a.c";
  fileName fa(a), fa2(std::string_view("dir/a.c")), fb("dir/b.c");
  // Overwriting the source string shows that the name does not refer to the caller's buffer.
  a = "changed";
  EXPECT_EQ(fa, fa2);
  EXPECT_FALSE(fa == fb);
  EXPECT_EQ(fa.view(), "dir/a.c");
  EXPECT_EQ(std::string(fb), "dir/b.c");
  // The intermediate language's locations keep the very same storage.
  EXPECT_EQ(fa.data(), Zop::internString("dir/a.c").data());
  static_assert(sizeof(cabsloc) <= 16, "one location for nearly every token");
}

TEST_F(CabshelperTest, SpecifierTests) {
  specifier onlyTypedef{mk<SpecTypedef>()};
  specifier onlyInline{mk<SpecInline>()};
  // Two storage classes in one list: isStatic and isExtern each look for their own, so both hold
  // at once.
  specifier storage{mk<SpecStorage>(STATIC_STORAGE), mk<SpecStorage>(EXTERN_STORAGE)};
  EXPECT_FALSE(Cabshelper::isInline(onlyTypedef));
  EXPECT_TRUE(Cabshelper::isTypedef(onlyTypedef));
  EXPECT_FALSE(Cabshelper::isTypedef(onlyInline));
  EXPECT_TRUE(Cabshelper::isInline(onlyInline));
  EXPECT_TRUE(Cabshelper::isStatic(storage));
  EXPECT_TRUE(Cabshelper::isExtern(storage));
  EXPECT_FALSE(Cabshelper::isStatic(onlyInline));
}

TEST_F(CabshelperTest, StatementLocationOfADefinitionIsItsStart) {
  cabsloc start{3, "f.c", 10, 1}, end{9, "f.c", 90, 2};
  auto fd = mk<FUNDEF>(single_name{{}, Cabshelper::missingFieldName}, block{}, start, end);
  EXPECT_EQ(Cabshelper::get_definitionloc(fd), start);
  EXPECT_EQ(Cabshelper::get_statementloc(mk<DEFINITION_STMT>(fd)), start);
  EXPECT_EQ(Cabshelper::get_statementloc(mk<FUNDEF_STMT>(fd)), start);
  EXPECT_EQ(Cabshelper::get_statementloc(mk<RETURN_STMT>(nothing(), end)), end);
  // A transformer answers with its own location, not with that of the definition inside it.
  EXPECT_EQ(Cabshelper::get_definitionloc(mk<TRANSFORMER>(fd, std::vector<const definition*>{}, end)),
            end);
}

// Line -10 cannot be mistaken for a real line, and the placeholder name has the plainest
// declarator, JUSTBASE.
TEST_F(CabshelperTest, UnknownLocationAndMissingName) {
  EXPECT_EQ(Cabshelper::cabslocUnknown.line, -10);
  EXPECT_EQ(Cabshelper::cabslocUnknown.file, "cabs loc unknown");
  EXPECT_EQ(Cabshelper::missingFieldName.name, "___missing_field_name");
  EXPECT_TRUE(isa<JUSTBASE>(Cabshelper::missingFieldName.decl));
}

}  // namespace

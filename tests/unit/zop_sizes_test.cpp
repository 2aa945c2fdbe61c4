// Sizes, alignments, field offsets and bit-field layout, checked against the
// C compiler's layout of the same declarations, and the error cases.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gcc_harness.h"
#include "zop_model_fixture.h"

using namespace Zop;
using ZopTest::ModelTest;

namespace {

// The kind defaults to IInt, so a value that needs more than 32 bits is passed with ILongLong, as
// the oversized array lengths further down do.
const exp* ci(int64_t v, ikind k = IInt) { return mk<Const>(mk<CInt64>(v, k)); }
const attribute* attr(const char* name, std::vector<const attrparam*> ps = {}) {
  return mk<attribute>(name, ps);
}
const attribute* aligned(int n) { return attr("aligned", {mk<AInt>(n)}); }

// Attributes written as "packed", "aligned" or "aligned(N)", comma separated.
attributes parseAttrs(const std::string& s) {
  attributes r;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) {
    if (item.empty()) continue;
    auto p = item.find('(');
    if (p == std::string::npos)
      r.push_back(attr(item.c_str()));
    else
      r.push_back(aligned(std::stoi(item.substr(p + 1))));
  }
  // The sort is stable, so two attributes with the same name keep the order in which they were
  // written.
  std::stable_sort(r.begin(), r.end(), [](auto a, auto b) { return a->name < b->name; });
  return r;
}

// Empty text yields nothing at all, so a declaration without attributes reaches the compiler
// unchanged. The "anon" marker must not get here, since it is no C attribute.
std::string cAttrs(const std::string& s) { return s.empty() ? "" : " __attribute__((" + s + "))"; }

// One row feeds both sides of the comparison: LayoutBuilder::type parses the type text and
// cDeclarator pastes it into C, so it must be valid C and also a spelling that type() knows.
struct FieldSpec {
  const char* type;
  // Zero is a real width, the zero-width bit-field, which is why the code tests for width >= 0 and
  // not for nonzero.
  int width;         // -1: not a bit-field
  const char* attr;  // field attributes; "anon" makes an unnamed bit-field
};

// The name serves as the C tag and as the key under which LayoutBuilder stores the type, so it
// must be a C identifier that no other case uses.
struct LayoutCase {
  const char* name;
  bool isStruct;
  const char* attr;
  std::vector<FieldSpec> fields;
};

// Typedefs the cases may use, with their C declarations.
const char* kTypedefs =
    "typedef int T2 __attribute__((aligned(2)));\n"
    "typedef char T16 __attribute__((aligned(16)));\n"
    "typedef char A3[3] __attribute__((aligned(4)));\n"
    "typedef struct { int x; } TS2 __attribute__((aligned(2)));\n";

// Order matters: "nested" names struct c_s_c_d, "nested_a16" names a16_c and "u_s_ll" names c_i.
// Both the builder and the generated C program go through the list front to back, so a case must
// come after those it mentions.
const std::vector<LayoutCase>& cases() {
  static const std::vector<LayoutCase> cs = {
      {"c_i", true, "", {{"char", -1, ""}, {"int", -1, ""}}},
      {"c_s_c_d", true, "", {{"char", -1, ""}, {"short", -1, ""}, {"char", -1, ""}, {"double", -1, ""}}},
      {"c_ll", true, "", {{"char", -1, ""}, {"long long", -1, ""}}},
      {"c_ld", true, "", {{"char", -1, ""}, {"long double", -1, ""}}},
      {"c_p_c", true, "", {{"char", -1, ""}, {"void*", -1, ""}, {"char", -1, ""}}},
      {"l_c", true, "", {{"long", -1, ""}, {"char", -1, ""}}},
      {"c_f_d_c", true, "", {{"char", -1, ""}, {"float", -1, ""}, {"double", -1, ""}, {"char", -1, ""}}},
      {"arrays", true, "", {{"char[3]", -1, ""}, {"short[2]", -1, ""}, {"int[0]", -1, ""}}},
      {"flexible", true, "", {{"int", -1, ""}, {"char[]", -1, ""}}},
      {"bools", true, "", {{"_Bool", -1, ""}, {"char", -1, ""}, {"_Bool", 1, ""}}},
      {"empty", true, "", {}},
      // Bit-fields.
      {"c_b3", true, "", {{"char", -1, ""}, {"int", 3, ""}}},
      {"c_b30", true, "", {{"char", -1, ""}, {"int", 30, ""}}},
      {"c_z_c", true, "", {{"char", -1, ""}, {"int", 0, "anon"}, {"char", -1, ""}}},
      {"c_llz_c", true, "", {{"char", -1, ""}, {"long long", 0, "anon"}, {"char", -1, ""}}},
      {"c_anon3", true, "", {{"char", -1, ""}, {"int", 3, "anon"}}},
      {"c_b3_c", true, "", {{"char", -1, ""}, {"int", 3, ""}, {"char", -1, ""}}},
      {"b3_b30", true, "", {{"int", 3, ""}, {"int", 30, ""}}},
      {"u1_u31_u1", true, "", {{"unsigned", 1, ""}, {"unsigned", 31, ""}, {"unsigned", 1, ""}}},
      {"c_ll40", true, "", {{"char", -1, ""}, {"long long", 40, ""}}},
      {"s9_s9_c", true, "", {{"short", 9, ""}, {"short", 9, ""}, {"char", -1, ""}}},
      {"b17_b17", true, "", {{"int", 17, ""}, {"int", 17, ""}}},
      {"c_s4", true, "", {{"char", -1, ""}, {"short", 4, ""}}},
      {"c_l5_c", true, "", {{"char", -1, ""}, {"long", 5, ""}, {"char", -1, ""}}},
      {"b3_z_b2", true, "", {{"int", 3, ""}, {"int", 0, "anon"}, {"int", 2, ""}}},
      // Packed and aligned.
      {"p_c_i", true, "packed", {{"char", -1, ""}, {"int", -1, ""}}},
      {"p_c_b30", true, "packed", {{"char", -1, ""}, {"int", 30, ""}}},
      {"p_c_d_s", true, "packed", {{"char", -1, ""}, {"double", -1, ""}, {"short", -1, ""}}},
      {"fp_c_i", true, "", {{"char", -1, ""}, {"int", -1, "packed"}, {"char", -1, ""}}},
      {"a2_i", true, "aligned(2)", {{"int", -1, ""}}},
      {"a16_c", true, "aligned(16)", {{"char", -1, ""}}},
      {"a_c", true, "aligned", {{"char", -1, ""}}},
      {"pa2_c_i", true, "packed,aligned(2)", {{"char", -1, ""}, {"int", -1, ""}}},
      {"p_c_ia4", true, "packed", {{"char", -1, ""}, {"int", -1, "aligned(4)"}}},
      {"c_ia2", true, "", {{"char", -1, ""}, {"int", -1, "aligned(2)"}}},
      {"c_ia8", true, "", {{"char", -1, ""}, {"int", -1, "aligned(8)"}, {"char", -1, ""}}},
      {"c_b3a8", true, "", {{"char", -1, ""}, {"int", 3, "aligned(8)"}}},
      {"c_T2", true, "", {{"char", -1, ""}, {"T2", -1, ""}}},
      {"c_T16_c", true, "", {{"char", -1, ""}, {"T16", -1, ""}, {"char", -1, ""}}},
      {"c_A3", true, "", {{"char", -1, ""}, {"A3", -1, ""}}},
      {"c_TS2", true, "", {{"char", -1, ""}, {"TS2", -1, ""}}},
      {"nested", true, "", {{"char", -1, ""}, {"struct c_s_c_d", -1, ""}, {"char", -1, ""}}},
      {"nested_a16", true, "", {{"char", -1, ""}, {"struct a16_c", -1, ""}}},
      // Unions.
      {"u_c_b3", false, "", {{"char", -1, ""}, {"int", 3, ""}}},
      {"u_c5_i", false, "", {{"char[5]", -1, ""}, {"int", -1, ""}}},
      {"u_a8_c", false, "aligned(8)", {{"char", -1, ""}}},
      {"u_p_c_d", false, "packed", {{"char", -1, ""}, {"double", -1, ""}}},
      {"u_s_ll", false, "", {{"struct c_i", -1, ""}, {"long long", -1, ""}}},
  };
  return cs;
}

// Builds the intermediate-language types of the cases, in order, so that a
// case may use the ones before it.
class LayoutBuilder {
 public:
  // Repeats the declarations of kTypedefs in the model's types. The two must change together, or
  // the two sides would measure different types under one name.
  LayoutBuilder() {
    typedefs_["T2"] = named("T2", mk<TInt>(IInt, attributes{aligned(2)}));
    typedefs_["T16"] = named("T16", mk<TInt>(IChar, attributes{aligned(16)}));
    typedefs_["A3"] = named("A3", mk<TArray>(mk<TInt>(IChar), ci(3), attributes{aligned(4)}));
    // Plays the part of the unnamed struct inside TS2. Building it with comp() is possible here
    // because both maps are already constructed when the constructor body runs.
    compinfo* anon = comp("anon_ts2", true, "", {{"int", -1, ""}});
    typedefs_["TS2"] = named("TS2", mk<TComp>(anon, attributes{aligned(2)}));
  }

  // Tries an array suffix first, then the basic types, then the typedefs, and takes what is left
  // as "struct X" or "union X". Just one array dimension is handled, because the text is split at
  // the first bracket.
  const typ* type(const std::string& s) {
    auto br = s.find('[');
    if (br != std::string::npos) {
      const typ* elem = type(s.substr(0, br));
      // For "char[3]" the bracket is at 4 and the size is 7, so one character, "3", is taken. For
      // "char[]" the count is 0 and the empty text becomes a null length, unlike "int[0]", which
      // gets the constant 0.
      std::string n = s.substr(br + 1, s.size() - br - 2);
      return mk<TArray>(elem, n.empty() ? nullptr : ci(std::stoi(n)));
    }
    static const std::map<std::string, ikind> ints = {{"char", IChar},
                                                      {"signed char", ISChar},
                                                      {"unsigned char", IUChar},
                                                      {"_Bool", IBool},
                                                      {"short", IShort},
                                                      {"unsigned short", IUShort},
                                                      {"int", IInt},
                                                      {"unsigned", IUInt},
                                                      {"long", ILong},
                                                      {"unsigned long", IULong},
                                                      {"long long", ILongLong},
                                                      {"unsigned long long", IULongLong}};
    if (auto it = ints.find(s); it != ints.end()) return mk<TInt>(it->second);
    if (s == "float") return mk<TFloat>(FFloat);
    if (s == "double") return mk<TFloat>(FDouble);
    if (s == "long double") return mk<TFloat>(FLongDouble);
    if (s == "void*") return voidPtrType;
    if (auto it = typedefs_.find(s); it != typedefs_.end()) return it->second;
    auto sp = s.find(' ');
    // The word before the space is not checked. An unknown name makes at() throw, so a misspelt
    // type or a case placed too early stops the test instead of giving a wrong layout.
    return mk<TComp>(comps_.at(s.substr(sp + 1)));
  }

  // Builds a composite and registers it by name once its fields are complete, so later cases can
  // embed it but a field cannot refer to the composite being built.
  compinfo* comp(const std::string& name, bool isStruct, const char* attrs,
                 const std::vector<FieldSpec>& fs) {
    compinfo* c = mk<compinfo>();
    c->cisstruct = isStruct;
    c->cname = name;
    c->cattr = parseAttrs(attrs);
    int i = 0;
    for (const FieldSpec& f : fs) {
      fieldinfo* fi = mk<fieldinfo>();
      fi->fhost = c;
      bool anon = std::string(f.attr) == "anon";
      // The counter also advances for unnamed fields, so c_z_c has f0 and f2 but no f1.
      // compilerLayoutProgram numbers its fields the same way.
      fi->fname = anon ? std::string(missingFieldName) : "f" + std::to_string(i);
      fi->ftype = type(f.type);
      if (f.width >= 0) fi->fwidth = f.width;
      // "anon" is a marker of this table, so it is kept away from parseAttrs, which would turn it
      // into an attribute.
      fi->fattr = anon ? attributes{} : parseAttrs(f.attr);
      c->cfields.push_back(fi);
      i++;
    }
    c->cdefined = true;
    comps_[name] = c;
    return c;
  }

 private:
  // Attributes stay on the type behind the name, so a layout query has to look through the TNamed
  // to find them.
  const typ* named(const char* n, const typ* t) {
    typeinfo* ti = mk<typeinfo>();
    ti->tname = n;
    ti->ttype = t;
    return mk<TNamed>(ti);
  }
  std::map<std::string, const typ*> typedefs_;
  std::map<std::string, compinfo*> comps_;
};

// One line per case: name, size and alignment in bytes, the start bit of
// every named field.
std::string zoplyLayout() {
  LayoutBuilder b;
  std::ostringstream out;
  for (const LayoutCase& c : cases()) {
    compinfo* info = b.comp(c.name, c.isStruct, c.attr, c.fields);
    const typ* t = mk<TComp>(info);
    out << c.name << " " << bitsSizeOf(t) / 8 << " " << alignOf_int(t);
    for (fieldinfo* f : info->cfields) {
      // An unnamed bit-field still influences the layout, but C has no way to name it, so the
      // compiler's side prints no offset for it either.
      if (f->fname == missingFieldName) continue;
      out << " " << bitsOffset(t, mk<Field>(f, noOffset())).first;
    }
    out << "\n";
  }
  // The typedefs come after all the cases, in the same order as in the C program, because the
  // results are compared line by line.
  for (const char* td : {"T2", "T16", "A3", "TS2"}) {
    const typ* t = b.type(td);
    out << td << " " << bitsSizeOf(t) / 8 << " " << alignOf_int(t) << "\n";
  }
  return out.str();
}

// C puts array brackets after the name, so "char[3]" with "f0" becomes "char f0[3]".
std::string cDeclarator(const std::string& type, const std::string& name) {
  auto br = type.find('[');
  if (br == std::string::npos) return type + " " + name;
  return type.substr(0, br) + " " + name + type.substr(br);
}

// Writes a C program that declares each case and prints its layout in the format of zoplyLayout,
// so a change to the format of one needs the same change in the other.
std::string compilerLayoutProgram() {
  std::ostringstream src;
  src << "#include <stdio.h>\n#include <stddef.h>\n#include <string.h>\n" << kTypedefs;
  // offsetof cannot be applied to a bit-field. The macro therefore zeroes a union, stores -1 in
  // the field and looks for the lowest set bit. In c_b3 the field begins in byte 1 at bit 0, so i
  // is 8. The search counts bits from the low end of each byte, which fits a little-endian target.
  src << "#define BITOFF(T, f) ({ union { T s; unsigned char b[sizeof(T)]; } u; memset(&u, 0, sizeof u); "
         "u.s.f = -1; int r = -1; for (unsigned i = 0; i < sizeof u.b * 8; i++) "
         "if ((u.b[i / 8] >> (i % 8)) & 1) { r = (int)i; break; } r; })\n";
  for (const LayoutCase& c : cases()) {
    src << (c.isStruct ? "struct" : "union") << cAttrs(c.attr) << " " << c.name << " {";
    int i = 0;
    for (const FieldSpec& f : c.fields) {
      bool anon = std::string(f.attr) == "anon";
      // An unnamed bit-field is written as the type alone and gets its width next, giving for
      // instance "int : 0;".
      std::string decl = anon ? std::string(f.type) : cDeclarator(f.type, "f" + std::to_string(i));
      src << " " << decl;
      // The width has to precede the attributes, as in "int f1 : 3 __attribute__((aligned(8)));".
      if (f.width >= 0) src << " : " << f.width;
      if (!anon) src << cAttrs(f.attr);
      src << ";";
      i++;
    }
    src << " };\n";
  }
  src << "int main(void) {\n";
  for (const LayoutCase& c : cases()) {
    std::string T = std::string(c.isStruct ? "struct " : "union ") + c.name;
    src << "  printf(\"" << c.name << " %d %d\", (int)sizeof(" << T << "), (int)__alignof__(" << T << "));\n";
    int i = 0;
    for (const FieldSpec& f : c.fields) {
      // The number is used up before the unnamed field is skipped, which keeps the later names
      // equal to those in the declaration above.
      std::string fname = "f" + std::to_string(i++);
      if (std::string(f.attr) == "anon") continue;
      if (f.width >= 0)
        src << "  printf(\" %d\", BITOFF(" << T << ", " << fname << "));\n";
      else
        src << "  printf(\" %d\", (int)(offsetof(" << T << ", " << fname << ") * 8));\n";
    }
    src << "  printf(\"\\n\");\n";
  }
  for (const char* td : {"T2", "T16", "A3", "TS2"})
    src << "  printf(\"" << td << " %d %d\\n\", (int)sizeof(" << td << "), (int)__alignof__(" << td
        << "));\n";
  src << "  return 0;\n}\n";
  return src.str();
}

// A final newline does not produce an extra empty entry, so the number of entries equals the
// number of printed lines.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> r;
  std::stringstream ss(s);
  std::string l;
  while (std::getline(ss, l)) r.push_back(l);
  return r;
}

}  // namespace

// The parameter selects the target: true for the LP64 description, false for the built-in 32-bit
// machine.
class LayoutAgainstCompiler : public ModelTest, public ::testing::WithParamInterface<bool> {};

// The layout of every case agrees with the compiler's: the built-in model
// with a 32-bit compiler, an LP64 description with a 64-bit one.
TEST_P(LayoutAgainstCompiler, SizesAlignmentsAndOffsets) {
  bool wide = GetParam();
  const char* flags = wide ? GccHarness::kFlagsLP64 : GccHarness::kFlags32;
  // A host without support for these flags skips the test, since there is no reference layout to
  // compare with.
  if (!GccHarness::available(flags)) GTEST_SKIP() << "gcc " << flags << " cannot build programs here";
  // The model has to be in place before zoplyLayout runs, because sizes and alignments are
  // computed for the current machine.
  ZopTest::useModel(wide ? Machdepenv::modelParse(GccHarness::kLP64Machine) : Machdep::gccMachine);
  GccHarness::Result r =
      GccHarness::compile(wide ? "layout64" : "layout32", flags, compilerLayoutProgram(), true);
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> want = lines(r.output), got = lines(zoplyLayout());
  // Stops on a count mismatch, as the loop below indexes both vectors with the same i.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]);
}

INSTANTIATE_TEST_SUITE_P(Models, LayoutAgainstCompiler, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LP64" : "Builtin32"; });

TEST_F(ModelTest, BasicTypesUnderBuiltinModel) {
  // Expected values are literals for the 32-bit model. Size and alignment are listed apart because
  // they differ: long long and double take 64 bits but align to 4 bytes.
  struct {
    const typ* t;
    int64_t bits;
    int align;
  } rows[] = {
      {mk<TFloat>(FLongDouble), 96, 4},
      {mk<TInt>(IBool), 8, 1},
      {voidPtrType, 32, 4},
      {mk<TBuiltin_va_list>(), 32, 4},
      {mk<TInt>(ILongLong), 64, 4},
      {mk<TFloat>(FDouble), 64, 4},
      {mk<TInt>(IShort), 16, 2},
      {mk<TArray>(mk<TInt>(IChar), ci(3)), 24, 1},
      {mk<TFun>(intType, std::nullopt, false), 8, 1},
  };
  for (auto& r : rows) {
    EXPECT_EQ(bitsSizeOf(r.t), r.bits);
    EXPECT_EQ(alignOf_int(r.t), r.align);
  }
  // void has a size of one byte but no alignment, so the first query succeeds and the second
  // throws.
  EXPECT_EQ(bitsSizeOf(voidType), 8);
  EXPECT_THROW(alignOf_int(voidType), SizeOfError);
  // An array without a length counts as zero bits instead of being an error, which is what lets a
  // flexible array member end a struct.
  EXPECT_EQ(bitsSizeOf(mk<TArray>(intType, nullptr)), 0);
  enuminfo* ei = mk<enuminfo>();
  // An enum takes its layout from its integer kind, here 16 bits aligned to 2.
  ei->ekind = IUShort;
  EXPECT_EQ(bitsSizeOf(mk<TEnum>(ei)), 16);
  EXPECT_EQ(alignOf_int(mk<TEnum>(ei)), 2);
  // The function type that measured one byte in the table above has neither size nor alignment in
  // this mode.
  opts.msvcMode = true;
  EXPECT_THROW(bitsSizeOf(mk<TFun>(intType, std::nullopt, false)), SizeOfError);
  EXPECT_THROW(alignOf_int(mk<TFun>(intType, std::nullopt, false)), SizeOfError);
}

TEST_F(ModelTest, AlignedAttributeForms) {
  // Without an argument the attribute gives 16, more than the natural 4 of int.
  EXPECT_EQ(alignOf_int(mk<TInt>(IInt, attributes{attr("aligned")})), 16);
  // Through a type (a typedef's), "aligned" may lower the alignment too.
  EXPECT_EQ(alignOf_int(mk<TFloat>(FDouble, attributes{aligned(2)})), 2);
  // The argument is an expression evaluated with the model's own sizes: 64 / sizeof(int) is 64 /
  // 4, so 16.
  const attrparam* sizeofInt = mk<ASizeOf>(intType);
  EXPECT_EQ(
      alignOf_int(mk<TInt>(IChar, attributes{attr("aligned", {mk<ABinOp>(Div, mk<AInt>(64), sizeofInt)})})),
      16);
  EXPECT_EQ(alignOf_int(mk<TInt>(
                IChar, attributes{attr("aligned", {mk<ABinOp>(ShiftLeft, mk<AInt>(1), mk<AInt>(3))})})),
            8);
  // Multiplication is no evaluable form: natural alignment, with a warning.
  EXPECT_EQ(
      alignOf_int(mk<TInt>(IInt, attributes{attr("aligned", {mk<ABinOp>(Mult, sizeofInt, mk<AInt>(2))})})),
      4);
  // __alignof__ of a type that itself carries "aligned" ignores it.
  const typ* a8 = mk<TInt>(IChar, attributes{aligned(8)});
  // The inner query gives 1, the natural alignment of char, and not 8. The outer attribute then
  // acts as aligned(1) and lowers the int from 4 to 1.
  EXPECT_EQ(alignOf_int(mk<TInt>(IInt, attributes{attr("aligned", {mk<AAlignOf>(a8)})})), 1);
  // The flag must be down again once evaluation ends, also after the form that could not be
  // evaluated.
  EXPECT_FALSE(evaluatingAttrparam);
  // Covers the whole test: even the multiplication that is not evaluated must leave the error flag
  // unset.
  EXPECT_FALSE(Errormsg::state.hadErrors);
}

TEST_F(ModelTest, AlignmentsThatAreErrors) {
  const attrparam* zero = mk<AInt>(0);
  // The inner division 1 / 2 truncates to 0, so the outer one becomes 8 / 0. The other inputs are
  // zero itself, 3, which is no power of two, and a negative number.
  const attrparam* divByZero = mk<ABinOp>(Div, mk<AInt>(8), mk<ABinOp>(Div, mk<AInt>(1), mk<AInt>(2)));
  for (const attrparam* p : {zero, divByZero, static_cast<const attrparam*>(mk<AInt>(3)),
                             static_cast<const attrparam*>(mk<AInt>(-8))}) {
    // Cleared in each round, or the error of the previous value would satisfy the check below.
    Errormsg::state.hadErrors = false;
    const typ* t = mk<TInt>(IInt, attributes{attr("aligned", {p})});
    EXPECT_EQ(alignOf_int(t), 4);  // reported, then the natural alignment
    EXPECT_TRUE(Errormsg::state.hadErrors);
    // A struct holding such a member still lays out with sane numbers.
    compinfo* c = mk<compinfo>();
    c->cname = "s";
    fieldinfo* f = mk<fieldinfo>();
    f->fhost = c;
    f->fname = "b";
    f->ftype = mk<TInt>(IInt, attributes{attr("aligned", {p})});
    f->fwidth = 3;
    c->cfields = {f};
    c->cdefined = true;
    // The 3-bit field falls back to the natural alignment of int, so the struct fills one 4-byte
    // unit, 32 bits.
    EXPECT_EQ(bitsSizeOf(mk<TComp>(c)), 32);
  }
  EXPECT_FALSE(intOfAttrparam(divByZero));
  // Division truncates toward zero as in C: -7 / 2 is -3, not -4.
  EXPECT_EQ(*intOfAttrparam(mk<ABinOp>(Div, mk<AInt>(-7), mk<AInt>(2))), -3);
}

TEST_F(ModelTest, SizesThatCannotBeComputed) {
  // cdefined is not set on this struct, which is what makes it abstract for the queries below.
  compinfo* abs = mk<compinfo>();
  abs->cname = "abs";
  const typ* absT = mk<TComp>(abs);
  try {
    bitsSizeOf(absT);
    ADD_FAILURE() << "no SizeOfError";
  } catch (const SizeOfError& e) {
    EXPECT_EQ(e.reason, "abstract type");
    EXPECT_EQ(e.type, absT);
  }
  // Here the failure does not escape as an exception: sizeOf and constFold both hand back a SizeOf
  // expression, leaving the size symbolic.
  EXPECT_TRUE(isa<SizeOf>(sizeOf(absT)));
  EXPECT_TRUE(isa<SizeOf>(constFold(true, mk<SizeOf>(absT))));
  // Alignment is more lenient than size: the undefined struct reports 1 and does not throw.
  EXPECT_EQ(alignOf_int(absT), 1);
  varinfo* n = mk<varinfo>();
  n->vname = "n";
  n->vtype = intType;
  // The length reads a variable, so it cannot be folded to a constant and the array has no
  // computable size.
  const exp* nval = mk<Lval>(mk<lval>(mk<Var>(n), noOffset()));
  const typ* vla = mk<TArray>(intType, nval);
  EXPECT_THROW(bitsSizeOf(vla), SizeOfError);
  // A negative length and a length too large for the target are errors,
  // never a size.
  for (const exp* len : {ci(-1), ci(int64_t(1) << 30, ILongLong), ci(INT64_MAX, ILongLong)}) {
    // With 4-byte elements, 1 << 30 of them take 2^32 bytes, one more than a 32-bit size can
    // express. INT64_MAX elements would overflow even the 64-bit arithmetic used for the
    // computation.
    const typ* t = mk<TArray>(intType, len);
    EXPECT_THROW(bitsSizeOf(t), SizeOfError);
    EXPECT_TRUE(isa<SizeOf>(constFold(true, mk<SizeOf>(t))));
  }
  // Both lengths are modest, but their product is 2^20 * 2^20 = 2^40 bytes, so the limit has to
  // hold for nested arrays as well.
  const typ* big = mk<TArray>(mk<TArray>(mk<TInt>(IChar), ci(1 << 20)), ci(1 << 20));
  EXPECT_THROW(bitsSizeOf(big), SizeOfError);
  compinfo* two = mk<compinfo>();
  two->cname = "two";
  for (const char* fname : {"a", "b"}) {
    fieldinfo* f = mk<fieldinfo>();
    f->fhost = two;
    f->fname = fname;
    // Each member takes 3 * 2^29 bytes and the two together 3 * 2^30, so the limit must also be
    // checked on the running total of a struct.
    f->ftype = mk<TArray>(mk<TInt>(IChar), ci(int64_t(3) << 29, ILongLong));
    two->cfields.push_back(f);
  }
  two->cdefined = true;
  EXPECT_THROW(bitsSizeOf(mk<TComp>(two)), SizeOfError);
  // The same array is fine for a 64-bit target.
  ZopTest::useModel(Machdepenv::modelParse(GccHarness::kLP64Machine));
  // 2^40 bytes expressed in bits, which still fits in int64_t.
  EXPECT_EQ(bitsSizeOf(big), int64_t(8) << 40);
  EXPECT_EQ(bitsSizeOf(mk<TComp>(two)), int64_t(8) * (int64_t(3) << 30));
}

TEST_F(ModelTest, UninitialisedFrameworkAborts) {
  // Any size query depends on the framework being set up; without that even int raises
  // Errormsg::Error, a different type from the SizeOfError of an unmeasurable type.
  zopInitialised = false;
  EXPECT_THROW(bitsSizeOf(intType), Errormsg::Error);
}

namespace {

// Each pair holds a type and a width, with a negative width for an ordinary field. Unlike
// LayoutBuilder::comp it names zero-width fields too, so these can be queried by position like the
// rest.
compinfo* makeComp(bool isStruct, attributes cattr, std::vector<std::pair<const typ*, int>> fields) {
  compinfo* c = mk<compinfo>();
  c->cisstruct = isStruct;
  c->cname = "m";
  c->cattr = std::move(cattr);
  int i = 0;
  for (auto [t, w] : fields) {
    fieldinfo* f = mk<fieldinfo>();
    f->fhost = c;
    f->fname = "f" + std::to_string(i++);
    f->ftype = t;
    if (w >= 0) f->fwidth = w;
    c->cfields.push_back(f);
  }
  c->cdefined = true;
  return c;
}

// The index is the position in cfields and counts zero-width fields, so in {3, 0, 2} the last
// field is number 2.
int64_t startBit(compinfo* c, int field) {
  return bitsOffset(mk<TComp>(c), mk<Field>(c->cfields[field], noOffset())).first;
}

}  // namespace

TEST_F(ModelTest, MsvcFieldLayout) {
  opts.msvcMode = true;
  const typ* chr = mk<TInt>(IChar);
  // Expected total size in bits, then the index of one field and the bit where it must start.
  // These numbers are fixed by hand and not taken from a compiler run.
  struct Row {
    compinfo* c;
    int64_t bits;
    int field;
    int64_t start;
  } rows[] = {
      {makeComp(true, {}, {{chr, -1}, {intType, 3}}), 64, 1, 32},
      {makeComp(true, {}, {{intType, 3}, {chr, 2}}), 64, 1, 32},
      {makeComp(true, {}, {{intType, 3}, {intType, 30}}), 64, 1, 32},
      {makeComp(true, {}, {{intType, 3}, {intType, 0}, {intType, 2}}), 64, 2, 32},
      {makeComp(true, {}, {{intType, 0}}), 32, 0, 0},
      {makeComp(true, {}, {{chr, -1}, {intType, 0}}), 8, 0, 0},
      {makeComp(true, attributes{attr("packed")}, {{chr, -1}, {intType, -1}}), 64, 1, 32},
      {makeComp(false, {}, {{chr, -1}, {intType, 3}}), 32, 1, 0},
  };
  for (auto& r : rows) {
    EXPECT_EQ(bitsSizeOf(mk<TComp>(r.c)), r.bits);
    EXPECT_EQ(startBit(r.c, r.field), r.start);
  }
  EXPECT_EQ(bitsSizeOf(mk<TComp>(makeComp(true, {}, {}))), 0);
  // A zero-width bit-field right after a bit-field aligns the struct.
  EXPECT_EQ(alignOf_int(mk<TComp>(makeComp(true, {}, {{chr, 3}, {mk<TInt>(ILongLong), 0}}))), 4);
  opts.msvcMode = false;
  // The same struct outside this mode keeps the alignment of char, so the effect is specific to
  // msvcMode.
  EXPECT_EQ(alignOf_int(mk<TComp>(makeComp(true, {}, {{chr, 3}, {mk<TInt>(ILongLong), 0}}))), 1);
  opts.msvcMode = true;
  enuminfo* ei = mk<enuminfo>();
  EXPECT_THROW(bitsSizeOf(mk<TComp>(makeComp(true, {}, {{mk<TEnum>(ei), 3}}))), Errormsg::Error);
}

TEST_F(ModelTest, OffsetsOfPathsAndTheOffsetofIdiom) {
  const typ* chr = mk<TInt>(IChar);
  // Start bits are 0 for the char, 8 and 11 for the two bit-fields, which end at bit 16, and 32
  // for the array, which needs int alignment.
  compinfo* s =
      makeComp(true, {}, {{chr, -1}, {intType, 3}, {intType, 5}, {mk<TArray>(intType, ci(10)), -1}});
  const typ* st = mk<TComp>(s);
  // The pair is the start bit and the width, and for a bit-field the width is the declared one,
  // here 3.
  EXPECT_EQ(bitsOffset(st, mk<Field>(s->cfields[1], noOffset())), std::make_pair(int64_t(8), int64_t(3)));
  // The array starts at 32 and index 2 adds 2 * 32 = 64. The width is that of the selected
  // element, not of the whole array.
  EXPECT_EQ(bitsOffset(st, mk<Field>(s->cfields[3], mk<Index>(ci(2), noOffset()))),
            std::make_pair(int64_t(32 + 64), int64_t(32)));
  varinfo* xv = mk<varinfo>();
  xv->vname = "x";
  xv->vtype = intType;
  const exp* x = mk<Lval>(mk<lval>(mk<Var>(xv), noOffset()));
  // An index that is not constant gives no fixed offset, so the query throws.
  EXPECT_THROW(bitsOffset(mk<TArray>(intType, ci(10)), mk<Index>(x, noOffset())), SizeOfError);
  // &((struct s*)0)->f cast to unsigned int.
  auto offsetofExp = [&](const offset* path) {
    const exp* null = mk<CastE>(mk<TPtr>(st), ci(0));
    return mk<CastE>(uintType, mk<AddrOf>(mk<lval>(mk<Mem>(null), path)));
  };
  const exp* f3 = constFold(true, offsetofExp(mk<Field>(s->cfields[3], noOffset())));
  auto c = dyn_cast<Const>(f3);
  ASSERT_TRUE(c);
  // Start bit 32 becomes byte 4, and the constant takes the kind of the outer cast, unsigned int.
  EXPECT_EQ(cast<CInt64>(c->c)->value, 4);
  EXPECT_EQ(cast<CInt64>(c->c)->ik, IUInt);
  // This field starts at bit 11, which is not a whole number of bytes, so no address constant
  // exists and folding raises an error.
  EXPECT_THROW(constFold(true, offsetofExp(mk<Field>(s->cfields[2], noOffset()))), Errormsg::Error);
  // Being a bit-field is not itself the obstacle: the second 8-bit field starts at bit 8, a byte
  // boundary, and folds to 1.
  compinfo* s8 = makeComp(true, {}, {{chr, 8}, {chr, 8}});
  const exp* null8 = mk<CastE>(mk<TPtr>(mk<TComp>(s8)), ci(0));
  const exp* b8 = constFold(
      true, mk<CastE>(uintType, mk<AddrOf>(mk<lval>(mk<Mem>(null8), mk<Field>(s8->cfields[1], noOffset())))));
  ASSERT_TRUE(isa<Const>(b8));
  EXPECT_EQ(cast<CInt64>(cast<Const>(b8)->c)->value, 1);
  // Without machdep the idiom stays.
  const exp* idiom = offsetofExp(mk<Field>(s->cfields[3], noOffset()));
  EXPECT_TRUE(isa<CastE>(constFold(false, idiom)));
}

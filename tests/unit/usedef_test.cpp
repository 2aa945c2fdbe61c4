// Variable sets and the use/def computations.

#include <algorithm>
#include <string>
#include <vector>

#include "ir_fixture.h"
#include "errormsg.h"
#include "passes/usedef.h"

namespace ZopTest {
namespace {

using Usedef::VarSet;

// Sorts by name because elements() returns the variables in vid order. A set whose vids give x
// before a still reads as {"a", "x"}, so the expected lists are written alphabetically.
std::vector<std::string> names(const VarSet& s) {
  std::vector<std::string> out;
  for (varinfo* v : s.elements()) out.push_back(v->vname);
  std::sort(out.begin(), out.end());
  return out;
}
using N = std::vector<std::string>;

// Gives each test the same variables, among them an array a, a union u and a struct s with one int
// field f each. Results are compared by name, so a new variable needs a name of its own.
class UseDef : public CfgTest {
 protected:
  varinfo *x, *y, *z, *i, *p, *a, *u, *s, *fn;
  compinfo *uc, *sc;

  void SetUp() override {
    CfgTest::SetUp();
    x = var_("x", intType);
    y = var_("y", intType);
    z = var_("z", intType);
    i = var_("i", intType);
    p = var_("p", intPtrType);
    a = var_("a", mk<TArray>(intType, num(4)));
    uc = mkCompInfo(false, "u", [](compinfo*) { return std::vector<fieldDesc>{{"f", intType}}; }, {});
    sc = mkCompInfo(true, "s", [](compinfo*) { return std::vector<fieldDesc>{{"f", intType}}; }, {});
    u = var_("u", mk<TComp>(uc));
    s = var_("s", mk<TComp>(sc));
    fn = var_("fn", mk<TFun>(intType, std::vector<funarg>{{"a", intType, {}}}, false), true);
  }

  const offset* at_(const exp* e) { return mk<Index>(e, noOffset()); }
  const offset* field(compinfo* c) { return mk<Field>(c->cfields[0], noOffset()); }
  const instr* asg(const lval* l, const exp* e) { return mk<Assign>(l, e, at(1)); }
};

// add, remove and the set operations return a new set and leave the receiver as it was: e is still
// empty after one and two have been built from it.
TEST_F(UseDef, VarSetIsPersistentAndOrderedByVid) {
  VarSet e;
  VarSet one = e.add(x);
  VarSet two = one.add(y).add(x);
  EXPECT_TRUE(e.empty());
  EXPECT_EQ(one.size(), 1u);
  EXPECT_EQ(two.size(), 2u);
  EXPECT_TRUE(two.mem(y) && !one.mem(y));
  EXPECT_EQ(two.diff(one), VarSet().add(y));
  EXPECT_EQ(two.unite(VarSet().add(z)).size(), 3u);
  EXPECT_EQ(two.inter(VarSet().add(y).add(z)), VarSet().add(y));
  EXPECT_TRUE(one.subset(two) && !two.subset(one));
  EXPECT_EQ(two.remove(x), VarSet().add(y));

  // Many elements stay ordered and balanced; removal keeps the order.
  std::vector<varinfo*> vs;
  VarSet big;
  for (int k = 0; k < 2000; ++k) {
    vs.push_back(var_("v" + std::to_string(k), intType));
    big = big.add(vs.back());
  }
  for (int k = 0; k < 2000; k += 2) big = big.remove(vs[k]);
  std::vector<varinfo*> el = big.elements();
  ASSERT_EQ(el.size(), 1000u);
  EXPECT_TRUE(std::is_sorted(el.begin(), el.end(), [](varinfo* l, varinfo* r) { return l->vid < r->vid; }));
  EXPECT_TRUE(big.mem(vs[1]) && !big.mem(vs[0]));

  // A record with the same vid is the same element.
  varinfo* twin = copyVarinfo(x, "twin");
  // The vid is copied by hand while the pointer and the name both differ from those of x, so mem
  // can succeed here through the vid alone.
  twin->vid = x->vid;
  EXPECT_TRUE(one.mem(twin));
}

// Runs one instruction per row. Taking an address counts as a use (p = &x uses x), a write through
// a pointer uses the pointer and defines nothing, and the operand of sizeof is not visited, so y
// and z are absent there.
TEST_F(UseDef, Instructions) {
  const struct {
    const char* what;
    std::function<const instr*()> make;
    N used, defined;
  } cases[] = {
      {"x = y + a[i]", [&] { return asg(lv(x), bin(PlusA, rd(y), rd(a, at_(rd(i))))); }, {"a", "i", "y"}, {"x"}},
      {"p = &x", [&] { return asg(lv(p), addrOf(x)); }, {"x"}, {"p"}},
      {"*p = x", [&] { return asg(mk<lval>(mk<Mem>(rd(p)), noOffset()), rd(x)); }, {"p", "x"}, {}},
      {"x = sizeof(y + z)", [&] { return asg(lv(x), mk<SizeOfE>(bin(PlusA, rd(y), rd(z)))); }, {}, {"x"}},
      {"x = fn(y)",
       [&] { return mk<Call>(lv(x), rd(fn), std::vector<const exp*>{rd(y)}, at(1)); },
       {"fn", "y"},
       {"x"}},
      {"asm(: \"+r\"(x), \"=r\"(y) : \"r\"(z))",
       [&] {
         // The constraint decides the sets: the "+r" output x is read and written and lands in
         // both, while the "=r" output y lands in defined alone. The input z is a use.
         return mk<Asm>(attributes{}, std::vector<std::string>{"nop"},
                        std::vector<asmoutput>{{std::nullopt, "+r", lv(x)}, {std::nullopt, "=r", lv(y)}},
                        std::vector<asminput>{{std::nullopt, "r", rd(z)}}, std::vector<std::string>{}, at(1));
       },
       {"x", "z"},
       {"x", "y"}},
  };
  for (const auto& c : cases) {
    auto [used, defined] = Usedef::computeUseDefInstr(c.make());
    EXPECT_EQ(names(used), c.used) << c.what;
    EXPECT_EQ(names(defined), c.defined) << c.what;
  }
}

TEST_F(UseDef, HooksChangeWhatCounts) {
  // With this flag a write to part of a variable is no definition: a[i] = 0 and s.f = 0 report a
  // and s as used instead. The union u is the exception and still counts as defined, as does x,
  // which has no offset.
  Usedef::opts.defsNeedNoOffset = true;
  const struct {
    const char* what;
    const instr* i;
    N used, defined;
  } partial[] = {
      {"a[i] = 0", asg(lv(a, at_(rd(i))), num(0)), {"a", "i"}, {}},
      {"u.f = 0", asg(lv(u, field(uc)), num(0)), {}, {"u"}},
      {"s.f = 0", asg(lv(s, field(sc)), num(0)), {"s"}, {}},
      {"x = 0", asg(lv(x), num(0)), {}, {"x"}},
  };
  for (const auto& c : partial) {
    auto [used, defined] = Usedef::computeUseDefInstr(c.i);
    EXPECT_EQ(names(used), c.used) << c.what;
    EXPECT_EQ(names(defined), c.defined) << c.what;
  }
  Usedef::init();

  Usedef::opts.isCountedAddrOfDef = [this](varinfo* v) { return v == x; };
  EXPECT_EQ(names(Usedef::computeUseDefInstr(asg(lv(p), addrOf(x))).second), (N{"p", "x"}));
  Usedef::opts.skipSizeofOperands = false;
  EXPECT_EQ(names(Usedef::computeUseExp(mk<SizeOfE>(bin(PlusA, rd(y), rd(z))))), (N{"y", "z"}));
  // The filter removes y, the extra hook adds z, and the i passed in as the starting set is
  // carried through, which gives {i, z}.
  Usedef::opts.isCountedUse = [this](varinfo* v) { return v != y; };
  Usedef::opts.extraExpUses = [this](const exp*) { return VarSet().add(z); };
  EXPECT_EQ(names(Usedef::computeUseExp(rd(y), VarSet().add(i))), (N{"i", "z"}));
  // Clears the hooks set above; extraExpUses would otherwise go on adding z to the uses of the
  // call below.
  Usedef::init();
  // The hook returns extra uses, extra definitions and the arguments still to be visited. An empty
  // argument list keeps y out of the uses, while the called expression fn is counted as usual.
  Usedef::opts.callUseDefHook = [this](const exp*, const std::vector<const exp*>&) {
    return std::tuple<VarSet, VarSet, std::vector<const exp*>>(VarSet(), VarSet().add(z), {});
  };
  auto [used, defined] =
      Usedef::computeUseDefInstr(mk<Call>(nullptr, rd(fn), std::vector<const exp*>{rd(y)}, at(1)));
  EXPECT_EQ(names(used), (N{"fn"}));  // the hook dropped the argument
  EXPECT_EQ(names(defined), (N{"z"}));
}

// The third argument of this builtin names the destination, so v is defined and not used, unlike
// the x in p = &x.
TEST_F(UseDef, VaArgCalls) {
  varinfo* va = var_("__builtin_va_arg", mk<TFun>(voidType, std::nullopt, true), true);
  varinfo* ap = var_("ap", mk<TBuiltin_va_list>());
  varinfo* v = var_("v", intType);
  auto [used, defined] = Usedef::computeUseDefInstr(mk<Call>(
      nullptr, rd(va), std::vector<const exp*>{rd(ap), mk<SizeOf>(intType), addrOf(v)}, at(1)));
  EXPECT_EQ(names(used), (N{"__builtin_va_arg", "ap"}));
  EXPECT_EQ(names(defined), (N{"v"}));

  // Two malformed calls: the first has a result variable, the second passes the plain pointer p
  // where an address-of expression is required.
  for (const instr* bad :
       {static_cast<const instr*>(mk<Call>(lv(x), rd(va),
                                           std::vector<const exp*>{rd(ap), mk<SizeOf>(intType), addrOf(v)}, at(1))),
        static_cast<const instr*>(
            mk<Call>(nullptr, rd(va), std::vector<const exp*>{rd(ap), mk<SizeOf>(intType), rd(p)}, at(1)))}) {
    Errormsg::state.hadErrors = false;
    EXPECT_THROW(Usedef::computeUseDefInstr(bad), Errormsg::Error);
    EXPECT_TRUE(Errormsg::state.hadErrors);
  }
}

// The shallow form looks at the expressions the statement itself holds, here the condition x. The
// deep form also enters the nested blocks, where y = z and i = 0 add the use of z and the
// definitions of i and y.
TEST_F(UseDef, StatementKindsShallowAndDeep) {
  stmt* thenS = set(y, rd(z));
  stmt* elseS = set(i, num(0));
  const stmtkind* k = mk<If>(rd(x), blk({thenS}), blk({elseS}), at(1));
  auto [u1, d1] = Usedef::computeUseDefStmtKind(k);
  EXPECT_EQ(names(u1), (N{"x"}));
  EXPECT_TRUE(d1.empty());
  auto [u2, d2] = Usedef::computeDeepUseDefStmtKind(k);
  EXPECT_EQ(names(u2), (N{"x", "z"}));
  EXPECT_EQ(names(d2), (N{"i", "y"}));

  const stmtkind* b = mk<Block>(blk({set(y, num(1))}));
  auto [u3, d3] = Usedef::computeDeepUseDefStmtKind(b, VarSet().add(z));
  EXPECT_EQ(names(u3), (N{"z"}));
  EXPECT_EQ(names(d3), (N{"y"}));

  const stmtkind* r = mk<Return>(rd(p), at(1));
  EXPECT_EQ(names(Usedef::computeUseDefStmtKind(r).first), (N{"p"}));
  const stmtkind* sp = mk<TavSpawn>(rd(fn), std::vector<const exp*>{rd(y)}, at(1));
  EXPECT_EQ(names(Usedef::computeUseDefStmtKind(sp).first), (N{"fn", "y"}));
  const stmtkind* swk = mk<Switch>(rd(x), blk({set(y, rd(i))}), std::vector<stmt*>{}, at(1));
  EXPECT_EQ(names(Usedef::computeDeepUseDefStmtKind(swk).first), (N{"i", "x"}));
}

TEST_F(UseDef, LocalTypesNameTheirLengths) {
  varinfo* n = var_("n", intType);
  fundec* f = function("f", voidType);
  // The array length reads n, so n is a use of the declaration. The int local x adds nothing, buf
  // itself is not counted, and y comes from the starting set.
  f->slocals = {var_("buf", mk<TArray>(charType, rd(n))), x};
  EXPECT_EQ(names(Usedef::computeUseLocalTypes(f, VarSet().add(y))), (N{"n", "y"}));
}

}  // namespace
}  // namespace ZopTest

// Removal of unused declarations, and of unused gotos and labels.

#include <algorithm>
#include <string>
#include <vector>

#include "ir_fixture.h"
#include "errormsg.h"
#include "passes/rmtmps.h"
#include "trace.h"
#include "zop/state.h"
#include "driver/zoputil.h"

namespace ZopTest {
namespace {

using N = std::vector<std::string>;

// A short name for each global, to compare what is left.
std::string nameOf(const global* g) {
  // The prefix separates a declaration from a definition of the same thing, so a test can tell
  // "decl inner" from "def inner" and "extern bump" from "fun bump" when both stand in one file.
  switch (g->kind) {
    case global::GType: return "type " + cast<GType>(g)->ti->tname;
    case global::GCompDef: return "def " + cast<GCompDef>(g)->ci->cname;
    case global::GCompDecl: return "decl " + cast<GCompDecl>(g)->ci->cname;
    case global::GEnumDef: return "enum " + cast<GEnumDef>(g)->ei->ename;
    case global::GEnumDecl: return "enumdecl " + cast<GEnumDecl>(g)->ei->ename;
    case global::GVarDecl: return "extern " + cast<GVarDecl>(g)->v->vname;
    case global::GVar: return "var " + cast<GVar>(g)->v->vname;
    case global::GFun: return "fun " + cast<GFun>(g)->fd->sfunvar->vname;
    case global::GPragma: return "pragma " + cast<GPragma>(g)->attr->name;
    default: return "other";
  }
}

// The result follows the order of the globals, so comparing two lists checks that the survivors
// keep their places as well as which ones survive.
N names(const file* f) {
  N out;
  for (const global* g : f->globals) out.push_back(nameOf(g));
  return out;
}

N localNames(const fundec* f) {
  N out;
  for (const varinfo* v : f->slocals) out.push_back(v->vname);
  return out;
}

const attrparam* astr(std::string s) { return mk<AStr>(std::move(s)); }

// The helpers only create nodes. A test must put the matching GType, GCompDef, GVar or GFun into a
// file's globals itself, or the pass has nothing to keep or remove under that name.
class Rmtmps_ : public CfgTest {
 public:
  typeinfo* typedef_(std::string name, const typ* t) {
    typeinfo* ti = mk<typeinfo>();
    ti->tname = std::move(name);
    ti->ttype = t;
    return ti;
  }
  // The callback ignores the compinfo it is handed, so a struct built here cannot have fields that
  // refer back to itself.
  compinfo* strct(std::string name, std::vector<fieldDesc> fields) {
    return mkCompInfo(true, std::move(name), [fields](compinfo*) { return fields; }, {});
  }
  varinfo* gvar(std::string name, const typ* t, storage s = NoStorage) {
    varinfo* v = var_(std::move(name), t, true);
    v->vstorage = s;
    return v;
  }
};

// A whole program: what main and the exported function use stays, the
// rest goes, and the result still compiles, links and runs.
struct program {
  file* fl = mk<file>();
  fundec* mainf;
  fundec* dead;
  // No statement mentions this local, so the pass drops it from main.
  varinfo* onlyDeclared;
  // Written once and never read. The write counts as a use, so this local stays.
  varinfo* onlyAssigned;

  // The order of the pushes below is the order in which the program is printed and compiled, so a
  // type must come before what needs it. The expected lists in the tests follow the same order.
  explicit program(Rmtmps_* t) {
    auto& g = fl->globals;
    fl->fileName = "p.c";
    varinfo* pf = printfVar();
    g.push_back(mk<GVarDecl>(pf, at(1)));

    // Used only by the dead function.
    typeinfo* deadT = mk<typeinfo>();
    // The start of a chain that must fall together: deadT is named only by the local dv, dv
    // belongs only to dead, and nothing calls dead.
    deadT->tname = "deadT";
    deadT->ttype = intType;
    g.push_back(mk<GType>(deadT, at(2)));
    compinfo* deadS = mkCompInfo(true, "deadS", [](compinfo*) { return std::vector<fieldDesc>{{"a", intType}}; }, {});
    g.push_back(mk<GCompDef>(deadS, at(3)));

    // struct outer { struct inner *p; myint n; }; kept through a global.
    compinfo* inner = mkCompInfo(true, "inner", [](compinfo*) { return std::vector<fieldDesc>{{"v", intType}}; }, {});
    typeinfo* myint = mk<typeinfo>();
    myint->tname = "myint";
    myint->ttype = intType;
    compinfo* outer = mkCompInfo(
        true, "outer",
        [&](compinfo*) {
          // Field 0 reaches inner through a pointer and field 1 reaches the typedef myint, so
          // keeping outer has to keep both. Main writes and reads field 1 through cfields[1], so
          // changing the order of the fields changes what it prints.
          return std::vector<fieldDesc>{{"p", mk<TPtr>(mk<TComp>(inner))}, {"n", mk<TNamed>(myint)}};
        },
        {});
    // outer only points to inner, so this forward declaration is enough until the definition
    // below. Both the declaration and the definition are expected to survive.
    g.push_back(mk<GCompDecl>(inner, at(4)));
    g.push_back(mk<GType>(myint, at(5)));
    g.push_back(mk<GCompDef>(outer, at(6)));
    g.push_back(mk<GCompDef>(inner, at(7)));

    // enum color { RED, GREEN = RED + 2 }; used only through GREEN.
    enuminfo* color = mk<enuminfo>();
    color->ename = "color";
    // Main mentions GREEN alone, through a constant that carries the enum, and that is enough to
    // keep the definition.
    color->eitems = {{"RED", num(0), at(8)}, {"GREEN", num(2), at(8)}};
    g.push_back(mk<GEnumDef>(color, at(8)));

    // With no static storage holder is a root, and through its type it holds up outer, then inner
    // and myint.
    varinfo* holder = t->gvar("holder", mk<TComp>(outer));
    g.push_back(mk<GVar>(holder, holder->vinit, at(9)));
    varinfo* unusedStatic = t->gvar("unusedStatic", intType, Static);
    g.push_back(mk<GVar>(unusedStatic, unusedStatic->vinit, at(10)));
    varinfo* keptByAttr = t->gvar("keptByAttr", intType, Static);
    keptByAttr->vattr = {mk<attribute>("used")};
    g.push_back(mk<GVar>(keptByAttr, keptByAttr->vinit, at(11)));
    varinfo* keptByPragma = t->gvar("keptByPragma", intType, Static);
    g.push_back(mk<GVar>(keptByPragma, keptByPragma->vinit, at(12)));
    g.push_back(mk<GPragma>(mk<attribute>("zopnoremove", std::vector<const attrparam*>{astr("keptByPragma")}), at(13)));
    varinfo* counter = t->gvar("counter", intType, Static);
    // The starting value reaches the output: bump adds 1 to this 5 and returns 6.
    counter->vinit->init = mk<SingleInit>(num(5));
    g.push_back(mk<GVar>(counter, counter->vinit, at(14)));

    // A prototype of a function nobody calls is no root, even though the function is not static.
    varinfo* uncalled = t->gvar("uncalled", mk<TFun>(intType, std::vector<funarg>{}, false));
    g.push_back(mk<GVarDecl>(uncalled, at(15)));

    dead = function("dead", voidType);
    dead->sfunvar->vstorage = Static;
    varinfo* dv = var_("dv", mk<TNamed>(deadT));
    varinfo* ds = var_("ds", mk<TComp>(deadS));
    dead->slocals = {dv, ds};
    // These uses of dv, ds and the field must not keep deadT or deadS alive, because the body
    // holding them is never reached from a root.
    dead->sbody = blk({set(dv, rd(ds, mk<Field>(deadS->cfields[0], noOffset())))});
    g.push_back(mk<GFun>(dead, at(16)));

    // static int bump(void); ... static int bump(void) { return counter += 1; }
    // called by main only, through the prototype that comes first.
    fundec* bump = function("bump", intType);
    bump->sfunvar->vstorage = Static;
    // The prototype and the definition share one varinfo, so the single call in main keeps both of
    // them.
    g.push_back(mk<GVarDecl>(bump->sfunvar, at(16)));
    // A struct whose only use is a sizeof in main.
    compinfo* sized = mkCompInfo(
        true, "sized", [](compinfo*) { return std::vector<fieldDesc>{{"a", intType}, {"b", intType}}; }, {});
    g.push_back(mk<GCompDef>(sized, at(16)));
    bump->sbody = blk({set(counter, bin(PlusA, rd(counter), num(1))), ret(rd(counter))});
    g.push_back(mk<GFun>(bump, at(17)));

    mainf = function("main", intType);
    onlyDeclared = var_("onlyDeclared", intType);
    onlyAssigned = var_("onlyAssigned", intType);
    varinfo* r = var_("r", intType);
    mainf->slocals = {onlyDeclared, onlyAssigned, r};
    const exp* green = mk<Const>(mk<CEnum>(num(2), "GREEN", color));
    // The values run like this: holder.n becomes GREEN, which is 2; r becomes 6 from bump; adding
    // sizeof of two four-byte ints makes it 14; printf writes "14 2". The final return of 0 is the
    // status the tests expect.
    mainf->sbody = blk({
        set(onlyAssigned, num(1)),
        assign(lv(holder, mk<Field>(outer->cfields[1], noOffset())), green),
        call(lv(r), rd(bump->sfunvar), {}),
        set(r, bin(PlusA, rd(r), mk<SizeOf>(mk<TComp>(sized)), uintType)),
        call(nullptr, rd(pf), {str("%d %d\n"), rd(r), rd(holder, mk<Field>(outer->cfields[1], noOffset()))}),
        ret(num(0)),
    });
    g.push_back(mk<GFun>(mainf, at(18)));
  }
};

// The program is compiled and run before the pass as well, so a mistake in building it stops the
// test here and is not taken for damage done by the removal.
TEST_F(Rmtmps_, KeepsWhatRootsNeedAndTheResultStillRuns) {
  program p(this);
  runResult before = compileAndRun(printed(p.fl));
  ASSERT_EQ(before.status, 0) << before.output << printed(p.fl);

  // The pass edits the file in place, which is why the same p.fl and p.mainf are inspected
  // afterwards.
  Rmtmps::removeUnusedTemps(p.fl);
  EXPECT_EQ(names(p.fl), (N{"extern printf", "decl inner", "type myint", "def outer", "def inner", "enum color",
                            "var holder", "var keptByAttr", "var keptByPragma", "pragma zopnoremove",
                            "var counter", "extern bump", "def sized", "fun bump", "fun main"}));
  EXPECT_EQ(localNames(p.mainf), (N{"onlyAssigned", "r"}));

  std::string text = printed(p.fl);
  runResult after = compileAndRun(text);
  EXPECT_EQ(after.status, 0) << after.output << text;
  EXPECT_EQ(after.output, before.output);
  // Comparing with the earlier run would also succeed if both outputs were wrong in the same way,
  // so the text itself is pinned down.
  EXPECT_EQ(after.output, "14 2\n");
}

TEST_F(Rmtmps_, SwitchedOffLeavesTheFileAlone) {
  for (int way = 0; way < 2; ++way) {
    // If keepUnused from the first round outlived this call, the second round would pass without
    // testing the trace switch at all.
    initAll();
    program p(this);
    // This copies the pointers, not the nodes, so the later comparison fails if a global is
    // dropped, moved or replaced by an equal copy.
    std::vector<const global*> old = p.fl->globals;
    if (way == 0)
      Rmtmps::opts.keepUnused = true;
    else
      Trace::traceAddSys("disableTmpRemoval");
    Rmtmps::removeUnusedTemps(p.fl);
    EXPECT_EQ(p.fl->globals, old);
    EXPECT_EQ(p.mainf->slocals.size(), 3u);
  }
}

TEST_F(Rmtmps_, WhichGlobalsAreExportedRoots) {
  auto fun = [](const char* name, storage s, bool inl, attributes a = {}) {
    fundec* f = function(name, voidType);
    f->sfunvar->vstorage = s;
    f->sfunvar->vinline = inl;
    f->sfunvar->vattr = std::move(a);
    return mk<GFun>(f, at(1));
  };
  varinfo* sv = gvar("sv", intType, Static);
  varinfo* pv = gvar("pv", intType);
  varinfo* al = gvar("al", intType);
  // The alias attribute turns a mere declaration into a root; the declaration of pv, which lacks
  // it, is not one.
  al->vattr = {mk<attribute>("alias", std::vector<const attrparam*>{astr("pv")})};
  // The two flags are the expected answers with rmUnusedInlines off and on. They differ only for
  // "inl", which is inline without a storage class: extern inline is a root either way and static
  // inline is not. The constructor attribute makes even a static function a root.
  const struct {
    const global* g;
    bool plain, rmInlines;
  } cases[] = {
      {mk<GVar>(sv, sv->vinit, at(1)), false, false},
      {mk<GVar>(pv, pv->vinit, at(1)), true, true},
      {mk<GVarDecl>(pv, at(1)), false, false},
      {mk<GVarDecl>(al, at(1)), true, true},
      {fun("f", NoStorage, false), true, true},
      {fun("sf", Static, false), false, false},
      {fun("inl", NoStorage, true), true, false},
      {fun("einl", Extern, true), true, true},
      {fun("sinl", Static, true), false, false},
      {fun("ctor", Static, false, {mk<attribute>("constructor")}), true, true},
      {mk<GType>(typedef_("t", intType), at(1)), false, false},
  };
  for (const auto& c : cases) {
    // The option is global and the previous case left it on, so it must be set again before each
    // question.
    Rmtmps::opts.rmUnusedInlines = false;
    EXPECT_EQ(Rmtmps::isExportedRoot(c.g), c.plain) << nameOf(c.g);
    Rmtmps::opts.rmUnusedInlines = true;
    EXPECT_EQ(Rmtmps::isExportedRoot(c.g), c.rmInlines) << nameOf(c.g);
  }
  Rmtmps::opts.rmUnusedInlines = false;
  fundec* m = function("main", intType);
  // For a complete program the roots are narrower: main and constructors count, while the ordinary
  // external function f, a root under isExportedRoot, does not.
  EXPECT_TRUE(Rmtmps::isCompleteProgramRoot(mk<GFun>(m, at(1))));
  EXPECT_FALSE(Rmtmps::isCompleteProgramRoot(fun("f", NoStorage, false)));
  EXPECT_TRUE(Rmtmps::isCompleteProgramRoot(fun("ctor", Static, false, {mk<attribute>("constructor")})));
}

// What the elements of a nested table mention stays: an enumerator's enum,
// a variable (with the type it is declared with), the type of a sizeof, the
// type of an inner brace level; constants mention nothing.
TEST_F(Rmtmps_, NestedTablesKeepWhatTheirElementsName) {
  file* fl = mk<file>();
  enuminfo* lonely = mk<enuminfo>();
  lonely->ename = "lonely";
  lonely->eitems = {{"ONLY", num(3), at(1)}};
  typeinfo* cell = typedef_("cell", intType);
  typeinfo* measured = typedef_("measured", intType);
  typeinfo* casted = typedef_("casted", intType);
  typeinfo* negated = typedef_("negated", intType);
  // Static, so it stays only because an element of table reads it; its declared type then keeps
  // cell, giving the chain table, named, cell.
  varinfo* named = gvar("named", mk<TNamed>(cell), Static);
  // The counterpart of named: same storage, but no element mentions it, so it is the one global
  // that goes.
  varinfo* unnamed = gvar("unnamed", intType, Static);
  // The type of table uses this array directly, not the typedef made from it. That leaves the
  // inner compound initialisers as the only mention of "row".
  const typ* row = mk<TArray>(intType, num(2));
  typeinfo* rowT = typedef_("row", row);
  varinfo* table = gvar("table", mk<TArray>(row, num(2)));
  auto at_ = [](int k, const Zop::init* i) { return initpart{mk<Index>(num(k), noOffset()), i}; };
  auto single = [](const exp* e) { return mk<SingleInit>(e); };
  table->vinit->init = mk<CompoundInit>(
      table->vtype,
      std::vector<initpart>{
          at_(0, mk<CompoundInit>(mk<TNamed>(rowT),
                                  std::vector<initpart>{
                                      at_(0, single(num(1))),
                                      at_(1, single(mk<Const>(mk<CEnum>(num(3), "ONLY", lonely)))),
                                      at_(2, single(mk<CastE>(mk<TNamed>(casted), num(4)))),
                                      at_(3, single(mk<UnOp>(Neg, num(5), mk<TNamed>(negated))))})),
          at_(1, mk<CompoundInit>(mk<TNamed>(rowT),
                                  std::vector<initpart>{at_(0, single(rd(named))),
                                                        at_(1, single(mk<SizeOf>(mk<TNamed>(measured))))}))});
  // The expected list follows the positions in this vector, not the locations given to at(), which
  // is why casted and negated come before the variables.
  fl->globals = {mk<GEnumDef>(lonely, at(1)),       mk<GType>(cell, at(2)),
                 mk<GType>(measured, at(3)),        mk<GType>(rowT, at(4)),
                 mk<GType>(casted, at(8)),          mk<GType>(negated, at(9)),
                 mk<GVar>(named, named->vinit, at(5)), mk<GVar>(unnamed, unnamed->vinit, at(6)),
                 mk<GVar>(table, table->vinit, at(7))};
  Rmtmps::removeUnusedTemps(fl);
  EXPECT_EQ(names(fl), (N{"enum lonely", "type cell", "type measured", "type row", "type casted", "type negated",
                          "var named", "var table"}));
}

TEST_F(Rmtmps_, PragmaNamesKeepTypesAndFunctions) {
  file* fl = mk<file>();
  compinfo* s = strct("s", {{"a", intType}});
  typeinfo* t = typedef_("t", intType);
  typeinfo* other = typedef_("other", intType);
  fundec* f = function("f", voidType);
  f->sfunvar->vstorage = Static;
  fundec* g = function("g", voidType);
  g->sfunvar->vstorage = Static;
  fl->globals = {mk<GCompDef>(s, at(1)), mk<GType>(t, at(2)), mk<GType>(other, at(3)), mk<GFun>(f, at(4)),
                 mk<GFun>(g, at(5)),
                 mk<GPragma>(mk<attribute>("zopnoremove", std::vector<const attrparam*>{
                                                              astr(" struct\ts "), astr("f"), astr("type t"),
                                                              astr("foo bar"), mk<AInt>(3), astr("a b c")}),
                             at(6))};
  // Cleared first so that the check after the pass speaks of this run alone.
  Errormsg::state.hadErrors = false;
  Rmtmps::removeUnusedTemps(fl);
  EXPECT_EQ(names(fl), (N{"def s", "type t", "fun f", "pragma zopnoremove"}));
  EXPECT_FALSE(Errormsg::state.hadErrors);  // the malformed arguments only warn
}

TEST_F(Rmtmps_, SlicingKeepsOnlyTheNamedBodies) {
  program p(this);
  p.fl->globals.push_back(
      mk<GPragma>(mk<attribute>("zopnoremove", std::vector<const attrparam*>{astr("bump")}), at(20)));
  Rmtmps::opts.sliceGlobal = true;
  Rmtmps::removeUnusedTemps(p.fl);
  // The option is global, so it is put back before the checks, where a failure could not skip it.
  Rmtmps::opts.sliceGlobal = false;
  // main became a prototype that nothing uses, so it and what only its body
  // used (printf, the enum) are gone; bump keeps its body and its counter.
  EXPECT_EQ(names(p.fl), (N{"decl inner", "type myint", "def outer", "def inner", "var holder", "var keptByAttr",
                            "var keptByPragma", "pragma zopnoremove", "var counter", "extern bump", "fun bump",
                            "pragma zopnoremove"}));
}

// In MSVC mode the text of an inline asm may name locals that no operand
// mentions; they stay, also in a function reached through another one.
TEST_F(Rmtmps_, MsvcAsmKeepsTheLocalsItNames) {
  opts.msvcMode = true;
  // The operand and clobber lists are all empty, so the template text is the only place where a
  // local's name appears.
  auto asmStmt = [](const char* text) {
    return st(mk<Instr>(std::vector<const instr*>{mk<Asm>(attributes{}, std::vector<std::string>{text},
                                                            std::vector<asmoutput>{}, std::vector<asminput>{},
                                                            std::vector<std::string>{}, at(1))}));
  };
  // Static, and reached only through the call in root, so its locals are examined correctly only
  // if the asm rule also applies to functions found on the way.
  fundec* helper = function("helper", voidType);
  helper->sfunvar->vstorage = Static;
  helper->slocals = {var_("secret", intType), var_("unused", intType)};
  helper->sbody = blk({asmStmt("mov eax, secret")});
  fundec* root = function("root", voidType);
  root->slocals = {var_("mine", intType), var_("gone", intType)};
  root->sbody = blk({asmStmt("inc mine"), call(nullptr, rd(helper->sfunvar), {})});
  file* fl = mk<file>();
  fl->globals = {mk<GFun>(helper, at(1)), mk<GFun>(root, at(2))};
  Rmtmps::removeUnusedTemps(fl);
  EXPECT_EQ(names(fl), (N{"fun helper", "fun root"}));
  EXPECT_EQ(localNames(root), (N{"mine"}));
  EXPECT_EQ(localNames(helper), (N{"secret"}));
}

// ---------------------------------------------------------------------------
// Gotos and labels

std::vector<std::string> labelNames(const stmt* s) {
  // Anything that is neither a named label nor a default is reported as "case", so a case range
  // looks the same as a single case.
  std::vector<std::string> out;
  for (const label* l : s->slabels) {
    if (auto n = dyn_cast<Label>(l))
      out.push_back(n->name);
    else
      out.push_back(isa<Default>(l) ? "default" : "case");
  }
  return out;
}

// A label from the source beats a generated one even if it comes later, as "src" does over "g1";
// among equals the first wins. A default makes the cases beside it redundant, and two defaults
// shrink to one. Without a named label the name is empty, and without a default the cases all
// stay.
TEST_F(Rmtmps_, LabelToKeep) {
  const struct {
    std::vector<const label*> labels;
    const char* name;
    N rest;
  } cases[] = {
      {{lab("g1", false), lab("src", true)}, "src", {}},
      {{lab("g1", false), lab("g2", false)}, "g1", {}},
      {{lab("s1", true), lab("s2", true)}, "s1", {}},
      {{caseL(1), lab("L"), defaultL(), caseL(2), defaultL()}, "L", {"default"}},
      {{caseL(1), rangeL(2, 3)}, "", {"case", "case"}},
  };
  for (const auto& c : cases) {
    Rmtmps::keptLabels k = Rmtmps::labelsToKeep(c.labels);
    EXPECT_EQ(k.name, c.name);
    // The remaining labels are hung on a throwaway statement only because labelNames reads them
    // from one.
    stmt* tmp = empty();
    tmp->slabels = k.rest;
    EXPECT_EQ(labelNames(tmp), c.rest) << c.name;
  }
}

TEST_F(Rmtmps_, WithoutLabelAddressesGotosAloneKeepLabels) {
  // No label address exists in the run: the labels in use are found from
  // the statements alone, in nested blocks too.
  ASSERT_EQ(labelAddressesMade, 0u);
  varinfo* x = var_("x", intType);
  stmt* a = set(x, num(1));
  // The goto refers to the statement, not to a label name, so one named label is enough. The
  // source label A is the one kept.
  a->slabels = {lab("A"), lab("gen", false)};
  stmt* unused = set(x, num(2));
  // No goto leads here, so U goes, but the case label belongs to a switch and is not judged by
  // gotos.
  unused->slabels = {lab("U"), caseL(1)};
  // The jump goes backwards, so it is not a goto to the next statement and must survive. It sits
  // in an else branch inside a further block, so finding it takes a walk through both.
  stmt* jump = ifs(rd(x), blk({set(x, num(3))}), blk({gotoS(a)}));
  fundec* f = function("f", voidType);
  f->slocals = {x};
  f->sbody = blk({a, unused, st(mk<Block>(blk({jump})))});
  Rmtmps::removeUnusedGotosAndLabels(f);
  EXPECT_EQ(labelNames(a), (N{"A"}));
  EXPECT_EQ(labelNames(unused), (N{"case"}));
}

TEST_F(Rmtmps_, GotosToTheNextStatementAndUnusedLabelsGo) {
  varinfo* x = var_("x", intType);
  varinfo* p = var_("p", voidPtrType);
  // if (x) goto A; A: x = 1;
  stmt* a = set(x, num(1));
  // The goto to this statement disappears, yet A must stay because the statement e takes its
  // address.
  a->slabels = {lab("A")};
  stmt* if1 = ifs(rd(x), blk({gotoS(a)}));
  // if (x) goto B; else goto C; B: ...; C: ... (the else is a lone goto)
  stmt* c = set(x, num(3));
  // The goto in the else branch still needs a target, so one label stays, and the source label C
  // is preferred to the generated one.
  c->slabels = {lab("C"), lab("gen", false)};
  stmt* b = set(x, num(2));
  b->slabels = {lab("B")};
  // The statement b comes right after this if, yet the goto to it stays, as the else branch is
  // itself a lone goto.
  stmt* if2 = ifs(rd(x), blk({gotoS(b)}), blk({gotoS(c)}));
  // if (x) x = 4; else if (x) goto D; D: ...
  stmt* d = set(x, num(5));
  // The goto lies two ifs deep, but after both of them control reaches d, so it is removed. With
  // it gone neither generated label has a use, and default absorbs case 1.
  d->slabels = {lab("gen1", false), lab("gen2", false), caseL(1), defaultL()};
  stmt* if3 = ifs(rd(x), blk({set(x, num(4))}), blk({ifs(rd(x), blk({gotoS(d)}))}));
  // A label used only by its address, and one nothing uses.
  stmt* e = set(p, mk<AddrOfLabel>(newStmtCell(a)));
  stmt* unused = set(x, num(6));
  // The goto in tail below targets this statement and is kept, so U is kept too.
  unused->slabels = {lab("U")};
  // The last statement of a block keeps its lone goto.
  stmt* tail = ifs(rd(x), blk({gotoS(unused)}));
  // In the outer list unused follows this block, so the goto in tail leads to where control would
  // go anyway. But tail has no successor within its own block, and the goto is left alone.
  stmt* nested = st(mk<Block>(blk({tail})));

  fundec* f = function("f", voidType);
  f->slocals = {x, p};
  // This order decides which gotos lead to the next statement; moving an entry changes what the
  // checks below should expect.
  f->sbody = blk({if1, a, if2, b, c, if3, d, e, nested, unused});
  Rmtmps::removeUnusedGotosAndLabels(f);

  // Only the goto is taken out. The if itself stays with an empty branch, so its condition is
  // still there.
  EXPECT_TRUE(cast<If>(if1->skind)->thenBlock->bstmts.empty());
  EXPECT_EQ(labelNames(a), (N{"A"}));  // its address is still taken
  EXPECT_EQ(cast<If>(if2->skind)->thenBlock->bstmts.size(), 1u);
  EXPECT_EQ(cast<If>(if2->skind)->elseBlock->bstmts.size(), 1u);
  EXPECT_EQ(labelNames(b), (N{"B"}));
  EXPECT_EQ(labelNames(c), (N{"C"}));
  auto innerIf = cast<If>(cast<If>(if3->skind)->elseBlock->bstmts[0]->skind);
  EXPECT_TRUE(innerIf->thenBlock->bstmts.empty());
  EXPECT_EQ(labelNames(d), (N{"default"}));  // the generated labels are unused now
  EXPECT_EQ(cast<If>(tail->skind)->thenBlock->bstmts.size(), 1u);
  EXPECT_EQ(labelNames(unused), (N{"U"}));

  // A goto whose target has no named label is an internal error.
  stmt* bare = empty();
  fundec* g = function("g", voidType);
  // The empty statement in between means the goto does not lead to the next statement, so it needs
  // a label on bare, which has none.
  g->sbody = blk({gotoS(bare), empty(), bare});
  EXPECT_THROW(Rmtmps::removeUnusedGotosAndLabels(g), Errormsg::Error);
}

}  // namespace
}  // namespace ZopTest

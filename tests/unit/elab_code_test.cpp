// Elaboration of code: the order of side effects, the typing of operators,
// conditions, calls and builtins, the failures of expressions and
// statements, and long chains. The statements are elaborated inside a
// function whose variables the fixture declares itself, so that only the
// code under test is elaborated.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "elab_fixture.h"
#include "frontend/cabs2zop/code.h"

namespace ElabTest {
namespace {

using namespace Zop;

class ElabCode : public ElabFixture {
 protected:
  void SetUp() override {
    ElabFixture::SetUp();
    fn = emptyFunction("f");
    fn->sfunvar->vtype = mk<TFun>(intType, std::vector<funarg>{}, false);
    addGlobalToEnv("f", envEntry::Var(fn->sfunvar));
    cx().fn.currentFunction = fn;
    cx().fn.currentReturnType = intType;
    enterScope();
  }

  varinfo* local(const std::string& n, const typ* t) {
    return alphaConvertVarAndAddToEnv(true, makeVarinfo(false, n, nullptr, t));
  }
  varinfo* global(const std::string& n, const typ* t) {
    varinfo* v = makeGlobalVar(n, t);
    addGlobalToEnv(n, envEntry::Var(v));
    return v;
  }
  varinfo* function(const std::string& n, const typ* ret, std::vector<const typ*> params, bool va = false) {
    std::vector<funarg> args;
    for (const typ* t : params) args.push_back({"", t, {}});
    return global(n, mk<TFun>(ret, std::move(args), va));
  }
  void standardNames() {
    local("c", charType);
    local("uc", mk<TInt>(IUChar));
    local("s", mk<TInt>(IShort));
    local("i", intType);
    local("j", intType);
    local("u", uintType);
    local("l", longType);
    local("d", doubleType);
    local("p", intPtrType);
    local("q", intPtrType);
    local("arr", mk<TArray>(intType, integer(4)));
    function("g", intType, {});
    function("h", intType, {});
    function("k", intType, {intType, intType});
    function("lng", longType, {longType});
    function("sh", mk<TInt>(IShort), {});
    function("vf", intType, {intType}, true);
  }

  // The body "{ code }" elaborated, printed statement by statement.
  std::string elab(const std::string& code) {
    Cabs::file p = stripParenFile(Cabs::file{"t.c", parse("void __t(void) {" + code + "}")});
    auto fd = Cabs::cast<Cabs::FUNDEF>(p.defs.at(0));
    chunk c = doBody(fd->body);
    Zop::block* b = mkFunctionBody(std::move(c));
    // Temporaries are numbered per function; the tests name them "tmp".
    return std::regex_replace(Pretty::sprint(200, d_block(b)), std::regex("tmp___[0-9]+"), "tmp");
  }

  // The messages while elaborating code, each from its kind on.
  std::string messages(const std::string& code) {
    std::string out = stderrOf([&] { elab(code); });
    std::string res;
    std::size_t pos = 0;
    while (true) {
      std::size_t best = std::string::npos;
      for (const char* k : {"Error: ", "Bug: ", "Unimplemented: ", "Warning: "}) {
        std::size_t p = out.find(k, pos);
        if (p < best) best = p;
      }
      if (best == std::string::npos) break;
      std::size_t nl = out.find('\n', best);
      res += out.substr(best, nl - best) + "\n";
      pos = nl == std::string::npos ? out.size() : nl;
    }
    return res;
  }

  // The position of each needle in the text, in order; -1 for a missing one.
  static std::vector<long> positions(const std::string& text, const std::vector<std::string>& needles) {
    std::vector<long> r;
    for (const std::string& n : needles) {
      auto p = text.find(n);
      r.push_back(p == std::string::npos ? -1 : static_cast<long>(p));
    }
    return r;
  }

  static bool inOrder(const std::string& text, const std::vector<std::string>& needles) {
    std::vector<long> p = positions(text, needles);
    for (std::size_t i = 0; i < p.size(); ++i)
      if (p[i] < 0 || (i > 0 && p[i] < p[i - 1])) return false;
    return true;
  }

  fundec* fn = nullptr;
};

// --- Order of side effects ---------------------------------------------------

TEST_F(ElabCode, ArgumentsRunLastToFirstAndConstantsGetNoTemporary) {
  standardNames();
  std::string plain = elab("i = k(g(), h());");
  EXPECT_TRUE(inOrder(plain, {"h()", "g()", "k("})) << plain;
  EXPECT_EQ(plain.find("tmp___2"), std::string::npos) << plain;

  Util::ScopedValue rl(Cabs2zop::elabOpts.forceRLArgEval, true);
  std::string forced = elab("i = k(g() + 1, 2);");
  // The non-constant argument goes through a temporary of its own; the
  // constant one does not.
  EXPECT_TRUE(inOrder(forced, {"g()", "k("})) << forced;
  EXPECT_NE(forced.find(", 2)"), std::string::npos) << forced;
  EXPECT_EQ(elab("i = k(1, 2);").find("tmp"), std::string::npos);
}

TEST_F(ElabCode, ResultsGoStraightIntoTheirDestination) {
  standardNames();
  // The call writes into i directly, also when the types differ.
  std::string direct = elab("i = sh();");
  EXPECT_NE(direct.find("i = (int )sh();"), std::string::npos) << direct;
  EXPECT_EQ(direct.find("tmp"), std::string::npos) << direct;
  // Used as an operand, the result needs a temporary of the call's type.
  std::string operand = elab("i = sh() + 1;");
  EXPECT_NE(operand.find("tmp = sh();"), std::string::npos) << operand;
}

TEST_F(ElabCode, AssignmentsAndIncrementsOrderTheirTemporaries) {
  standardNames();
  struct Case {
    const char* code;
    std::vector<std::string> inOrder;
  } cases[] = {
      {"i = j = c;", {"j = (int )c;", "i = j;"}},
      {"j = (arr[i] = c);", {"tmp = (int )c;", "arr[i] = tmp;", "j = tmp;"}},
      {"j = i++;", {"tmp = i;", "i ++;", "j = tmp;"}},
      {"j = ++i;", {"i ++;", "j = i;"}},
      {"i++;", {"i ++;"}},
      {"c += 1;", {"c = (char )((int )c + 1);"}},
      {"p++;", {"p ++;"}},
  };
  for (const Case& c : cases) {
    std::string out = elab(c.code);
    EXPECT_TRUE(inOrder(out, c.inOrder)) << c.code << "\n" << out;
  }
}

TEST_F(ElabCode, ConstantConditionsDropOnlyWhatHasNoLabel) {
  standardNames();
  struct Case {
    const char* code;
    bool hasG;
  } cases[] = {
      {"if (0 && g()) i = 1;", false}, {"if (1 && g()) i = 1;", true}, {"if (0 || g()) i = 1;", true},
      {"if (2 || g()) i = 1;", false}, {"i = 0 && g();", false},        {"i = \"s\" && g();", true},
      {"i = 0.0 && g();", false},
  };
  for (const Case& c : cases) {
    std::string out = elab(c.code);
    EXPECT_EQ(out.find("g()") != std::string::npos, c.hasG) << c.code << "\n" << out;
  }
}

TEST_F(ElabCode, AnEnumeratorKeptAsSuchIsNeitherTrueNorFalse) {
  // Under --noLowerConstants an enumerator stays a CEnum constant: its
  // truth is unknown, so it must not select or drop anything.
  standardNames();
  enuminfo* ei = mk<enuminfo>();
  ei->ename = "E";
  addLocalToEnv("E0", envEntry::Enum(integer(0), mk<TEnum>(ei), "E0"));
  addLocalToEnv("E1", envEntry::Enum(integer(1), mk<TEnum>(ei), "E1"));
  Util::ScopedValue keep(Zop::opts.lowerConstants, false);
  EXPECT_NE(elab("i = E1 && g();").find("g()"), std::string::npos);
  EXPECT_NE(elab("i = !E0;").find("E0"), std::string::npos);
  EXPECT_NE(elab("if (E1 || g()) i = 1;").find("g()"), std::string::npos);
}

TEST_F(ElabCode, SharedContinuationsAreCopiedOrLabelled) {
  standardNames();
  std::string small = elab("if (i && j) g(); else h();");
  EXPECT_EQ(small.find("_L"), std::string::npos) << small;
  {
    Util::ScopedValue keep(Cabs2zop::elabOpts.allowDuplication, false);
    std::string labelled = elab("if (i && j) g(); else h();");
    EXPECT_TRUE(inOrder(labelled, {"goto _L", "_L:", "h()"})) << labelled;
  }
  {
    Util::ScopedValue keep(Zop::opts.useLogicalOperators, true);
    EXPECT_NE(elab("if (i && j) g();").find("i && j"), std::string::npos);
  }
}

// --- Builtins ----------------------------------------------------------------

TEST_F(ElabCode, BuiltinsThatDropTheirSideEffects) {
  standardNames();
  function("__builtin_constant_p", intType, {}, true);
  function("__builtin_object_size", uintType, {voidPtrType, intType});
  struct Case {
    const char* code;
    const char* want;
    bool keepsIncrement;
  } cases[] = {
      {"i = __builtin_constant_p(3);", "i = 1;", false},
      {"i = __builtin_constant_p(j++);", "i = 0;", false},
      {"i = __builtin_object_size(p++, 0);", "i = -1;", false},
      {"i = __builtin_object_size(p++, 2);", "i = 0;", false},
      {"i = __builtin_object_size(p, 0);", "__builtin_object_size(", false},
  };
  for (const Case& c : cases) {
    std::string out = elab(c.code);
    EXPECT_NE(out.find(c.want), std::string::npos) << c.code << "\n" << out;
    EXPECT_EQ(out.find("++") != std::string::npos, c.keepsIncrement) << c.code << "\n" << out;
  }
}

TEST_F(ElabCode, EachBadExpressionGivesOneLocatedErrorAndAPlaceholder) {
  standardNames();
  const char* cases[][2] = {
      {"i = nosuch + 1;", "Error: Cannot resolve variable nosuch."},
      {"i = ~d;", "Error: Unary ~ on a non-integral type"},
      {"i = d % 2;", "Error: % operator on a non-integer type"},
      {"i = i(3);", "Error: Unexpected type of the called function i: int"},
      {"i = *i;", "Error: Expecting a pointer type in *. Got TInt(int, )"},
      {"i = i[2];", "Error: Expecting a pointer type in index:"},
      {"p = &3;", "Error: Unexpected operand for addrof"},
      {"i = i.m;", "Error: expecting a struct with field m"},
      {"i = i->m;", "Error: expecting a pointer to a struct"},
      {"++3;", "Error: Unexpected operand for prefix -- or ++"},
      {"g()++;", "Error: Unexpected operand for suffix ++ or --"},
      {"g() = 1;", "Error: Invalid left operand for ASSIGN"},
      {"g() += 1;", "Error: Unexpected left operand for assignment with arith"},
      {"i = ({ int t; });", "Error: Cannot find COMPUTATION in GNU.body"},
  };
  for (auto& c : cases) {
    Errormsg::state.hadErrors = false;
    std::string body;
    std::string m = stderrOf([&] { body = elab(std::string(c[0]) + " j = 1;"); });
    EXPECT_NE(m.find(c[1]), std::string::npos) << c[0] << "\n" << m;
    EXPECT_NE(m.find("t.c:1: Error:"), std::string::npos) << c[0] << "\n" << m;
    EXPECT_EQ(positions(m, {"Error:"}).size(), 1u);
    EXPECT_NE(body.find("booo_exp("), std::string::npos) << c[0] << "\n" << body;
    EXPECT_NE(body.find("j = 1;"), std::string::npos) << c[0] << "\n" << body;
    EXPECT_TRUE(Errormsg::state.hadErrors) << c[0];
  }
}

TEST_F(ElabCode, EachBadStatementIsReplacedAndTheRestElaborated) {
  standardNames();
  const char* cases[][2] = {
      {"switch (d) { case 1: ; }", "Error: Switch on a non-integer expression."},
      {"break;", "Error: break outside of a loop or switch"},
      {"continue;", "Error: continue not in a loop"},
      {"if (arr == arr) ; while (1) { switch (i) { case g(): ; } }", "Error: Case statement with a non-constant"},
      {"__asm__(\"\" : \"=r\"(i + 1));", "Error: Expected lval for ASM outputs"},
  };
  for (auto& c : cases) {
    std::string body;
    std::string m = stderrOf([&] { body = elab(std::string(c[0]) + " j = 2;"); });
    EXPECT_NE(m.find(c[1]), std::string::npos) << c[0] << "\n" << m;
    EXPECT_NE(body.find("booo_statement:"), std::string::npos) << c[0] << "\n" << body;
    EXPECT_NE(body.find("j = 2;"), std::string::npos) << c[0] << "\n" << body;
  }
}

// --- Chains ------------------------------------------------------------------

// Long chains are elaborated without recursion along them: these would
// overflow the stack otherwise.
TEST_F(ElabCode, LongChainsOfOperatorsConditionsAndArguments) {
  standardNames();
  auto repeat = [](const std::string& first, const std::string& sep, const std::string& item, int n) {
    std::string s = first;
    s.reserve(first.size() + (sep.size() + item.size()) * static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) s += sep + item;
    return s;
  };
  struct Case {
    std::string code;
  } cases[] = {
      {"i = " + repeat("i", "+", "i", 200000) + ";"},
      // Each && nests the rest in a then-branch: as deep as the limit allows.
      {"i = " + repeat("i", "&&", "j", Zop::maxExpDepth - 100) + ";"},
      {"if (" + repeat("i", "&&", "j", Zop::maxExpDepth - 100) + ") i = 2;"},
      {"if (" + repeat("i", "||", "g()", 100000) + ") i = 2;"},
      {"i = " + repeat("i", "||", "j", 100000) + ";"},
      {"i = (" + repeat("i", ",", "j", 100000) + ");"},
      {"i = vf(" + repeat("i", ",", "j", 100000) + ");"},
  };
  for (const Case& c : cases) {
    Errormsg::state.hadErrors = false;
    Cabs::file p = stripParenFile(Cabs::file{"t.c", parse("void __t(void) {" + c.code + "}")});
    chunk ch = doBody(Cabs::cast<Cabs::FUNDEF>(p.defs.at(0))->body);
    EXPECT_FALSE(Errormsg::state.hadErrors) << c.code.substr(0, 40);
    EXPECT_FALSE(ch.stmts.empty());
  }
}

TEST_F(ElabCode, RealNestingPastTheLimitIsALocatedError) {
  standardNames();
  std::string deep = "i = ";
  for (int k = 0; k <= Zop::maxExpDepth; ++k) deep += "-(";
  deep += "i";
  for (int k = 0; k <= Zop::maxExpDepth; ++k) deep += ")";
  deep += "; j = 3;";
  std::string body;
  std::string m = stderrOf([&] { body = elab(deep); });
  EXPECT_NE(m.find("Error: Expression nested more than 3000 levels deep"), std::string::npos) << m.substr(0, 200);
  EXPECT_NE(body.find("j = 3;"), std::string::npos);
  // A chain of && nests statements, one level for each operator.
  for (std::string cond : {"i", "!(i"}) {
    for (int k = 0; k <= Zop::maxExpDepth; ++k) cond += " && j";
    if (cond[0] == '!') cond += ")";
    m = stderrOf([&] { body = elab("if (" + cond + ") i = 2; j = 3;"); });
    EXPECT_NE(m.find("t.c:1: Error: Expression nested more than 3000 levels deep"), std::string::npos)
        << cond.substr(0, 20) << "\n" << m.substr(0, 200);
    EXPECT_NE(body.find("j = 3;"), std::string::npos);
  }
}

// One C level can make several levels of values (an index is an
// expression, an lvalue and an offset): under the C limit, the values made
// can still pass it, wherever they end up.
TEST_F(ElabCode, ValuesNestedPastTheLimitAreALocatedError) {
  standardNames();
  const int n = Zop::maxExpDepth / 2;  // C levels, well under the limit
  std::string index;
  for (int k = 0; k < n; ++k) index += "arr[";
  index += "0";
  for (int k = 0; k < n; ++k) index += "]";
  const std::string cases[] = {
      "i = " + index + ";",                   // the value
      index + " = 1;",                        // an assigned lvalue
      "if (" + index + ") i = 1;",            // a condition
      "i = ({ int t = " + index + "; t; });", // code inside a statement expression
      "i = k(1, " + index + ");",             // an argument
  };
  for (const std::string& c : cases) {
    Errormsg::state.hadErrors = false;
    std::string body;
    std::string m = stderrOf([&] { body = elab(c + " j = 3;"); });
    EXPECT_NE(m.find("t.c:1: Error: Expression nested more than 3000 levels deep"), std::string::npos)
        << c.substr(0, 30) << "\n" << m.substr(0, 200);
    EXPECT_TRUE(Errormsg::state.hadErrors) << c.substr(0, 30);
    EXPECT_NE(body.find("j = 3;"), std::string::npos) << c.substr(0, 30);
  }
  // The same shape, shallow enough, is elaborated.
  Errormsg::state.hadErrors = false;
  std::string m = stderrOf([&] { elab("i = arr[arr[arr[0]]]; j = 3;"); });
  EXPECT_EQ(m, "");
  EXPECT_FALSE(Errormsg::state.hadErrors);
}

// --- Function definitions ----------------------------------------------------

class ElabFunctions : public ElabFixture {};

// A definition whose elaboration fails without a message still fails the
// run: it becomes the "error in function" text, the had-errors flag is set,
// and the next definition is elaborated as usual.
TEST_F(ElabFunctions, ASilentFailureOfADefinitionStillFailsTheRun) {
  auto defs = parse("int f(int);\nint f(int a) { return a; }\nint g(void) { return 1; }\n");
  Errormsg::state.hadErrors = false;
  std::string err = stderrOf([&] {
    doDecl(true, defs.at(0));
    {
      // Combining the definition with its prototype fails and says nothing.
      Util::ScopedValue silent(cx().argTypeHook,
                               [](const Context::paramRenaming&, const Zop::typ*) -> const Zop::typ* {
                                 throw Errormsg::NotFound();
                               });
      doDecl(true, defs.at(1));
    }
    doDecl(true, defs.at(2));
  });
  EXPECT_EQ(err.find("Error:"), std::string::npos) << err;
  EXPECT_TRUE(Errormsg::state.hadErrors);
  Zop::file f;
  f.fileName = "t.c";
  f.globals = popGlobals();
  std::string out = printFile(&f);
  EXPECT_NE(out.find("error in function f"), std::string::npos) << out;
  EXPECT_NE(out.find("int g(void)"), std::string::npos) << out;
}

}  // namespace
}  // namespace ElabTest

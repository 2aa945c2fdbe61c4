#pragma once
// Elaboration tests: parse a C text with the front end, elaborate its
// definitions directly (file level, or inside a function the fixture makes)
// and print the result with the ZOP printer.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "errormsg.h"
#include "frontend/cabs.h"
#include "frontend/cabs2zop/elab.h"
#include "frontend/clexer.h"
#include "frontend/cparser.h"
#include "driver/initall.h"
#include "test_output.h"
#include "zop/zop.h"

namespace ElabTest {

using namespace Cabs2zop;

class ElabFixture : public ::testing::Test, protected TestOutput::StderrCapture {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { initAll(); }

  // A fresh run: every unit's start-up state, the machine model, a new file.
  static void start() {
    initAll();
    Zop::initZOP();
    resetFile();
    startFile();
    initGlobals();
  }

  static std::vector<const Cabs::definition*> parse(const std::string& src) {
    Clexer::initFromString(src, "t.c");
    struct Finish {
      ~Finish() { Clexer::finish(); }
    } finish;
    return Cparser::interpret(Clexer::lex);
  }

  // Elaborates each definition at file level; an abort of one definition is
  // noted in `aborts` and the next one goes on, as the file conversion does.
  std::vector<const Zop::global*> elabGlobals(const std::string& src) { return elabGlobals(parse(src)); }

  std::vector<const Zop::global*> elabGlobals(const std::vector<const Cabs::definition*>& defs) {
    for (const Cabs::definition* d : defs) {
      try {
        doDecl(true, d);
      } catch (const Errormsg::Error&) {
        aborts++;
      }
    }
    return popGlobals();
  }

  // The file printed with the ZOP printer (header lines dropped).
  std::string elabFile(const std::string& src) {
    Zop::file f;
    f.fileName = "t.c";
    f.globals = elabGlobals(src);
    return printFile(&f);
  }

  // The definitions elaborated at block level inside "void name(void)",
  // which is returned as a function definition; `more` may add code at the
  // end of the body, while the body's names are still in scope.
  Zop::fundec* elabInFunction(const std::string& src, const std::string& name = "__elab_test",
                              const std::function<chunk(chunk)>& more = nullptr) {
    return elabInFunction(parse(src), name, more);
  }

  Zop::fundec* elabInFunction(const std::vector<const Cabs::definition*>& defs, const std::string& name,
                              const std::function<chunk(chunk)>& more = nullptr) {
    Zop::fundec* f = Zop::emptyFunction(name);
    FunState& fs = cx().fn;
    fs.currentFunction = f;
    fs.currentReturnType = Zop::voidType;
    enterScope();
    chunk body = emptyChunk();
    for (const Cabs::definition* d : defs) {
      try {
        body = concat(std::move(body), doDecl(false, d));
      } catch (const Errormsg::Error&) {
        aborts++;
      }
    }
    if (more) body = more(std::move(body));
    exitScope();
    f->sbody = mkFunctionBody(std::move(body));
    fs.currentFunction = Zop::dummyFunDec;
    return f;
  }

  static std::string printFile(Zop::file* f) {
    std::string s = TestOutput::written(
        [&](std::FILE* out) { Zop::dumpFile(*Zop::defaultZopPrinter, out, "t.out", f); });
    // The two header lines name the tool and its version.
    for (int i = 0; i < 2; ++i) {
      auto nl = s.find('\n');
      s = nl == std::string::npos ? std::string() : s.substr(nl + 1);
    }
    return s;
  }

  static std::string print(const Zop::global* g) {
    return Pretty::sprint(80, Zop::d_global(g));
  }

  // The message f aborts with, from its kind on ("Error: ...", "Bug: ...")
  // without the location and the line end; "no abort" when f returns.
  template <class F>
  static std::string abortOf(F&& f) {
    bool aborted = false;
    std::string out = stderrOf([&] {
      try {
        f();
      } catch (const Errormsg::Error&) {
        aborted = true;
      }
    });
    if (!aborted) return "no abort";
    return lastMessage(out);
  }

  // The last reported message of a captured stream, from its kind on.
  static std::string lastMessage(const std::string& out) {
    std::size_t best = std::string::npos;
    for (const char* k : {"Error: ", "Bug: ", "Unimplemented: ", "Warning: "}) {
      std::size_t p = out.rfind(k);
      if (p != std::string::npos && (best == std::string::npos || p > best)) best = p;
    }
    if (best == std::string::npos) return "";
    std::string m = out.substr(best);
    while (!m.empty() && m.back() == '\n') m.pop_back();
    return m;
  }

  // The first message of a kind ("Error: ...") in a captured stream, to the
  // end of its line; "" when there is none.
  static std::string firstMessage(const std::string& out, const std::string& kind = "Error: ") {
    std::size_t p = out.find(kind);
    if (p == std::string::npos) return "";
    return out.substr(p, out.find('\n', p) - p);
  }

  // The global that declares or defines `name`, printed without line
  // directives and with its blanks squeezed: "unsigned long long z ;".
  static std::string declOf(const std::vector<const Zop::global*>& gs, const std::string& name) {
    for (auto it = gs.rbegin(); it != gs.rend(); ++it) {
      const Zop::varinfo* v = nullptr;
      if (auto d = Zop::dyn_cast<Zop::GVarDecl>(*it)) v = d->v;
      if (auto d = Zop::dyn_cast<Zop::GVar>(*it)) v = d->v;
      if (v && v->vname == name) return squeeze(Pretty::sprint(1000, Zop::dn_global(*it)));
    }
    return "<no global " + name + ">";
  }

  static std::string squeeze(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '\n' || c == '\t') c = ' ';
      if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
      out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  int aborts = 0;
};

}  // namespace ElabTest

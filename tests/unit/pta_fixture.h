#pragma once
// Points-to tests on real C: a text is written to a scratch file, parsed and
// elaborated as zoply does, analysed, and its variables are found by name
// ("name" for a global or function, "fn.name" for a formal or local).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "passes/pta/ptranal.h"
#include "driver/initall.h"
#include "driver/main.h"
#include "zop/zop.h"

namespace PtaTest {

inline Zop::file* elaborate(const std::string& src) {
  initAll();
  Zop::initZOP();
  // Test processes run side by side: one scratch file per process.
  const std::string path = testing::TempDir() + "pta_input_" + std::to_string(getpid()) + ".c";
  {
    std::ofstream out(path);
    out << src;
  }
  return Main::parseOneFile(path);
}

inline Zop::varinfo* findVar(Zop::file* f, const std::string& spec) {
  const auto dot = spec.find('.');
  const std::string fn = dot == std::string::npos ? "" : spec.substr(0, dot);
  const std::string name = dot == std::string::npos ? spec : spec.substr(dot + 1);
  for (const Zop::global* g : f->globals) {
    if (fn.empty()) {
      if (auto v = Zop::dyn_cast<Zop::GVar>(g); v && v->v->vname == name) return v->v;
      if (auto v = Zop::dyn_cast<Zop::GVarDecl>(g); v && v->v->vname == name) return v->v;
      if (auto d = Zop::dyn_cast<Zop::GFun>(g); d && d->fd->sfunvar->vname == name) return d->fd->sfunvar;
    } else if (auto d = Zop::dyn_cast<Zop::GFun>(g); d && d->fd->sfunvar->vname == fn) {
      for (Zop::varinfo* v : d->fd->sformals)
        if (v->vname == name) return v;
      for (Zop::varinfo* v : d->fd->slocals)
        if (v->vname == name) return v;
    }
  }
  ADD_FAILURE() << "no variable " << spec;
  return nullptr;
}

inline const Zop::lval* lvalOf(Zop::varinfo* v) {
  return Zop::mk<Zop::lval>(Zop::mk<Zop::Var>(v), Zop::noOffset());
}
inline const Zop::exp* expOf(Zop::varinfo* v) { return Zop::mk<Zop::Lval>(lvalOf(v)); }

// Names sorted and joined by ",", so that expectations read as sets.
template <class T, class F>
std::string names(const std::vector<T>& xs, F name) {
  std::vector<std::string> ns;
  for (const T& x : xs) ns.push_back(name(x));
  std::sort(ns.begin(), ns.end());
  std::string out;
  for (const std::string& n : ns) out += (out.empty() ? "" : ",") + n;
  return out;
}

inline std::string varNames(const std::vector<Zop::varinfo*>& vs) {
  return names(vs, [](Zop::varinfo* v) { return v->vname; });
}
inline std::string funNames(const std::vector<Zop::fundec*>& fs) {
  return names(fs, [](Zop::fundec* f) { return f->sfunvar->vname; });
}

}  // namespace PtaTest

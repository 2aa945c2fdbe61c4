#pragma once
// Tests of the stages that prepare cps calls: an elaborated C text run
// through a list of stages (each followed by the cleaner, as the runner
// does), and the definitions of the result printed on one line.

#include <initializer_list>
#include <string>

#include "tav_fixture.h"

namespace TavTest {

class StageFixture : public TavFixture {
 protected:
  using stageFn = void (*)(Zop::file*);

  Zop::file* through(const std::string& src, std::initializer_list<stageFn> stages) {
    Zop::file* f = elab(src);
    run(f, stages);
    return f;
  }

  static void run(Zop::file* f, std::initializer_list<stageFn> stages) {
    for (stageFn s : stages) {
      s(f);
      Tav::cleanFile(f);
    }
  }

  // The definition of a function, printed on one line.
  static std::string def(Zop::file* f, const std::string& name) {
    for (const Zop::global* g : f->globals)
      if (auto d = Zop::dyn_cast<Zop::GFun>(g); d && d->fd->sfunvar->vname == name) return show(g);
    return "<no definition of " + name + ">";
  }

  // Where `what` starts in `text`, or npos with a failure naming both.
  static std::size_t at(const std::string& text, const std::string& what) {
    std::size_t p = text.find(what);
    if (p == std::string::npos) ADD_FAILURE() << "no \"" << what << "\" in: " << text;
    return p;
  }
  // Each piece occurs, in the order given.
  static void inOrder(const std::string& text, std::initializer_list<std::string> pieces) {
    std::size_t from = 0;
    for (const std::string& p : pieces) {
      std::size_t k = text.find(p, from);
      if (k == std::string::npos) {
        ADD_FAILURE() << "no \"" << p << "\" after position " << from << " in: " << text;
        return;
      }
      from = k + p.size();
    }
  }
};

}  // namespace TavTest

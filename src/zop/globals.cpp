// Iterating over globals, finding functions, the global initialiser.
#include "zop/globals.h"

#include "errormsg.h"
#include "zop/attrs.h"
#include "zop/builders.h"
#include "zop/diag.h"
#include "zop/makers.h"
#include "zop/state.h"
#include "zop/typequery.h"
#include "zop/visit.h"

namespace Zop {

namespace {
// Walks and edits a file's list of globals and builds the function that runs its global
// initialisation. That function is held in globinit, not in the list, so both walkers hand it to
// the callback last, wrapped in a GFun made for the purpose. Declarations created here go to the
// front of the list, ahead of the code that uses them. Separately, pushGlobal sorts globals into
// types and the rest, so that the type list can be put out first.
constexpr std::size_t prefetchDistance = 8;
}  // namespace

void iterGlobals(file* fl, const std::function<void(const global*)>& f) {
  // The globals as they stand now: f may add globals to the file (say with
  // findOrCreateFunc), which must not disturb the walk.
  const std::vector<const global*> globals = fl->globals;
  const std::size_t n = globals.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The globals lie far apart in the arena, each on lines of its own: the
    // one a few steps ahead is fetched while this one is handled.
    if (i + prefetchDistance < n) __builtin_prefetch(globals[i + prefetchDistance]);
    const global* g = globals[i];
    // Set before the callback runs, so that diagnostics printed from f point at this global. It is
    // not restored after the walk.
    currentLoc = get_globalLoc(g);
    f(g);
  }
  if (fl->globinit) {
    currentLoc = unknownLoc;
    f(mk<GFun>(fl->globinit, unknownLoc));
  }
}

void mapGlobals(file* fl, const std::function<const global*(const global*)>& f) {
  const std::vector<const global*> globals = fl->globals;
  std::vector<const global*> out;
  out.reserve(globals.size());
  for (const global* g : globals) out.push_back(f(g));
  // The results replace the whole list, so a global that f adds to the file during the walk does
  // not survive.
  fl->globals = std::move(out);
  if (fl->globinit) {
    const global* r = f(mk<GFun>(fl->globinit, unknownLoc));
    // globinit stores a fundec, so f may swap the function for another one but not for a different
    // sort of global.
    auto gf = dyn_cast<GFun>(r);
    if (!gf) Errormsg::s(Errormsg::bug("mapGlobals: globinit is not a function"));
    fl->globinit = gf->fd;
  }
}

// Returns the function called name, adding a declaration when none of the declarations and
// function definitions has that name. A match that is not a function is an error and the call does
// not return normally.
varinfo* findOrCreateFunc(file* fl, const std::string& name, const typ* t) {
  for (const global* g : fl->globals) {
    varinfo* v = nullptr;
    if (auto d = dyn_cast<GVarDecl>(g))
      v = d->v;
    else if (auto fn = dyn_cast<GFun>(g))
      v = fn->fd->sfunvar;
    if (!v || v->vname != name) continue;
    if (isFunctionType(v->vtype)) return v;
    Errormsg::s(error(
        "findOrCreateFunc: can't create %s because another global exists with that name.", name));
  }
  // The type is unrolled in depth because the declaration goes before everything else, including
  // the typedefs that t may name.
  varinfo* v = makeVarinfo(true, name, nullptr, unrollTypeDeep(t));
  fl->globals.insert(fl->globals.begin(), mk<GVarDecl>(v, unknownLoc));
  return v;
}

namespace {

// The file name without directories and without its last extension:
// dir/sub.d/my-file.c gives my-file, a.b.c gives a.b.
std::string baseName(std::string_view fn) {
  std::size_t start = 0;
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = fn.size(); i-- > 0;) {
    char c = fn[i];
    if (c == '/' || c == '\\') {
      // Stopping at the separator keeps a dot in a directory name from being taken for the
      // extension.
      start = i + 1;
      break;
    }
    // The scan runs from the end, so the first dot met is the last one in the name; earlier dots
    // are ignored.
    if (c == '.' && dot == std::string_view::npos) dot = i;
  }
  std::size_t end = dot == std::string_view::npos ? fn.size() : dot;
  return std::string(fn.substr(start, end - start));
}

}  // namespace

fundec* getGlobInit(file* fl, std::string_view mainName) {
  if (fl->globinit) return fl->globinit;
  fundec* gi = emptyFunction(makeValidSymbolName("__globinit_" + baseName(fl->fileName)));
  // Recorded before the search for mainName, so later calls return this function at once, even if
  // mainName was not found.
  fl->globinit = gi;
  // The loop runs over a copy because it inserts into the front of the file's own list.
  const std::vector<const global*> before = fl->globals;
  bool inserted = false;
  for (const global* g : before) {
    auto gf = dyn_cast<GFun>(g);
    if (!gf || gf->fd->sfunvar->vname != mainName) continue;
    // The declaration goes to the front so that it precedes the body that now calls the function.
    fl->globals.insert(fl->globals.begin(), mk<GVarDecl>(gi->sfunvar, gf->loc));
    block* body = gf->fd->sbody;
    std::vector<stmt*> stmts;
    stmts.reserve(body->bstmts.size() + 1);
    // The call becomes the first statement, so the initialiser runs before anything mainName
    // itself does.
    stmts.push_back(mkStmtOneInstr(mk<Call>(nullptr, mk<Lval>(var(gi->sfunvar)),
                                            std::vector<const exp*>{}, unknownLoc)));
    stmts.insert(stmts.end(), body->bstmts.begin(), body->bstmts.end());
    body->bstmts = compactStmts(stmts);
    if (Errormsg::opts.verboseFlag) Errormsg::log("Inserted the globinit\n");
    // Set only once the call is in place; otherwise it is left as it was and the warning below is
    // given.
    fl->globinitdone = true;
    inserted = true;
  }
  if (!inserted)
    Errormsg::warn("Cannot find %s to add global initializer %s", mainName, gi->sfunvar->vname);
  return gi;
}

namespace {

// Collects the variables used inside typedefs and composite definitions.
class getVarsInGlobalClass : public nopZopVisitor {
 public:
  explicit getVarsInGlobalClass(std::vector<varinfo*>& found) : found_(found) {}
  visitAction<varinfo*> vvrbl(varinfo* v) override {
    found_.push_back(v);
    // The variable itself is enough; its own parts are not searched for more. Nothing here removes
    // duplicates.
    return SkipChildren;
  }
  visitAction<globalList> vglob(const global* g) override {
    if (g->kind == global::GType || g->kind == global::GCompDef) return DoChildren;
    return SkipChildren;
  }

 private:
  std::vector<varinfo*>& found_;
};

}  // namespace

std::vector<varinfo*> getVarsInGlobal(const global* g) {
  std::vector<varinfo*> found;
  getVarsInGlobalClass vis(found);
  (void)visitZopGlobal(vis, g);
  // Gathered in visiting order; the result lists the last met first.
  return std::vector<varinfo*>(found.rbegin(), found.rend());
}

void pushGlobal(const global* g, std::vector<const global*>& types,
                std::vector<const global*>& vars) {
  switch (g->kind) {
    case global::GType:
    case global::GCompDef: {
      location l = get_globalLoc(g);
      // The variables that a type mentions, say in an array length using sizeof, are declared just
      // ahead of it, at its location.
      for (varinfo* v : getVarsInGlobal(g)) types.push_back(mk<GVarDecl>(v, l));
      types.push_back(g);
      return;
    }
    case global::GCompDecl:
    case global::GEnumDef:
    case global::GEnumDecl: types.push_back(g); return;
    case global::GPragma:
      if (cast<GPragma>(g)->attr->name == "pack") {
        types.push_back(g);
        return;
      }
      break;
    default: break;
  }
  vars.push_back(g);
}

bool hasPrefix(std::string_view p, std::string_view s) { return startsWith(p, s); }

}  // namespace Zop

// Declarations: one parsed definition into globals, environment bindings
// and (at block level) code; typedefs, declarations without declarators,
// aliases and the allocation of variable-sized local arrays.

#include "frontend/cabs2zop/elab.h"
#include "frontend/cabshelper.h"

namespace Cabs2zop {

using namespace Zop;

namespace {

// The layer directly around the name is a prototype.
bool isProto(const Cabs::decl_type* d) {
  // Trails one step behind d while the walk goes inwards to the name. For int *f(void) it ends on
  // the PROTO, so f is a function; for int (*p)(void) it ends on the PTR, so p is an object.
  const Cabs::decl_type* around = nullptr;
  for (;;) {
    switch (d->kind) {
      case Cabs::decl_type::JUSTBASE: return around && Cabs::isa<Cabs::PROTO>(around);
      case Cabs::decl_type::PARENDECL: around = d; d = Cabs::cast<Cabs::PARENDECL>(d)->inner; break;
      case Cabs::decl_type::ARRAY: around = d; d = Cabs::cast<Cabs::ARRAY>(d)->inner; break;
      case Cabs::decl_type::PTR: around = d; d = Cabs::cast<Cabs::PTR>(d)->inner; break;
      case Cabs::decl_type::PROTO: around = d; d = Cabs::cast<Cabs::PROTO>(d)->result; break;
    }
  }
}

// A Failure carries its message in text(); other exceptions have what().
std::string exceptionText(const std::exception& e) {
  if (auto f = dynamic_cast<const Errormsg::Failure*>(&e)) return f->text();
  return e.what();
}

// Runs f; any failure is logged with `logFmt`, noted as an error, and
// leaves `asmText` as a top-level asm global in place of what f made.
template <class F>
bool guarded(F&& f, const char* logFmt, const std::string& asmText) {
  // Nothing is rolled back: globals and bindings that f made before it threw stay, and the asm
  // global comes after them. The exception stops here, so the elaboration goes on with the next
  // definition.
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    // Whatever failed may not have said so: the run must still end in error.
    Errormsg::state.hadErrors = true;
    Errormsg::log(logFmt, exceptionText(e));
    cabsPushGlobal(mk<GAsm>(asmText, currentLoc));
    return false;
  }
}

// The function that allocates variable-sized arrays. Outside MSVC mode it must already be a known
// global, or NotFound is thrown; in MSVC mode a new one is made on each call, taking a size and
// returning void *.
varinfo* allocaFun() {
  if (!opts.msvcMode) {
    auto found = lookupGlobalVar("__builtin_alloca");
    if (!found) throw Errormsg::NotFound();
    return found->first;
  }
  fundec* f = emptyFunction("alloca");
  f->sfunvar->vtype = mk<TFun>(voidPtrType, std::vector<funarg>{funarg{"len", sizeofType, {}}}, false);
  return f->sfunvar;
}

// The type an initialiser gave an open array.
void completeFromInit(varinfo* vi, const typ* it) {
  // For int a[] = {1, 2, 3} the initialiser's type is int[3], which replaces the open one.
  // Unrolled types are compared by address, so when both are the same type the variable keeps its
  // typedef name.
  if (unrollType(vi->vtype) != unrollType(it)) vi->vtype = it;
}

// Turns an aliased function into a real one that calls its target: int f(int a) with alias "g"
// becomes int f(int a) { return g(a); }. The wrapper is built as parsed syntax and goes through
// doDecl like a definition from the source.
void doAliasFun(const typ* ft, const std::string& name, const std::string& target, const Cabs::single_name& sn,
                const Cabs::cabsloc& loc) {
  funParts fp = splitFunctionType(ft);
  // A wrapper has no way to pass on arguments it cannot name, so a variadic alias is refused.
  if (fp.isva) Errormsg::s(Zop::error("%a: alias unsupported with varargs.", d_loc(currentLoc)));
  std::vector<const Cabs::expression*> args;
  for (const funarg& a : argsToList(*fp.args)) args.push_back(Cabs::mk<Cabs::VARIABLE>(a.name));
  const Cabs::expression* call = Cabs::mk<Cabs::CALL>(Cabs::mk<Cabs::VARIABLE>(target), std::move(args));
  // A void function calls its target as a plain statement, since it has no value to return.
  const Cabs::statement* body = isVoidType(fp.ret) ? static_cast<const Cabs::statement*>(Cabs::mk<Cabs::COMPUTATION>(call, loc))
                                                   : Cabs::mk<Cabs::RETURN_STMT>(call, loc);
  Cabs::block blk;
  blk.stmts.push_back(body);
  doDecl(true, Cabs::mk<Cabs::FUNDEF>(sn, std::move(blk), loc, loc));
  auto found = lookupGlobalVar(name);
  if (!found) Errormsg::s(Zop::bug("error in doDecl"));
  // The function has a body of its own now, and an alias attribute would contradict it.
  found->first->vattr = dropAttribute("alias", found->first->vattr);
}

chunk doOneDeclarator(bool isGlobal, const Cabs::specifier& spec, const specResult& sr, const Cabs::init_name& in,
                      const Cabs::cabsloc& dloc, chunk acc) {
  // Only the local case adds code to acc; for globals the results go to the produced globals and
  // acc comes back unchanged.
  if (!isGlobal) return concat(std::move(acc), createLocal(sr, in));
  const Cabs::name& n = in.nm;
  // The wrapped declarator lives on the stack: only doType reads it.
  const Cabs::PARENDECL whole(sr.attrs, n.decl, n.attrs);
  Context& c = cx();
  // These counts must be taken before doType runs. Comparing them afterwards shows whether
  // elaborating the type had effects beyond drawing variable ids.
  const int vidsBefore = nextVID;
  const int compsBefore = nextCompinfoKey;
  const std::uint64_t reportsBefore = reportsMade();
  const std::size_t typeGlobalsBefore = c.producedTypeGlobals.size();
  const std::size_t globalsBefore = c.producedGlobals.size();
  const std::pair<const typ*, attributes> made = doType(AttrOfName(false), sr.bt, &whole);
  const auto& [t, nattr] = made;
  attributes aliases = filterAttributes("alias", nattr);
  if (aliases.empty()) {
    // The declared name's type is the one just made: elaborating the
    // declarator again (a prototype's every parameter) would make the same
    // with the same effects, unless it defined a tag or said something. The
    // ids the second time would draw are drawn all the same, so that the
    // names made from later ids stay as they are.
    const bool quiet = nextCompinfoKey == compsBefore && reportsMade() == reportsBefore &&
                       c.producedTypeGlobals.size() == typeGlobalsBefore && c.producedGlobals.size() == globalsBefore;
    // If the first pass moved nextVID from 100 to 103, this moves it on to 106, where a second
    // pass would have left it. It must happen before createGlobal draws the variable's own id.
    if (quiet) nextVID += nextVID - vidsBefore;
    // A null third argument makes createGlobal elaborate the declarator again from the syntax.
    createGlobal(sr, in, quiet ? &made : nullptr);
  } else if (aliases.size() == 1 && aliases[0]->params.size() == 1 && isa<AStr>(aliases[0]->params[0])) {
    if (isFunctionType(t)) {
      doAliasFun(t, n.name, cast<AStr>(aliases[0]->params[0])->s, Cabs::single_name{spec, n}, dloc);
    } else {
      Zop::warn("%a: ZOP only supports attribute((alias)) for functions.\n", d_loc(currentLoc));
      // An aliased variable is declared as an ordinary global after the warning.
      createGlobal(sr, in);
    }
  } else {
    Errormsg::s(Zop::error("Bad alias attribute at %a", d_loc(currentLoc)));
  }
  return acc;
}

void createTypedef(const specResult& sr, const Cabs::name& n) {
  // Each name has its own guard inside the one in doTypedef, so a bad declarator in a list does
  // not stop the names after it.
  guarded(
      [&] {
        auto [t, tattrs] = doType(AttrOfType(), sr.bt, Cabs::mk<Cabs::PARENDECL>(sr.attrs, n.decl, n.attrs));
        // Attributes written on the declarator are moved onto the type, since a typedef name has
        // no variable to carry them.
        t = cabsTypeAddAttributes(tattrs, t);
        // Typedefs are emitted as globals even when written inside a function, so the name must be
        // unique over the program. The environment still maps the source name, n.name, to the
        // renamed type.
        std::string newName = newAlphaName(true, "", n.name).first;
        typeinfo* ti = mk<typeinfo>();
        ti->tname = newName;
        ti->ttype = t;
        cx().globalTypedefsByName[newName] = ti;
        addLocalToEnv(kindPlusName("type", n.name), envEntry::Type(mk<TNamed>(ti)));
        cabsPushGlobal(mk<GType>(ti, currentLoc));
      },
      "Error on A.TYPEDEF (%s)\n", "booo_typedef:" + n.name);
}

}  // namespace

void doTypedef(const Cabs::specifier& spec, const std::vector<Cabs::name>& names) {
  std::string first = names.empty() ? "" : names.front().name;
  guarded(
      [&] {
        // The specifiers are elaborated once for the whole list, so in typedef struct { int x; }
        // A, *B; both names refer to the same structure.
        specResult sr = doSpecList(first, spec);
        if (sr.sto != NoStorage || sr.isinline)
          Errormsg::s(Zop::error("Storage or inline specifier not allowed in typedef"));
        for (const Cabs::name& n : names) createTypedef(sr, n);
      },
      "Error on A.TYPEDEF (%s)\n", "booo_typedef: " + (names.empty() ? std::string("<missing name>") : first));
}

void doOnlyTypedef(const Cabs::specifier& spec) {
  guarded(
      [&] {
        // Taken before doSpecList, which may itself push a declaration of the tag; declaredNow
        // searches from this index on.
        const std::size_t before = cx().producedTypeGlobals.size();
        specResult sr = doSpecList("", spec);
        // A tag seen here for the first time was declared when its type was
        // made; declaring it again would print a second declaration.
        auto declaredNow = [&](const void* info) {
          const auto& gs = cx().producedTypeGlobals;
          for (std::size_t i = before; i < gs.size(); ++i) {
            if (auto d = dyn_cast<GCompDecl>(gs[i]); d && d->ci == info) return true;
            if (auto d = dyn_cast<GEnumDecl>(gs[i]); d && d->ei == info) return true;
          }
          return false;
        };
        if (sr.sto != NoStorage || sr.isinline)
          Errormsg::s(Zop::error("Storage or inline specifier not allowed in typedef"));
        // There is no name here, so the specifiers' attributes are applied to an empty declarator
        // to get the final type.
        auto [t, nattr] = doType(AttrOfType(), sr.bt, Cabs::mk<Cabs::PARENDECL>(sr.attrs, Cabs::justBase(), Cabs::attributes{}));
        if (!nattr.empty()) Zop::warn("Ignoring identifier attribute");
        // True when a body was written: struct s { int x; }; defines the tag, while struct s; only
        // mentions it.
        bool isDef = false;
        for (const Cabs::spec_elem* se : spec)
          if (auto st = Cabs::dyn_cast<Cabs::SpecType>(se)) {
            if (auto s = Cabs::dyn_cast<Cabs::Tstruct>(st->ts)) isDef = isDef || s->fields.has_value();
            if (auto u = Cabs::dyn_cast<Cabs::Tunion>(st->ts)) isDef = isDef || u->fields.has_value();
            if (auto e = Cabs::dyn_cast<Cabs::Tenum>(st->ts)) isDef = isDef || e->items.has_value();
          }
        if (auto c = dyn_cast<TComp>(t)) {
          // With a body no declaration is pushed from here; what remains is to add the attributes
          // found on the type to the shared record of the tag. Without one, a forward declaration
          // is pushed unless this call has already made it.
          if (isDef)
            c->ci->cattr = cabsAddAttributes(c->ci->cattr, t->attrs);
          else if (!declaredNow(c->ci))
            cabsPushGlobal(mk<GCompDecl>(c->ci, currentLoc));
        } else if (auto e = dyn_cast<TEnum>(t)) {
          if (isDef)
            e->ei->eattr = cabsAddAttributes(e->ei->eattr, t->attrs);
          else if (!declaredNow(e->ei))
            cabsPushGlobal(mk<GEnumDecl>(e->ei, currentLoc));
        } else {
          // Reached by a declaration such as int; which names neither a variable nor a tag.
          Zop::warn("Ignoring un-named typedef that does not introduce a struct or enumeration type");
        }
      },
      "Error on A.ONLYTYPEDEF (%s)\n", "booo_typedef");
}

// Declares or defines one global and returns its variable. A non-null made holds the type and name
// attributes already elaborated by the caller. Failures are caught inside, and the caller then
// gets the dummy function's variable, so the result can be used without a test.
varinfo* createGlobal(const specResult& sr, const Cabs::init_name& in, const std::pair<const typ*, attributes>* made) {
  const Cabs::name& n = in.nm;
  varinfo* result = dummyFunDec->sfunvar;
  try {
    varinfo* vi = made ? makeVarInfoOfType(false, true, convLoc(n.loc), sr, n, made->first, made->second)
                       : makeVarInfoCabs(false, true, convLoc(n.loc), sr, n);
    bool hasInit = !Cabs::isa<Cabs::NO_INIT>(in.init);
    if (isFunctionType(vi->vtype)) {
      if (hasInit) Errormsg::s(Zop::error("Function declaration with initializer (%s)", vi->vname));
      // A function declared without a storage class is external in C, so the declaration is made
      // explicit.
      if (vi->vstorage == NoStorage) vi->vstorage = Extern;
    }
    bool already;
    // vi may be replaced here by the variable an earlier declaration made, so the code below must
    // use the new value; already tells that this happened.
    std::tie(vi, already) = makeGlobalVarinfo(hasInit, vi);
    Context& c = cx();
    const Zop::init* init = nullptr;
    if (hasInit) {
      initResult ir = doInitializer(vi, in.init);
      completeFromInit(vi, ir.t);
      // A global's initialiser runs nowhere, so it must not leave any code behind.
      if (isNotEmpty(ir.c)) Errormsg::s(Zop::error("global initializer"));
      init = ir.i;
    }
    // After int x = 1; a later int x; is harmless and returns the variable without pushing
    // anything, while a second initialiser is an error that names the place of the first.
    if (auto it = c.definedGlobals.find(vi->vname); it != c.definedGlobals.end()) {
      if (hasInit)
        Errormsg::s(Zop::error("Global %s was already defined at %a", vi->vname, d_loc(it->second)));
      return vi;
    }
    if (hasInit) {
      // extern int x = 1; is a definition in C, so the extern is dropped before the variable is
      // emitted.
      if (vi->vstorage == Extern) vi->vstorage = NoStorage;
      c.definedGlobals[vi->vname] = currentLoc;
      // An earlier int x; had entered the variable as tentative; the initialiser settles it.
      c.tentativeDefinitionIds.erase(vi->vid);
      if (!vi->vinit) vi->vinit = mk<initinfo>();
      vi->vinit->init = init;
      cabsPushGlobal(mk<GVar>(vi, vi->vinit, currentLoc));
      return vi;
    }
    // An object without an initialiser is noted by id, and a later definition with one takes it
    // out again.
    if (!isFunctionType(vi->vtype)) c.tentativeDefinitionIds.insert(vi->vid);
    // Repeated declarations of one global give a single GVarDecl.
    if (!already) cabsPushGlobal(mk<GVarDecl>(vi, currentLoc));
    result = vi;
  } catch (const std::exception& e) {
    // The failure ends here: the run is marked as failed, and a text global marks the place in the
    // output where the declaration would have stood.
    Errormsg::state.hadErrors = true;
    Errormsg::log("error in createGlobal(%s: %a): %s", n.name, d_loc(currentLoc), exceptionText(e));
    cabsPushGlobal(dGlobal(Pretty::dprintf("booo - error in global %s (%t)", n.name, d_thisloc()), currentLoc));
    return dummyFunDec->sfunvar;
  }
  return result;
}

// Declares one name at block level and returns the code that has to run there. Four cases are
// taken in turn: external names and prototypes, statics lifted to globals, variable-sized arrays,
// and ordinary locals.
chunk createLocal(const specResult& sr, const Cabs::init_name& in) {
  const Cabs::name& n = in.nm;
  location loc = convLoc(n.loc);
  Context& c = cx();
  bool hasInit = !Cabs::isa<Cabs::NO_INIT>(in.init);
  // A prototype or extern inside a block refers to a global object, but its name is visible only
  // in the block, hence the extra local binding. No code results.
  if (isProto(n.decl) || sr.sto == Extern) {
    varinfo* vi = createGlobal(sr, in);
    addLocalToEnv(n.name, envEntry::Var(vi));
    return emptyChunk();
  }
  if (sr.sto == Static && (opts.makeStaticGlobal || currentFunctionIsCps())) {
    // The lifted variable gets a name unique among the globals, so static int n; in two functions
    // gives two variables. The source name is bound locally to the new one.
    std::string newName = newAlphaName(true, "", n.name).first;
    Cabs::name renamed = n;
    renamed.name = newName;
    varinfo* vi = makeVarInfoCabs(false, true, loc, sr, renamed);
    c.liftedStaticLocals[vi->vname] = vi;
    // The binding comes before the initialiser is elaborated, because the initialiser may use the
    // variable itself, as in static void *p = &p;.
    addLocalToEnv(n.name, envEntry::Var(vi));
    vi->vtype = constFoldType(vi->vtype);
    const Zop::init* init = nullptr;
    if (hasInit) {
      initResult ir = doInitializer(vi, in.init);
      completeFromInit(vi, ir.t);
      if (isNotEmpty(ir.c)) Errormsg::s(Zop::error("global static initializer has side-effect"));
      // The initialiser may name the enclosing function, for instance in a table of function
      // pointers, and the variable is emitted before that function's body. A declaration pushed
      // first makes the name known.
      cabsPushGlobal(mk<GVarDecl>(c.fn.currentFunction->sfunvar, currentLoc));
      init = ir.i;
    }
    if (!vi->vinit) vi->vinit = mk<initinfo>();
    vi->vinit->init = init;
    cabsPushGlobal(mk<GVar>(vi, vi->vinit, currentLoc));
    return emptyChunk();
  }
  // An ordinary local, perhaps an array of variable length.
  std::optional<varSizeArray> vsa = opts.msvcMode ? std::nullopt : isVariableSizedArray(n.decl);
  // A static object lives as long as the program: its size cannot wait
  // for a value of the frame.
  if (vsa && sr.sto == Static) Errormsg::s(Zop::error("Static local %s has a variable length", n.name));
  Cabs::name decl = n;
  // The rewritten declarator makes the variable a pointer to the element type; the code below
  // dereferences it to measure one element.
  if (vsa) decl.decl = vsa->decl;
  varinfo* vi = alphaConvertVarAndAddToEnv(true, makeVarInfoCabs(false, false, loc, sr, decl));
  chunk se1 = emptyChunk();
  if (vsa) {
    Zop::warn("Variable-sized local variable %s", vi->vname);
    specResult lenSpec;
    lenSpec.bt = sizeofType;
    Cabs::name lenName{"__lengthof" + vi->vname, Cabs::justBase(), {}, n.loc};
    // The length is kept in a variable of its own, so assigning to n after int a[n]; does not
    // change the size of a.
    varinfo* len = alphaConvertVarAndAddToEnv(true, makeVarInfoCabs(false, false, loc, lenSpec, lenName));
    // The size in bytes, element size times saved length: int a[n] with n = 10 and a 4-byte int
    // gives 40. It is recorded under the variable's id, as the pointer's own type no longer tells
    // the array's size.
    const exp* size = mk<BinOp>(Mult, mk<SizeOfE>(mk<Lval>(mkMem(mk<Lval>(var(vi)), noOffset()))), mk<Lval>(var(len)),
                                sizeofType);
    c.fn.varSizeArrays[vi->vid] = size;
    if (hasInit) Errormsg::s(Zop::error("Variable-sized array cannot have initializer"));
    // The code that computes the length runs first, with its side effects, and then the length is
    // stored; the size used below reads that variable.
    se1 = appendInstr(std::move(vsa->c), mk<Assign>(var(len), makeCast(vsa->len, len->vtype), currentLoc));
    // Storage from alloca lives until the function returns, while the
    // array's lifetime ends where its block is left or a jump goes back
    // before it: a declaration in a loop would allocate again on every
    // turn. Each declaration keeps what it allocated and allocates anew
    // only to grow, by at least what it had, so a function holds at most
    // about four times the largest size of each array.
    lenSpec.bt = sizeofType;
    Cabs::name roomName{"__roomof" + vi->vname, Cabs::justBase(), {}, n.loc};
    varinfo* room = alphaConvertVarAndAddToEnv(true, makeVarInfoCabs(false, false, loc, lenSpec, roomName));
    // The test below reads this counter before anything in this chunk assigns it, so it must be 0
    // when the function is entered. varSizeRooms lists the counters of the function.
    c.fn.varSizeRooms.push_back(room);
    const exp* roomv = mk<Lval>(var(room));
    // The room grows to the new size plus the old room. Sizes of 40, 40, 100 and 120 bytes on
    // successive turns allocate 40, nothing, 140 and nothing. The assignment must precede the
    // call, which takes the new room as its argument.
    chunk grow = i2c(mk<Assign>(var(room), mk<BinOp>(PlusA, size, roomv, sizeofType), currentLoc));
    varinfo* alloca = allocaFun();
    if (elabOpts.doCollapseCallCast) {
      // With doCollapseCallCast the call stores straight into the array's pointer, though alloca
      // returns another pointer type. Otherwise the result goes through a temporary of alloca's
      // return type and is cast in a separate assignment.
      grow = appendInstr(std::move(grow), mk<Call>(var(vi), mk<Lval>(var(alloca)), std::vector<const exp*>{roomv}, currentLoc));
    } else {
      varinfo* t = newTempVar(Pretty::dprintf("alloca(%a)", d_exp(size)), false, splitFunctionType(alloca->vtype).ret);
      grow = appendInstr(std::move(grow), mk<Call>(var(t), mk<Lval>(var(alloca)), std::vector<const exp*>{roomv}, currentLoc));
      grow = appendInstr(std::move(grow), mk<Assign>(var(vi), makeCast(mk<Lval>(var(t)), vi->vtype), currentLoc));
    }
    // When the room suffices nothing is done, and the pointer still holds the storage of an
    // earlier turn.
    se1 = concat(std::move(se1), ifChunk(mk<BinOp>(Gt, size, roomv, intType), currentLoc, std::move(grow), skipChunk()));
  }
  if (!hasInit) return se1;
  initResult ir = doInitializer(vi, in.init);
  // An open array takes its length from the initialiser. If the initialiser's type has none but it
  // is a string for a character array, the length is counted here: char s[] = "abc" gives 3 + 1 =
  // 4, with the terminator.
  if (auto a = dyn_cast<TArray>(vi->vtype); a && !a->len) {
    if (auto ia = dyn_cast<TArray>(ir.t); ia && ia->len) {
      vi->vtype = ir.t;
    } else if (auto el = dyn_cast<TInt>(a->base); el && (el->ik == IChar || el->ik == ISChar || el->ik == IUChar)) {
      if (auto si = dyn_cast<SingleInit>(ir.i))
        if (auto k = dyn_cast<Const>(si->e))
          if (auto s = dyn_cast<CStr>(k->c))
            vi->vtype = mk<TArray>(a->base, integer(static_cast<int>(s->s.size()) + 1), a->attrs);
    }
  }
  // Lifted statics have returned above, so this is a static that stays in the function. Its
  // initialiser is attached to the variable instead of becoming assignments, which would run again
  // on every entry; for the same reason it may not need code.
  if (vi->vstorage == Static && !(opts.makeStaticGlobal || currentFunctionIsCps())) {
    if (isNotEmpty(ir.c)) Errormsg::s(Zop::error("local static initializer has side-effect"));
    if (!vi->vinit) vi->vinit = mk<initinfo>();
    vi->vinit->init = ir.i;
    return se1;
  }
  chunk assigns = assignInit(var(vi), ir.i, ir.t, emptyChunk());
  // The order is that of evaluation: the storage for the array, then the side effects of the
  // initialiser, then the assignments to the variable.
  return concat(std::move(se1), concat(std::move(ir.c), std::move(assigns)));
}

// Dispatches on the kind of definition and sets currentLoc from it, which the messages and the
// pushed globals use. At block level the returned chunk is the code of the declaration; most
// results go to the globals and the environment instead.
chunk doDecl(bool isGlobal, const Cabs::definition* d) {
  switch (d->kind) {
    case Cabs::definition::FUNDEF: {
      auto fd = Cabs::cast<Cabs::FUNDEF>(d);
      const Cabs::single_name& h = fd->head;
      // An entry under the name with __extinline added means that an extern inline definition of
      // this function was met before. A second one loses its body and is handled as a plain
      // declaration.
      if (isGlobal && Cabshelper::isExtern(h.spec) && Cabshelper::isInline(h.spec) &&
          cx().globalEnvironment.find(h.nm.name + "__extinline")) {
        currentLoc = convLoc(fd->loc);
        auto found = lookupVar(h.nm.name + "__extinline");
        // The entry belongs to the earlier definition if its variable still carries the plain
        // name. Otherwise the program itself uses the reserved name, and elaboration of this
        // definition stops.
        if (found && found->first->vname == h.nm.name) {
          Zop::warn("Duplicate extern inline definition for %s ignored", h.nm.name);
        } else {
          static const std::string msg = std::string("Trying to rename %s to\n %s__extinline, but %s__extinline") +
                                         " already exists in the env.\n  \"__extinline\" is" + " reserved for ZOP.\n";
          Errormsg::s(Zop::unimp(msg, h.nm.name, h.nm.name, h.nm.name));
        }
        Cabs::init_name_group g{h.spec, {Cabs::init_name{h.nm, Cabs::noInit()}}};
        return doDecl(isGlobal, Cabs::mk<Cabs::DECDEF>(std::move(g), fd->loc));
      }
      return doFunctionDef(fd, isGlobal);
    }
    case Cabs::definition::DECDEF: {
      auto dd = Cabs::cast<Cabs::DECDEF>(d);
      currentLoc = convLoc(dd->loc);
      const auto& names = dd->group.names;
      // The specifiers are elaborated once for the group, so in struct { int x; } a, b; both
      // variables have the same type. The first name is passed along as a hint.
      specResult sr = doSpecList(names.empty() ? "" : names.front().nm.name, dd->group.spec);
      chunk acc = emptyChunk();
      // The chunk is threaded through in source order, so a later initialiser may use the
      // variables declared before it.
      for (const Cabs::init_name& in : names) acc = doOneDeclarator(isGlobal, dd->group.spec, sr, in, dd->loc, std::move(acc));
      return acc;
    }
    case Cabs::definition::TYPEDEF: {
      auto td = Cabs::cast<Cabs::TYPEDEF>(d);
      currentLoc = convLoc(td->loc);
      doTypedef(td->group.spec, td->group.names);
      return emptyChunk();
    }
    case Cabs::definition::ONLYTYPEDEF: {
      auto od = Cabs::cast<Cabs::ONLYTYPEDEF>(d);
      currentLoc = convLoc(od->loc);
      doOnlyTypedef(od->spec);
      return emptyChunk();
    }
    case Cabs::definition::ASMDEF: {
      auto ad = Cabs::cast<Cabs::ASMDEF>(d);
      if (!isGlobal) Errormsg::s(Zop::error("unexpected form of declaration"));
      currentLoc = convLoc(ad->loc);
      cabsPushGlobal(mk<GAsm>(ad->text, currentLoc));
      return emptyChunk();
    }
    case Cabs::definition::PRAGMADEF: {
      auto pd = Cabs::cast<Cabs::PRAGMADEF>(d);
      if (!isGlobal) Errormsg::s(Zop::error("unexpected form of declaration"));
      currentLoc = convLoc(pd->loc);
      attributes as = doAttr(Cabs::attribute{"dummy", {pd->body}});
      if (as.size() != 1 || as[0]->name != "dummy" || as[0]->params.size() != 1)
        Errormsg::s(Zop::error("Too many attributes in pragma"));
      auto c = dyn_cast<ACons>(as[0]->params[0]);
      if (!c) Errormsg::s(Zop::error("Unexpected attribute in #pragma"));
      cabsPushGlobal(mk<GPragma>(mk<Attr>(c->name, c->args), currentLoc));
      return emptyChunk();
    }
    case Cabs::definition::LINKAGEDEF: {
      auto ld = Cabs::cast<Cabs::LINKAGEDEF>(d);
      currentLoc = convLoc(ld->loc);
      // Another language gets a warning and its definitions are still elaborated by the rules of
      // C.
      if (ld->language != "C") Zop::warn("Encountered language linkage \"%s\"", ld->language);
      if (!isGlobal) Errormsg::s(Zop::error("Encountered language linkage in local scope"));
      for (const Cabs::definition* inner : ld->defs)
        if (isNotEmpty(doDecl(isGlobal, inner))) Errormsg::s(Zop::bug("doDecl returns non-empty statement for global"));
      return emptyChunk();
    }
    case Cabs::definition::TRANSFORMER: return Errormsg::s(Errormsg::bug("TRANSFORMER in cabs2zop input"));
    case Cabs::definition::EXPRTRANSFORMER: return Errormsg::s(Errormsg::bug("EXPRTRANSFORMER in cabs2zop input"));
  }
  return emptyChunk();
}

}  // namespace Cabs2zop

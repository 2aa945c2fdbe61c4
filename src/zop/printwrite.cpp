// The C printer's road for the function definitions of output files: their
// text written straight into the layout, without documents.
//
// An output file is laid out in the fast mode (dumpFile), where whether a
// break is taken depends only on what came before it, so Pretty::Writer can
// lay out pieces as they come. The functions below hand it the very pieces, in
// the very order, that the document printers of printc.cpp build for the same
// constructs; what they do not know (rarer statements, instructions and
// types, attributes, initialisers) they have those printers build as a
// document and lay that out in place. The text is the same to the byte, and
// the common constructs cost no nodes and no second pass. Printer state (the
// last line directive, currentLoc, the formals) changes in the same order.
//
// Keep each function here in step with its document twin in printc.cpp.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <string>
#include <typeinfo>
#include <vector>

#include "errormsg.h"
#include "escape.h"
#include "scoped.h"
#include "zop/attrs.h"
#include "zop/builtins.h"
#include "zop/diag.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/printdoc.h"
#include "zop/typequery.h"
#include "zop/typesig.h"
#include "zop/zop.h"

namespace Zop::printdoc {

// Writes C text into a Pretty::Writer while walking the tree, and hands the constructs it does not
// write itself to the printer p, putting the resulting document in place. That choice has to fall
// before the construct's first piece is written, since written text cannot be taken back.
// Alignments must balance across methods: block ends one that its caller began. Both references
// must outlive the object, and the working buffers last for one entry call.
class CWriter {
 public:
  CWriter(defaultZopPrinterClass& p, Pretty::Writer& w) : p(p), w(w) {}

  // pFunDecl
  void funDecl(fundec* f) {
    // The declaration is written before currentFormals changes, so only the body sees the formals
    // of f.
    vDecl(f->sfunvar);
    w.line();
    w.text("{ ");
    // Sets the left edge just after "{ ", two columns in, for the locals and the body. No unalign
    // follows here because block, called below, ends this alignment.
    w.align();
    w.line();
    bool first = true;
    for (const varinfo* l : f->slocals) {
      if (!first) w.line();
      first = false;
      vDecl(l);
      // An initialiser on a local is written as part of its declaration, so no separate statement
      // for it is printed here.
      if (l->vinit && l->vinit->init) {
        w.text(" = ");
        init(l->vinit->init);
      }
      w.text(";");
    }
    w.line();
    w.line();
    // As in pFunDecl: a function printed inside the body keeps the formals of
    // the rest of the enclosing body.
    Util::ScopedValue saved(p.currentFormals, f->sformals);
    // block ends the alignment begun after the opening brace, so the last "}" lands back at the
    // function's own left edge.
    block(f->sbody);
    w.line();
    w.text("}");
  }

  // prototypeAndDirective
  void prototypeAndDirective(varinfo* fv, const location& l) {
    // A function variable with attributes first gets a prototype with its own directive. Without
    // attributes only the directive for the definition is written.
    if (!fv->vattr.empty()) {
      lineDirective(l);
      vDecl(fv);
      w.text(";");
      w.line();
    }
    // The file name is forced here, so the definition names its file even when the prototype's
    // directive has just done so.
    lineDirective(l, true);
  }

  // pInit, for an element of a table.
  void initElement(const Zop::init* i) { init(i); }

  // What pGlobal's GVar makes of a definition with an initialiser, before
  // the initialiser.
  void varHead(const GVar* d) {
    // Callers must pass a definition that has an initialiser, since d->ii is followed without a
    // test.
    lineDirective(d->loc, true);
    vDecl(d->v);
    w.text(" = ");
    // A long initialiser starts on a new line with a directive of its own, so its first line maps
    // to the same source line. In the sparse comment style this second directive is skipped,
    // because the line number equals the one just written.
    if (isLongInit(d->ii->init)) {
      w.line();
      lineDirective(d->loc);
      w.text("  ");
    }
  }

  // pGlobal for the globals of a header; false, with nothing written, for
  // the others.
  bool global(const Zop::global* g) {
    // A case either writes its whole global and returns true, or returns false before its first
    // piece. The caller relies on this to print a refused global another way without doubled text.
    switch (g->kind) {
      case global::GType: {
        auto* t = cast<GType>(g);
        lineDirective(t->loc, true);
        w.text("typedef ");
        type(&t->ti->tname, t->ti->ttype);
        w.text(";");
        w.line();
        return true;
      }
      case global::GCompDef: {
        auto* d = cast<GCompDef>(g);
        const compinfo* ci = d->ci;
        attributes storageMods, rest;
        // With no attributes both lists stay empty, and attrs writes nothing for either.
        if (!ci->cattr.empty()) std::tie(storageMods, rest) = separateStorageModifiers(ci->cattr);
        lineDirective(d->loc, true);
        // The keyword is split so that the alignment begins three columns in, after "str" or
        // "uni". Fields therefore sit three columns to the right of the keyword and of the closing
        // brace.
        w.text(ci->cisstruct ? "str" : "uni");
        w.align();
        w.text(ci->cisstruct ? "uct " : "on ");
        // Storage modifiers belong between the keyword and the name. The other attributes follow
        // the closing brace.
        attrs(storageMods);
        anyText(ci->cname);
        w.text(" {");
        w.line();
        bool first = true;
        for (const fieldinfo* f : ci->cfields) {
          if (!first) w.line();
          first = false;
          fieldDecl(f);
        }
        // Ended before the line break, so that the brace returns to the column of the keyword.
        w.unalign();
        w.line();
        w.text("}");
        attrs(rest);
        w.text(";");
        w.line();
        return true;
      }
      case global::GCompDecl: {
        auto* d = cast<GCompDecl>(g);
        lineDirective(d->loc);
        w.text(d->ci->cisstruct ? "struct " : "union ");
        anyText(d->ci->cname);
        w.text(";");
        w.line();
        return true;
      }
      case global::GEnumDecl: {
        auto* d = cast<GEnumDecl>(g);
        lineDirective(d->loc);
        w.text("enum ");
        anyText(d->ei->ename);
        w.text(";");
        w.line();
        return true;
      }
      case global::GEnumDef: {
        auto* d = cast<GEnumDef>(g);
        const enuminfo* ei = d->ei;
        lineDirective(d->loc);
        w.text("enum");
        // Begins after the four letters of "enum", so the items are indented by four columns.
        w.align();
        anyText(" ", ei->ename);
        w.text(" {");
        w.line();
        bool first = true;
        for (const enumitem& it : ei->eitems) {
          // The separator goes out ahead of each item but the first, so no comma trails the last
          // one.
          if (!first) {
            w.text(",");
            w.line();
          }
          first = false;
          anyText(it.name, " = ");
          exp(it.value);
        }
        w.unalign();
        w.line();
        w.text("} ");
        attrs(ei->eattr);
        w.text(";");
        w.line();
        return true;
      }
      case global::GVarDecl: {
        auto* d = cast<GVarDecl>(g);
        // Declarations of known builtins are put inside a C comment, so the compiler reading the
        // output does not see them. They get no line directive. With printZopAsIs they are
        // ordinary declarations.
        if (!opts.printZopAsIs && builtinFunctions.contains(d->v->vname)) {
          w.text("/* compiler builtin: ");
          w.line();
          w.text("   ");
          vDecl(d->v);
          w.text(";  */");
          w.line();
          return true;
        }
        lineDirective(d->loc);
        vDecl(d->v);
        w.text(";");
        w.line();
        return true;
      }
      case global::GVar: {
        auto* d = cast<GVar>(g);
        // Tested before the directive is written, so a definition with a value is refused with the
        // output and printer state untouched.
        if (d->ii && d->ii->init) return false;
        lineDirective(d->loc, true);
        vDecl(d->v);
        w.text(" ;");
        w.line();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  defaultZopPrinterClass& p;
  Pretty::Writer& w;
  std::string constText;               // working storage of constant
  std::vector<const BinOp*> spines;    // working stack of binOpChain
  // Working storage of prepareAttrs: the texts of the attributes, and where
  // each is in attrBuf.
  struct AttrPiece {
    // Offsets rather than views, because attrBuf may move its storage as later attributes are
    // appended.
    std::size_t begin, end;
    // Points at the name inside the attribute node, so the list passed to prepareAttrs must stay
    // alive until writePreparedAttrs has run.
    const std::string* name;
    bool group;
  };
  std::string attrBuf;
  std::vector<AttrPiece> attrPieces;
  std::vector<std::size_t> attrGroup;

  // A text that may hold newlines, laid out as Pretty::text makes it.
  void anyText(std::string_view s) {
    if (std::memchr(s.data(), '\n', s.size()))
      w.put(Pretty::text(s));
    else
      w.text(s);
  }

  // The same for the text of two strings joined.
  void anyText(std::string_view a, std::string_view b) {
    // Each half is searched on its own, so the two strings are joined only when one of them holds
    // a newline.
    if (std::memchr(a.data(), '\n', a.size()) || std::memchr(b.data(), '\n', b.size())) {
      w.put(Pretty::text(std::string(a).append(b)));
    } else {
      w.text(a);
      w.text(b);
    }
  }

  void attrs(const attributes& a) {
    if (a.empty()) return;
    if (onlyQualifiers(a)) {
      // What pAttrs makes of them: each followed by a space, the whole
      // between spaces.
      w.text(" ");
      // One qualifier Q comes out as " Q  ": the leading space, its own space and the closing one.
      // The doubled space matches the documents and must stay for the text to be equal.
      for (const attribute* at : a) {
        w.text(qualifierAttrText(at));
        w.text(" ");
      }
      w.text(" ");
      return;
    }
    // Zero means that nothing prints, not even the surrounding spaces, so that case has no branch
    // below.
    const int r = prepareAttrs(a);
    if (r < 0)
      w.put(p.pAttrs(a));
    else if (r > 0)
      writePreparedAttrs();
  }

  // pAttrParam, for the parameters whose document is one text: appended to
  // attrBuf; false (with something appended) for the others.
  bool attrParamText(const attrparam* ap) {
    switch (ap->kind) {
      case attrparam::AInt: {
        // Sized for a 32-bit value, which needs at most 11 characters with its sign.
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, cast<AInt>(ap)->value);
        attrBuf.append(buf, r.ptr);
        return true;
      }
      case attrparam::AStr:
        attrBuf += '"';
        attrBuf += Escape::escape_string(cast<AStr>(ap)->s);
        attrBuf += '"';
        return true;
      case attrparam::ACons: {
        auto* c = cast<ACons>(ap);
        attrBuf += c->name;
        // A name without arguments is written bare, without an empty pair of parentheses.
        if (c->args.empty()) return true;
        attrBuf += '(';
        if (!attrParamsText(c->args)) return false;
        attrBuf += ')';
        return true;
      }
      default:
        return false;
    }
  }

  bool attrParamsText(const std::vector<const attrparam*>& ps) {
    bool first = true;
    for (const attrparam* q : ps) {
      if (!first) attrBuf += ',';
      first = false;
      // Stops at the first parameter that is not plain text. The part already appended is useless
      // then, and the -1 that comes out of prepareAttrs keeps callers from writing it.
      if (!attrParamText(q)) return false;
    }
    return true;
  }

  // pAttr, for the attributes whose document is nil or one text: the text
  // appended to attrBuf; 0 for nil, 1 for a text printed by itself, 2 for a
  // member of the __attribute__((...)) group, -1 for any other document.
  int attrText(const attribute* a) {
    const std::string& n = a->name;
    const auto& ps = a->params;
    const bool none = ps.empty();
    // Qualifiers are tested first, so they print as themselves and never join the group, whatever
    // the tests below would make of their names.
    if (const char* own = qualifierAttrText(a)) {
      attrBuf += own;
      return 1;
    }
    // The special cases here apply only to attributes without parameters. The same name with
    // parameters falls through to the general form.
    if (none) {
      if (n == "aconst" && !opts.msvcMode) {
        attrBuf += "__const__";
        return 2;
      }
      if (opts.msvcMode) {
        if (n == "cdecl" || n == "stdcall" || n == "fastcall" || n == "w64") {
          attrBuf += "__";
          attrBuf += n;
          return 1;
        }
      }
      if (n == "missingproto") {
        attrBuf += "/* missing proto */";
        return 1;
      }
    }
    if ((n == "declspec" && opts.msvcMode) || n == "asm") {
      attrBuf += n == "asm" ? "__asm__(" : "__declspec(";
      if (!attrParamsText(ps)) return -1;
      attrBuf += ')';
      return 1;
    }
    if (n == "format") {
      attrBuf += "/* format attribute */";
      return 1;
    }
    if (n == "mode" && ps.size() == 1) {
      // Only a bare name as the single parameter takes the comment form. Other mode attributes go
      // on to the general form below.
      if (auto* c = dyn_cast<ACons>(ps[0]); c && c->args.empty()) {
        attrBuf.append("/* mode(").append(c->name).append(") */");
        return 1;
      }
    }
    // Returning 1 with nothing appended is not the same as 0: it makes an empty piece, which still
    // gets its trailing space, as an empty text does in a document. The tav_ names below do this
    // too.
    if (n == "mayPointToStack" && !opts.print_ZOP_Input) return 1;
    // Here the result is nil, so no piece is made and no space is written for it.
    if (n == "arraylen" && ps.size() == 1) return 0;
    if (n.starts_with("tav_")) return 1;
    // The general form: name n with parameters 1 and 2 becomes __n__(1,2), or __n(1,2) in MSVC
    // mode.
    attrBuf += "__";
    attrBuf += n;
    if (!opts.msvcMode) attrBuf += "__";
    if (none) return 2;
    attrBuf += '(';
    if (!attrParamsText(ps)) return -1;
    attrBuf += ')';
    return 2;
  }

  // What pAttrs makes of a list whose attributes are all texts, gathered in
  // attrBuf and attrPieces: -1 when one is not (nothing gathered then), 0
  // when nothing prints, 1 when writePreparedAttrs writes it.
  int prepareAttrs(const attributes& a) {
    // Clearing first discards whatever an earlier call left, including the partial text of a list
    // given up halfway.
    attrBuf.clear();
    attrPieces.clear();
    for (const attribute* at : a) {
      const std::size_t begin = attrBuf.size();
      const int k = attrText(at);
      // Some pieces may already be in the buffers here. The caller must not write them and has
      // p.pAttrs print the whole list instead.
      if (k < 0) return -1;
      if (k > 0) attrPieces.push_back({begin, attrBuf.size(), &at->name, k == 2});
    }
    // The pieces are later written with w.text, which is not given newlines in this class. A
    // newline in any of them sends the whole list to the document printer.
    if (std::memchr(attrBuf.data(), '\n', attrBuf.size())) return -1;
    return attrPieces.empty() ? 0 : 1;
  }

  // Writes what the last prepareAttrs gathered, so no other call to prepareAttrs may come between
  // the two. Pieces outside the group go out at once in list order, while members of the group are
  // held back for the __attribute__ at the end.
  void writePreparedAttrs() {
    auto piece = [&](std::size_t i) {
      const AttrPiece& q = attrPieces[i];
      return std::string_view(attrBuf).substr(q.begin, q.end - q.begin);
    };
    w.text(" ");
    attrGroup.clear();
    for (std::size_t i = 0; i < attrPieces.size(); ++i) {
      if (attrPieces[i].group) {
        attrGroup.push_back(i);
      } else {
        w.text(piece(i));
        w.text(" ");
      }
    }
    if (!attrGroup.empty()) {
      w.text("__attribute__((");
      // As in pAttrsGen: the group in the reverse of its list order, each
      // run of one name in its own order.
      auto name = [&](std::size_t k) { return *attrPieces[attrGroup[k]].name; };
      bool first = true;
      // Walks the group from its end, one run of equal names at a time. For members a, b1, b2, c,
      // where b1 and b2 share a name, the runs are c, then b1 and b2, then a, so the text lists
      // c,b1,b2,a.
      for (std::size_t end = attrGroup.size(); end > 0;) {
        std::size_t start = end - 1;
        while (start > 0 && name(start - 1) == name(end - 1)) --start;
        for (std::size_t k = start; k < end; ++k) {
          if (!first) {
            // The break comes after the comma, so a long group can continue on the next line.
            w.text(",");
            w.brk();
          }
          first = false;
          w.text(piece(attrGroup[k]));
        }
        end = start;
      }
      w.text("))");
    }
    w.text(" ");
  }

  // Most attribute lists hold only type qualifiers, which print as
  // themselves.
  static bool onlyQualifiers(const attributes& a) {
    for (const attribute* at : a)
      if (!qualifierAttrText(at)) return false;
    return true;
  }

  // pVDecl
  void vDecl(const varinfo* v) {
    if (v->vinline) w.text("__inline ");
    const typ* t = v->vtype;
    // An empty argument list would print as (void), which in C declares that there are no
    // parameters. For a function marked as having no prototype, the type is rebuilt without a
    // list, so that funArgs prints () instead.
    if (auto f = dyn_cast<TFun>(t); f && v->vnoprototype && f->args && f->args->empty() && !f->isva)
      t = mk<TFun>(f->ret, std::nullopt, false, f->attrs);
    if (v->vattr.empty()) {
      storageText(v->vstorage);
      type(&v->vname, t);
      w.text(" ");
      return;
    }
    // Storage modifiers must come before the type, while the other attributes follow the
    // declarator.
    auto [storageMods, rest] = separateStorageModifiers(v->vattr);
    storageText(v->vstorage);
    attrs(storageMods);
    type(&v->vname, t);
    w.text(" ");
    attrs(rest);
  }

  // pFieldDecl
  void fieldDecl(const fieldinfo* f) {
    // A field without a name gets an empty declarator, not a null one. Null would make the type
    // abstract, and levelAttrs could then turn its attributes into a comment.
    if (f->fname == missingFieldName) {
      static const std::string none;
      type(&none, f->ftype);
    } else {
      type(&f->fname, f->ftype);
    }
    w.text(" ");
    if (f->fwidth) {
      // The widest int takes 11 characters, so the colon, spaces and terminator fit easily. A
      // width of 3 turns an int field x into "int x : 3 ;".
      char buf[24];
      int len = std::snprintf(buf, sizeof buf, ": %d ", static_cast<int>(*f->fwidth));
      w.text(std::string_view(buf, static_cast<std::size_t>(len)));
    }
    attrs(f->fattr);
    w.text(";");
  }

  void storageText(storage s) {
    switch (s) {
      case NoStorage: break;
      case Static: w.text("static "); break;
      case Register: w.text("register "); break;
      case Extern: w.text("extern "); break;
    }
  }

  // printAttributes of pType: the attributes of a pointer, array or function
  // level; in an abstract declarator for a C compiler they become a comment.
  void levelAttrs(const attributes& a, bool abstract) {
    if (a.empty()) return;
    // A shortcut around prepareAttrs for the usual lists. The test for a comment must stay the
    // same in all three branches of this method.
    if (onlyQualifiers(a)) {
      const bool comment = abstract && !opts.print_ZOP_Input && !opts.msvcMode;
      if (comment) w.text("/*");
      attrs(a);
      if (comment) w.text("*/");
      return;
    }
    if (const int r = prepareAttrs(a); r >= 0) {
      if (r == 0) return;
      const bool comment = abstract && !opts.print_ZOP_Input && !opts.msvcMode;
      if (comment) w.text("/*");
      writePreparedAttrs();
      if (comment) w.text("*/");
      return;
    }
    // The document is built before any text goes out, because only the finished document tells
    // whether it is nil and the comment marks are to be dropped.
    Doc d = p.pAttrs(a);
    if (abstract && !opts.print_ZOP_Input && !opts.msvcMode) {
      if (isNil(d)) return;
      w.text("/*");
      w.put(d);
      w.text("*/");
      return;
    }
    w.put(d);
  }

  // pType. Its declarator is built inside out, each pointer, array or
  // function level wrapping what the levels outside it made; written in
  // order, that is the base type, the opening part of each level from the
  // innermost out, the name, and the closing part of each level from the
  // outermost in. `name` is the declarator, null for an abstract one (only
  // the outermost level is then abstract: the levels inside it have the
  // outer ones for their name).
  void type(const std::string* name, const typ* t) {
    // For a pointer to an array of ten int named p, levels holds the pointer, then the array. The
    // base gives "int ", the opening parts "(*", then comes the name, and the closing parts give
    // ")" and "[10]", which together read int (*p)[10].
    if (opts.msvcMode) return typeDoc(name, t);  // calling conventions go inside
    struct Level {
      const typ* t;
      const attributes* rest;  // of an array level: the attributes it keeps
    };
    // A type with up to 12 levels needs no allocation here. Finding a thirteenth sends the whole
    // type to the document printer, which is possible because nothing has been written yet.
    constexpr int maxLevels = 12;
    Level levels[maxLevels];
    int n = 0;
    const typ* b = t;
    // Array levels with attributes keep theirs in arrayRests (rare; most
    // arrays have none and keep none).
    struct Rests {
      // The lists live in a deque on the printer because a length or parameter type can call type
      // again while they are in use. Adding or removing at the end of a deque leaves references to
      // its other elements valid, so the pointers in levels hold.
      std::deque<attributes>& d;
      int pushed = 0;
      // Runs on every way out, the early returns to typeDoc included, and removes just the lists
      // this call added.
      ~Rests() {
        for (; pushed > 0; --pushed) d.pop_back();
      }
    } rests{p.arrayRests};
    for (;;) {
      if (auto* pt = dyn_cast<TPtr>(b)) {
        if (n == maxLevels) return typeDoc(name, t);
        levels[n++] = {b, nullptr};
        b = pt->base;
      } else if (auto* a = dyn_cast<TArray>(b)) {
        if (n == maxLevels) return typeDoc(name, t);
        if (a->attrs.empty()) {
          // An array without attributes borrows its own empty list, so rest is never null for an
          // array level.
          levels[n++] = {b, &a->attrs};
          b = a->base;
        } else {
          attributes& rest = p.arrayRests.emplace_back();
          ++rests.pushed;
          levels[n++] = {b, &rest};
          // arrayElement may move attributes from the array to its element. The walk therefore
          // goes on from the type it returns, not from a->base, and rest receives those that stay.
          b = arrayElement(a, rest);
        }
      } else if (auto* f = dyn_cast<TFun>(b)) {
        if (n == maxLevels) return typeDoc(name, t);
        levels[n++] = {b, nullptr};
        b = f->ret;
      } else {
        break;
      }
    }
    // The first text of the type is written in this switch. The default case is thus the last
    // point where typeDoc can still take over.
    switch (b->kind) {
      case typ::TVoid:
        w.text("void");
        attrs(b->attrs);
        w.text(" ");
        break;
      case typ::TInt:
        w.text(ikindText(cast<TInt>(b)->ik));
        attrs(b->attrs);
        w.text(" ");
        break;
      case typ::TFloat:
        w.text(fkindText(cast<TFloat>(b)->fk));
        attrs(b->attrs);
        w.text(" ");
        break;
      case typ::TNamed:
        anyText(cast<TNamed>(b)->ti->tname);
        attrs(b->attrs);
        w.text(" ");
        break;
      case typ::TComp: {
        const compinfo* c = cast<TComp>(b)->ci;
        w.text(c->cisstruct ? "struct " : "union ");
        anyText(c->cname);
        // For composites and enums the space comes before the attributes, for the other bases
        // after them. This order decides the exact spacing of the output.
        w.text(" ");
        attrs(b->attrs);
        break;
      }
      case typ::TEnum:
        w.text("enum ");
        anyText(cast<TEnum>(b)->ei->ename);
        w.text(" ");
        attrs(b->attrs);
        break;
      case typ::TBuiltin_va_list:
        w.text("__builtin_va_list");
        attrs(b->attrs);
        w.text(" ");
        break;
      default:
        return typeDoc(name, t);
    }
    // The parentheses a pointer level puts around its declarator.
    auto ptrParen = [&](int i) {
      const typ* base = cast<TPtr>(levels[i].t)->base;
      // Without parentheses the brackets or parameter list would bind to the name first: int
      // *p[10] is an array of pointers, int (*p)[10] a pointer to an array.
      return isa<TFun>(base) || isa<TArray>(base);
    };
    // Counts down from the level nearest the base to level 0, which is next to the name.
    for (int i = n; i-- > 0;) {
      const typ* lt = levels[i].t;
      const bool abstract = i == 0 && !name;
      switch (lt->kind) {
        case typ::TPtr:
          if (ptrParen(i)) w.text("(");
          w.text("*");
          levelAttrs(lt->attrs, abstract);
          break;
        case typ::TArray:
        case typ::TFun: {
          const attributes& a = lt->kind == typ::TArray ? *levels[i].rest : lt->attrs;
          if (a.empty()) break;
          // Attributes on an array or function level need the declarator in parentheses. The loop
          // after the name closes them under the same condition, so the two tests must change
          // together.
          if (!abstract) w.text("(");
          levelAttrs(a, abstract);
          break;
        }
        default:
          break;
      }
    }
    if (name) anyText(*name);
    // Runs the other way, from the level next to the name out to the base, so parentheses close in
    // the reverse order of opening.
    for (int i = 0; i < n; ++i) {
      const typ* lt = levels[i].t;
      const bool abstract = i == 0 && !name;
      switch (lt->kind) {
        case typ::TPtr:
          if (ptrParen(i)) w.text(")");
          break;
        case typ::TArray: {
          if (!levels[i].rest->empty() && !abstract) w.text(")");
          w.text("[");
          // An array without a length prints as empty brackets.
          if (const Zop::exp* len = cast<TArray>(lt)->len) exp(len);
          w.text("]");
          break;
        }
        case typ::TFun: {
          if (!lt->attrs.empty() && !abstract) w.text(")");
          funArgs(cast<TFun>(lt));
          break;
        }
        default:
          break;
      }
    }
  }

  // The parameter list of a function type, as pType prints it.
  void funArgs(const TFun* f) {
    w.text("(");
    w.align();
    // Four forms arise here: no list gives (), an empty list gives (void), an empty variadic list
    // gives (...), and otherwise the parameters are listed, with ", ..." after them when the
    // function is variadic.
    if (f->args && f->args->empty() && f->isva) {
      w.text("...");
    } else if (f->args) {
      if (f->args->empty()) w.text("void");
      bool first = true;
      for (const funarg& a : *f->args) {
        if (!first) {
          w.text(",");
          w.brk();
        }
        first = false;
        if (a.attrs.empty()) {
          type(&a.name, a.type);
          w.text(" ");
        } else {
          auto [storageMods, rest] = separateStorageModifiers(a.attrs);
          attrs(storageMods);
          type(&a.name, a.type);
          w.text(" ");
          attrs(rest);
        }
      }
      if (f->isva) {
        // In this one place the break comes before the comma, so a line may begin with ", ...".
        w.brk();
        w.text(", ...");
      }
    }
    w.unalign();
    w.text(")");
  }

  // Prints the whole type through the printer. It may be called only while type has written
  // nothing, or the start of the declaration would appear twice.
  void typeDoc(const std::string* name, const typ* t) {
    if (name)
      w.put(p.pType(Pretty::text(*name), t));
    else
      w.put(p.pType(std::nullopt, t));
  }

  // pInit
  void init(const Zop::init* i) {
    // Braces appear only around compound initialisers. A single one is just its expression.
    if (auto* s = dyn_cast<SingleInit>(i)) return exp(s->e);
    auto* ci = cast<CompoundInit>(i);
    const bool designate = designates(ci);
    w.text("{");
    w.align();
    bool first = true;
    // The index that an element without a designator would take. skippedTo compares with it and
    // moves it on, so it has to be called for each array element in order, including those that
    // print no index.
    int64_t next = 0;
    for (const initpart& part : ci->inits) {
      if (!first) {
        w.text(",");
        w.brk();
      }
      first = false;
      const Zop::offset* o = part.first;
      if (auto* f = dyn_cast<Field>(o); f && isa<NoOffset>(f->rest)) {
        if (designate) {
          w.text(".");
          anyText(f->fi->fname, " = ");
        }
      } else if (auto* x = dyn_cast<Index>(o); x && isa<NoOffset>(x->rest)) {
        if (auto at = skippedTo(o, next)) {
          char buf[32] = {'['};
          // The limit keeps four bytes free for the "] = " copied in after the digits. A 64-bit
          // index needs at most 20 characters, so with the bracket 25 of the 32 bytes are used.
          // Index 5 gives "[5] = ".
          auto r = std::to_chars(buf + 1, buf + sizeof buf - 4, *at);
          std::memcpy(r.ptr, "] = ", 4);
          w.text(std::string_view(buf, static_cast<std::size_t>(r.ptr + 4 - buf)));
        }
      } else {
        // Only one step of field or index is accepted for each part. For a longer or empty offset
        // this message is raised instead of a designator.
        Errormsg::s(unimp("Trying to print malformed initializer"));
      }
      init(part.second);
    }
    w.unalign();
    w.text("}");
  }

  // pLineDirective
  void lineDirective(const location& l, bool forceFileName = false) {
    // Set even when no directive is printed, because currentLoc follows the printing whatever the
    // directive style.
    currentLoc = l;
    if (!opts.printLnStyle) return;
    if (l.line <= 0) return;
    const lineDirectiveStyle style = *opts.printLnStyle;
    // The sparse style repeats no line number. Since lastLineNumber changes only when a directive
    // is written, the comparison is with the last one in the output.
    if (style == LineAsSparseComment && l.line == p.lastLineNumber) return;
    const char* directive = "#line";
    switch (style) {
      case LineAsComment:
      case LineAsSparseComment:
        directive = "//#line ";
        break;
      case LineHashLine:
        directive = "#line";
        break;
      case LineHash:
        directive = opts.msvcMode ? "#line" : "#";
        break;
    }
    p.lastLineNumber = l.line;
    // A directive has to begin in the first column, whatever alignment is in force.
    w.leftflush();
    w.text(directive);
    char buf[16] = {' '};
    auto r = std::to_chars(buf + 1, buf + sizeof buf, l.line);
    w.text(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    // The name is left out while the file stays the same, unless the caller forces it.
    // lastFileName must be updated first, since quotedFileName takes no argument and gets the name
    // from the printer.
    if (l.file != p.lastFileName) {
      p.lastFileName.assign(l.file);
      w.text(p.quotedFileName());
    } else if (forceFileName) {
      w.text(p.quotedFileName());
    }
    w.line();
  }

  // pBlock
  void block(const Zop::block* b) {
    // The caller must have begun an alignment that sets the column of the statements. This method
    // ends it before the closing brace, so calling it without one leaves the writer unbalanced.
    w.text("{");
    if (!b->battrs.empty()) w.put(p.pAttrsGen(true, b->battrs));
    w.line();
    const auto& ss = b->bstmts;
    for (size_t i = 0; i < ss.size(); ++i) {
      if (i > 0) w.line();
      // The last statement has no successor in the block, so invalidStmt stands in for it.
      // stmtNext passes next on so that ifChain can drop a branch that merely jumps to the
      // following statement.
      const stmt* next = i + 1 < ss.size() ? ss[i + 1] : invalidStmt;
      stmtNext(next, ss[i]);
    }
    w.unalign();
    w.line();
    w.text("}");
  }

  // pLabel
  void label(const Zop::label* l) {
    switch (l->kind) {
      case label::Label: {
        auto* n = cast<Label>(l);
        anyText(n->name);
        // A label not taken from the source is marked with a comment in the output.
        w.text(n->fromSource ? ": " : ": /* ZOP Label */ ");
        break;
      }
      case label::Case:
        w.text("case ");
        exp(cast<Case>(l)->e);
        w.text(": ");
        break;
      case label::CaseRange: {
        auto* r = cast<CaseRange>(l);
        w.text("case ");
        exp(r->lo);
        w.text(" ... ");
        exp(r->hi);
        w.text(": ");
        break;
      }
      case label::Default:
        w.text("default: ");
        break;
    }
  }

  // pStmtLabels
  void stmtLabels(const stmt* s) {
    if (s->scps) w.text("/* cps */");
    bool first = true;
    for (const Zop::label* l : s->slabels) {
      if (!first) w.line();
      first = false;
      label(l);
    }
  }

  // pStmtNext
  void stmtNext(const stmt* next, const stmt* s) {
    stmtLabels(s);
    // C wants a statement after a label, so a labelled empty instruction prints as a lone
    // semicolon. Without labels the same instruction prints nothing.
    if (!s->slabels.empty() && isEmptyInstr(s)) {
      w.text(";");
      return;
    }
    if (!s->slabels.empty()) w.line();
    stmtKind(next, s->skind);
  }

  // pIfConditionThen
  void ifConditionThen(const location& l, const Zop::exp* c, const Zop::block* b) {
    lineDirective(l);
    w.text("if");
    // Begins two columns in, after "if", which indents the branch by two. The call to block at the
    // end closes it.
    w.align();
    w.text(" (");
    exp(c);
    w.text(") ");
    block(b);
  }

  // pIfChain
  void ifChain(const stmt* next, const If* i) {
    int open = 0;
    for (;;) {
      if (!opts.printZopAsIs) {
        // An else branch that is empty or just jumps to the next statement has no effect and is
        // left out. With printZopAsIs both branches are kept as they are.
        if (isEmptyBlock(i->elseBlock) || isGotoTo(i->elseBlock, next)) {
          ifConditionThen(i->loc, i->cond, i->thenBlock);
          break;
        }
        // Only the else branch does any work here, so the condition is negated and that branch
        // printed as the then part. An if on c with an empty then part becomes an if on the
        // negation of c. When both parts are empty, the test above has already taken the case.
        if (isEmptyBlock(i->thenBlock) || isGotoTo(i->thenBlock, next)) {
          ifConditionThen(i->loc, mk<UnOp>(LogNot, i->cond, intType), i->elseBlock);
          break;
        }
      }
      ifConditionThen(i->loc, i->cond, i->thenBlock);
      const Zop::block* eb = i->elseBlock;
      const auto& ss = eb->bstmts;
      const stmt* inner = nullptr;
      // An else branch holding just one if, without attributes, becomes an else-if with no braces
      // around it. The successor stays the same, since leaving the inner if leads to the same
      // place.
      if (eb->battrs.empty() && ss.size() == 1 && isa<If>(ss[0]->skind)) {
        w.text(" else");
        w.line();
        inner = ss[0];
      } else if (!ss.empty() && isa<If>(ss.back()->skind)) {
        w.text(" ");
        // This alignment stays open while the loop goes on with the last if inside the braces. It
        // is counted in open and closed after the loop.
        w.align();
        w.text("else {");
        if (!eb->battrs.empty()) w.put(p.pAttrsGen(true, eb->battrs));
        w.line();
        for (size_t j = 0; j + 1 < ss.size(); ++j) {
          stmtNext(ss[j + 1], ss[j]);
          w.line();
        }
        inner = ss.back();
        // Inside these braces the last if is the end of its block and has no successor, just as in
        // block.
        next = invalidStmt;
        ++open;
      } else {
        w.text(" ");
        w.align();
        w.text("else ");
        block(eb);
        break;
      }
      // The inner if does not pass through stmtNext, so its labels are written here. Otherwise
      // jumps to them would have no target in the output.
      stmtLabels(inner);
      if (!inner->slabels.empty()) w.line();
      i = cast<If>(inner->skind);
    }
    // One pass for each "else {" written above, innermost first. The alignment ends before the
    // line break, so each brace returns to the column where its else was aligned.
    for (; open > 0; --open) {
      w.unalign();
      w.line();
      w.text("}");
    }
  }

  // pStmtKind
  void stmtKind(const stmt* next, const stmtkind* k) {
    switch (k->kind) {
      case stmtkind::Instr: {
        auto* is = cast<Instr>(k);
        // Nothing at all is written for an empty list, not even an alignment.
        if (is->instrs.empty()) return;
        w.align();
        bool first = true;
        for (const Zop::instr* i : is->instrs) {
          if (!first) w.line();
          first = false;
          instr(i);
        }
        w.unalign();
        return;
      }
      case stmtkind::Return: {
        auto* r = cast<Return>(k);
        lineDirective(r->loc);
        if (!r->e) {
          w.text("return;");
          return;
        }
        w.text("return (");
        exp(r->e);
        w.text(");");
        return;
      }
      case stmtkind::Goto: {
        auto* g = cast<Goto>(k);
        // The label is looked up before the directive, so a target without one leaves the output
        // untouched for the document printer.
        if (auto name = pickLabel(*g->target)) {
          lineDirective(g->loc);
          w.text("goto ");
          anyText(*name);
          w.text(";");
          return;
        }
        break;  // the document printer reports it
      }
      case stmtkind::ComputedGoto: {
        auto* g = cast<ComputedGoto>(k);
        lineDirective(g->loc);
        w.text("goto *(");
        exp(g->e);
        w.text(");");
        return;
      }
      case stmtkind::Break:
        lineDirective(cast<Break>(k)->loc);
        w.text("break;");
        return;
      case stmtkind::Continue:
        lineDirective(cast<Continue>(k)->loc);
        w.text("continue;");
        return;
      case stmtkind::If:
        ifChain(next, cast<If>(k));
        return;
      case stmtkind::Switch: {
        auto* s = cast<Switch>(k);
        lineDirective(s->loc);
        // Begun ahead of the keyword, so the statements and case labels of the body line up with
        // "switch" itself.
        w.align();
        w.text("switch (");
        exp(s->e);
        w.text(") ");
        block(s->body);
        return;
      }
      case stmtkind::Loop: {
        auto* lp = cast<Loop>(k);
        const Zop::block* body = nullptr;
        // This call also sets body, to what is left of the loop once the condition is taken out.
        // The block below needs it set in both cases, while (1) included.
        const Zop::exp* cond = whileCondition(lp, body);
        lineDirective(lp->loc);
        // The word is split so that the alignment starts two columns in, which indents the loop
        // body by two.
        w.text("wh");
        w.align();
        if (cond) {
          w.text("ile (");
          exp(cond);
          w.text(") ");
        } else {
          w.text("ile (1) ");
        }
        block(body);
        return;
      }
      case stmtkind::Block:
        w.align();
        block(cast<Block>(k)->b);
        return;
      default:
        break;
    }
    // Reached by the kinds without a case and by a goto without a usable label. Nothing has been
    // written for them so far.
    w.put(p.pStmtKind(next, k));
  }

  void terminator() { anyText(p.printInstrTerminator); }

  // pInstr
  void instr(const Zop::instr* i) {
    switch (i->kind) {
      case instr::Assign: {
        auto* a = cast<Assign>(i);
        lineDirective(a->loc);
        if (!opts.printZopAsIs) {
          if (auto* b = dyn_cast<BinOp>(a->e)) {
            auto* l = dyn_cast<Lval>(b->e1);
            // The short forms are used only when the left operand is the very lvalue being
            // assigned. x = x + y becomes x += y, but x = y + x stays as it is.
            if (l && equal(l->lv, a->lv)) {
              const bool plus = b->op == PlusA || b->op == PlusPI || b->op == IndexPI;
              const bool minus = b->op == MinusA || b->op == MinusPI;
              // A constant of 1 or -1 turns into a step: x = x + 1 prints as x ++, and both x = x
              // - 1 and x = x + -1 as x --. Subtracting -1 has no step form and comes out as x -=
              // -1.
              const char* step = nullptr;
              if (plus && isIntConst(b->e2, 1))
                step = " ++";
              else if (minus && isIntConst(b->e2, 1))
                step = " --";
              else if (plus && isIntConst(b->e2, -1))
                step = " --";
              if (step) {
                lvalPrec(precIndex, a->lv);
                w.text(step);
                terminator();
                return;
              }
              // Lists the operators that C can join with "=". Comparisons and logical operators
              // are not among them and fall through to the plain assignment.
              switch (b->op) {
                case PlusA: case PlusPI: case IndexPI: case MinusA: case MinusPI: case MinusPP:
                case Mult: case Div: case Mod: case ShiftLeft: case ShiftRight:
                case BitAnd: case BitXor: case BitOr:
                  lval(a->lv);
                  w.text(" ");
                  w.text(binopText(b->op));
                  w.text("= ");
                  exp(b->e2);
                  terminator();
                  return;
                default:
                  break;
              }
            }
          }
        }
        lval(a->lv);
        w.text(" = ");
        exp(a->e);
        terminator();
        return;
      }
      case instr::Call: {
        auto* call = cast<Call>(i);
        if (const varinfo* fv = opts.printZopAsIs ? nullptr : plainVar(call->fn)) {
          // The builtins the document printer prints in forms of their own.
          const std::string& n = fv->vname;
          // The length and prefix tests spare most calls the string comparisons; 16 is the length
          // of __builtin_va_arg, the shortest of these names. The break leaves the switch before
          // the directive, so p.pInstr writes the whole call.
          if (n.size() >= 16 && n.starts_with("__builtin_") && (n == "__builtin_va_arg" || n == "__builtin_stdarg_start" || n == "__builtin_va_start" ||
              n == "__builtin_next_arg" || n == "__builtin_types_compatible_p"))
            break;
        }
        lineDirective(call->loc);
        if (call->result) {
          lval(call->result);
          w.text(" = ");
          if (auto* ft = dyn_cast<TFun>(unrollType(typeOf(call->fn)))) {
            const typ* destType = typeOfLval(call->result);
            // When the return type has another signature than the destination, the conversion is
            // spelled out. A function returning long whose result goes into an int x prints as x =
            // (int )f(...), the space coming from type.
            if (!sameTypeSig(ft->ret, destType)) {
              w.text("(");
              type(nullptr, destType);
              w.text(")");
            }
          }
        }
        auto* fl = dyn_cast<Lval>(call->fn);
        // A function reached through a variable is called by that expression as it stands. Any
        // other callee is put in parentheses, so that the argument list applies to the whole of
        // it.
        if (fl && isa<Var>(fl->lv->host)) {
          exp(call->fn);
        } else {
          w.text("(");
          exp(call->fn);
          w.text(")");
        }
        w.text("(");
        w.align();
        bool first = true;
        for (const Zop::exp* a : call->args) {
          if (!first) {
            w.text(",");
            w.brk();
          }
          first = false;
          exp(a);
        }
        w.unalign();
        w.text(")");
        terminator();
        return;
      }
      default:
        break;
    }
    w.put(p.pInstr(i));
  }

  // pExpPrec
  void expPrec(int context, const Zop::exp* e) {
    // The surrounding operator passes its level as context, and needsParens decides whether e has
    // to be wrapped to keep the grouping of the tree.
    if (needsParens(context, getParenthLevel(e))) {
      w.text("(");
      exp(e);
      w.text(")");
    } else {
      exp(e);
    }
  }

  void constant(const Zop::constant* c) {
    // The buffer is reused from one constant to the next to save allocations, so it has to be
    // emptied first.
    constText.clear();
    if (appendConstText(constText, c))
      w.text(constText);
    else
      w.put(d_const(c));
  }

  // pExp
  void exp(const Zop::exp* e) {
    switch (e->kind) {
      case exp::Const:
        return constant(cast<Const>(e)->c);
      case exp::Lval:
        return lval(cast<Lval>(e)->lv);
      case exp::SizeOf:
        w.text("sizeof(");
        type(nullptr, cast<SizeOf>(e)->t);
        w.text(")");
        return;
      case exp::SizeOfE: {
        const Zop::exp* x = cast<SizeOfE>(e)->e;
        // This builtin is printed as a call of its own, with the sizeof around it dropped.
        // printZopAsIs keeps the sizeof.
        if (!opts.printZopAsIs && isPlainVar(x, "__builtin_va_arg_pack")) {
          w.text("__builtin_va_arg_pack()");
          return;
        }
        w.text("sizeof(");
        exp(x);
        w.text(")");
        return;
      }
      case exp::AlignOf:
        w.text("__alignof__(");
        type(nullptr, cast<AlignOf>(e)->t);
        w.text(")");
        return;
      case exp::AlignOfE:
        w.text("__alignof__(");
        exp(cast<AlignOfE>(e)->e);
        w.text(")");
        return;
      case exp::UnOp: {
        auto* u = cast<UnOp>(e);
        w.text(unopText(u->op));
        // The space also keeps nested operators apart: two minus signs in a row must not join into
        // a decrement.
        w.text(" ");
        expPrec(getParenthLevel(e), u->e);
        return;
      }
      case exp::BinOp:
        return binOpChain(cast<BinOp>(e));
      case exp::Question: {
        auto* q = cast<Question>(e);
        const int level = getParenthLevel(e);
        // All three operands get the level of the conditional itself, so a nested conditional is
        // treated alike in each position.
        expPrec(level, q->cond);
        w.text(" ? ");
        expPrec(level, q->e1);
        w.text(" : ");
        expPrec(level, q->e2);
        return;
      }
      case exp::CastE: {
        auto* c = cast<CastE>(e);
        w.text("(");
        type(nullptr, c->t);
        w.text(")");
        expPrec(getParenthLevel(e), c->e);
        return;
      }
      case exp::AddrOf:
        w.text("& ");
        lvalPrec(precAddrOf, cast<AddrOf>(e)->lv);
        return;
      case exp::StartOf:
        return lval(cast<StartOf>(e)->lv);
      default:
        break;
    }
    // Expression kinds without a case above, such as SizeOfStr and AddrOfLabel, are built as
    // documents.
    w.put(p.pExp(e));
  }

  // pBinOpChain: the chain's opening parentheses and alignments, outermost
  // first, then its innermost left operand, then each operator and right
  // operand from the innermost out.
  void binOpChain(const BinOp* top) {
    // The stack is shared with chains nested in the operands, which push above this one and cut
    // back to their own base. Elements are reached by index because such a push may move the
    // storage.
    const std::size_t base = spines.size();
    spines.push_back(top);
    while (auto l = dyn_cast<BinOp>(spines.back()->e1)) spines.push_back(l);
    const std::size_t k = spines.size() - base;
    auto at = [&](std::size_t j) { return spines[base + j]; };
    auto parens = [&](std::size_t j) {
      // The outermost operator is never wrapped here, as expPrec has already done that for the
      // caller. An inner one is judged against the operator just outside it.
      return j > 0 && needsParens(getParenthLevel(at(j - 1)), getParenthLevel(at(j)));
    };
    // Opens every level before the first operand. In (a + b) * c the multiplication is level 0 and
    // the addition level 1, and if level 1 needs parentheses the text starts with "(" and then a.
    for (std::size_t j = 0; j < k; ++j) {
      if (parens(j)) w.text("(");
      w.align();
    }
    const BinOp* inner = at(k - 1);
    expPrec(getParenthLevel(inner), inner->e1);
    // Goes back from the innermost level to the outermost. The example continues with " + b",
    // closes level 1 with ")", and ends with " * c" at level 0.
    for (std::size_t j = k; j-- > 0;) {
      const BinOp* b = at(j);
      w.text(" ");
      w.text(binopText(b->op));
      w.text(" ");
      expPrec(getParenthLevel(b), b->e2);
      // The alignment ends before the parenthesis is closed, the mirror of the opening order
      // above.
      w.unalign();
      if (parens(j)) w.text(")");
    }
    // Drops only this chain's entries, so the chain around it finds its own still in place.
    spines.resize(base);
  }

  // pLvalPrec
  void lvalPrec(int context, const Zop::lval* lv) {
    // A plain variable counts as level 0 and anything with an offset or a dereference as 20. The
    // variable therefore stays bare in every context above 0.
    int l = (isa<Var>(lv->host) && isa<NoOffset>(lv->off)) ? 0 : 20;
    if (l >= context) {
      w.text("(");
      lval(lv);
      w.text(")");
    } else {
      lval(lv);
    }
  }

  // pLval
  void lval(const Zop::lval* lv) {
    if (auto* v = dyn_cast<Var>(lv->host)) {
      anyText(v->v->vname);
      // The offset follows the name directly, so a variable v with a field f and an index i reads
      // v.f[i].
      return offset(lv->off);
    }
    const Zop::exp* e = cast<Mem>(lv->host)->e;
    switch (lv->off->kind) {
      case offset::NoOffset:
        w.text("*");
        expPrec(precDeref, e);
        return;
      case offset::Field: {
        auto* f = cast<Field>(lv->off);
        // A dereference followed by a field uses the arrow, and only the rest of the offset goes
        // to offset, which writes dots. Fields a and then b behind a pointer e give e->a.b.
        expPrec(precArrow, e);
        w.text("->");
        anyText(f->fi->fname);
        return offset(f->rest);
      }
      case offset::Index:
        // Brackets bind tighter than the star, so the dereference is wrapped first. The whole
        // offset is passed on, since its index has not been written yet.
        w.text("(*");
        expPrec(precDeref, e);
        w.text(")");
        return offset(lv->off);
    }
  }

  // pOffset
  void offset(const Zop::offset* o) {
    // Loops along the rest of each step instead of recursing and stops at NoOffset, which prints
    // nothing.
    for (;;) {
      if (auto* f = dyn_cast<Field>(o)) {
        w.text(".");
        anyText(f->fi->fname);
        o = f->rest;
      } else if (auto* i = dyn_cast<Index>(o)) {
        w.text("[");
        exp(i->index);
        w.text("]");
        o = i->rest;
      } else {
        return;
      }
    }
  }
};

// Only this printer's own documents are known to be what CWriter writes; a
// derived printer may print any construct otherwise.
bool writesDirectly(const defaultZopPrinterClass& p) {
  // typeid compares the exact dynamic type, where a dynamic_cast would accept a derived printer as
  // well.
  return typeid(p) == typeid(defaultZopPrinterClass) && Pretty::opts.fastMode;
}

void writeFunDecl(defaultZopPrinterClass& p, Pretty::Writer& w, fundec* f) { CWriter(p, w).funDecl(f); }

void writePrototype(defaultZopPrinterClass& p, Pretty::Writer& w, const GFun* g) {
  CWriter(p, w).prototypeAndDirective(g->fd->sfunvar, g->loc);
}

void writeVarHead(defaultZopPrinterClass& p, Pretty::Writer& w, const GVar* g) { CWriter(p, w).varHead(g); }

bool writeGlobal(defaultZopPrinterClass& p, Pretty::Writer& w, const global* g) { return CWriter(p, w).global(g); }

void writeInitElement(defaultZopPrinterClass& p, Pretty::Writer& w, int ind, const init* i) {
  // Comes before the indentation, so that the element is laid out as if by a new writer and not by
  // the layout state of the element before it.
  w.restart();
  static constexpr std::string_view blanks = "                                ";
  // ind must not be negative, as it is converted to an unsigned size. Indents up to the length of
  // blanks are cut from it without an allocation, and deeper ones build a string.
  if (static_cast<std::size_t>(ind) <= blanks.size())
    w.text(blanks.substr(0, static_cast<std::size_t>(ind)));
  else
    w.text(std::string(static_cast<std::size_t>(ind), ' '));
  // Aligned after the indent, so the lines that follow inside the element start at column ind too.
  w.align();
  CWriter(p, w).initElement(i);
  w.unalign();
}

}  // namespace Zop::printdoc

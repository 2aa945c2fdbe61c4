// The saved file image: writer and checking reader.
#include "zop/image.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "pretty.h"
#include "zop/limits.h"
#include "zop/makers.h"
#include "zop/state.h"

namespace Zop {

namespace {

// The shared record kinds, in the order their counts are stored.
enum RecKind : uint8_t { RVar, RInitInfo, RFunDec, RComp, RField, REnum, RTypeInfo, RStmt, RBlock, RCell };
// Sizes the per-kind tables on both sides and fixes how many counts the header holds, so it must
// equal the number of RecKind values. A new kind also needs a case in both contents methods, a
// fill in Reader::allocate and a new format version, since the header grows by one count.
constexpr int numRecKinds = 10;

// Nesting of immutable values (types in types, expressions in expressions)
// deeper than this is refused by both sides, so that a crafted file cannot
// exhaust the stack and every saved image can be read back. Values count as
// nestingDepth counts them; the few levels above are the global, statement
// kind, instruction or label that holds the outermost value.
constexpr int maxDepth = maxExpDepth + 8;

// Written after the last record's contents. The reader expects it exactly where its own reading
// ends, so a payload whose checksum matches but whose layout the two sides understand differently
// is still refused.
constexpr uint8_t endMarker = 0xE5;

// CRC-32 (the common polynomial), so that damage anywhere is told apart
// from a file that merely reads differently.
uint32_t crc32(std::string_view data) {
  // Built once, on the first call. Entry i is the checksum state that results from pushing the
  // byte i through eight single-bit steps, which lets the loop below handle a whole byte with one
  // lookup.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // The bits are taken lowest first: the low bit is shifted out and, if it was set, the
      // bit-reversed polynomial is mixed in.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Starting from all ones makes leading zero bytes count, and the final inversion completes the
  // usual form of this checksum. Empty data gives 0, because the two inversions cancel.
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Covers whatever is in out at the time of the call, so it must be the last thing appended. The
// low byte goes first whatever the machine's byte order: a sum of 0x11223344 is stored as 44 33 22
// 11, and decodeImage puts it together the same way.
void putCrc(std::string& out) {
  uint32_t c = crc32(out);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((c >> (8 * i)) & 0xFF));
}

// ---------------------------------------------------------------------------
// Writer

class Writer {
 public:
  // Bytes are only ever appended and nothing is patched afterwards. That is why encodeImage uses a
  // second Writer for the header, whose counts are not known until the body is finished.
  std::string out;

  // Kept out of line so that building the message takes no room in the stack frames of node, which
  // recurses once per nesting level.
  [[noreturn]] __attribute__((noinline, cold)) static void tooDeep() {
    throw ImageError("saveBinaryFile: the file nests types or expressions too deeply to be saved");
  }

  void u8(uint8_t b) { out.push_back(static_cast<char>(b)); }
  // Variable-length number: seven bits a byte, lowest group first, with the top bit set on each
  // byte but the last. For example 300 (binary 10 0101100) becomes AC 02. Values below 128 take
  // one byte and the largest 64-bit value takes ten.
  void uv(uint64_t v) {
    while (v >= 0x80) {
      u8(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    u8(static_cast<uint8_t>(v));
  }
  // Moves the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
  // become 0, 1, 2, 3. The right shift by 63 yields all ones for a negative v and zero otherwise,
  // which inverts the doubled value or leaves it alone. Doubling is done unsigned, so the extreme
  // values do not overflow.
  void sv(int64_t v) { uv((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
  void flag(bool b) { u8(b ? 1 : 0); }
  // The length comes first, so the text may hold zero bytes or anything else and needs no
  // escaping.
  void str(std::string_view s) {
    uv(s.size());
    out.append(s);
  }
  void optStr(const std::optional<std::string>& s) {
    flag(s.has_value());
    if (s) str(*s);
  }
  // Stores the bit pattern rather than a decimal form, so negative zero, infinities and NaNs come
  // back bit for bit. The bytes go lowest first, independent of the machine's order.
  void real(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(bits >> (8 * i)));
  }
  void loc(const location& l) {
    sv(l.line);
    // File names are numbered in order of first appearance. The first location in a.c writes 0 and
    // the text, the next one there writes 1; a first one in b.c writes 0 and its text, later ones
    // 2. The size is taken before the insertion, so the first name is number 0. The keys are
    // views, so the names' storage must outlive the writer.
    auto [it, fresh] = files_.emplace(l.file, static_cast<uint32_t>(files_.size()));
    if (fresh) {
      uv(0);
      str(l.file);
    } else {
      uv(it->second + 1);
    }
    sv(l.byte);
  }

  // --- shared records: 0 for none, else the record's number + 1 ---
  template <class R>
  void rec(RecKind k, const R* r) {
    if (!r) {
      uv(0);
      return;
    }
    // A record is referred to by number here and its contents are queued, not written in place.
    // This is what lets cyclic structures be saved, such as a field and its host or statements
    // that succeed each other, and it keeps long chains of blocks and statements off the stack.
    auto& ids = recIds_[k];
    auto [it, fresh] = ids.emplace(r, static_cast<uint32_t>(ids.size()));
    // Numbering and queueing happen together, so within one kind the contents leave the queue in
    // number order. Reader::contents depends on this: it stores no number and simply fills the
    // next record of the kind.
    if (fresh) work_.push_back({k, r});
    uv(it->second + 1);
  }
  template <class R>
  void recs(RecKind k, const std::vector<R*>& v) {
    uv(v.size());
    for (const R* r : v) rec(k, r);
  }
  // The number of distinct records met so far. It is final only after drain, because writing
  // contents can still discover new records.
  std::size_t count(RecKind k) const { return recIds_[k].size(); }

  // --- immutable values: 0 none, 1 a new node follows, n+2 node number n ---
  template <class T, class F>
  void node(std::unordered_map<const void*, uint32_t>& tab, const T* p, F&& body) {
    if (!p) {
      uv(0);
      return;
    }
    // Sharing goes by address, not by structure: two equal types at different addresses are
    // written twice, while one type used many times is written once. The first finished node of a
    // table has number 0 and is referred to as 2, because 0 and 1 already mean none and new.
    auto it = tab.find(p);
    if (it != tab.end()) {
      uv(it->second + 2);
      return;
    }
    uv(1);
    // The depth is shared by every table, so an expression inside a type inside an attribute
    // counts as three levels. The reader uses the same limit and counts at the same places;
    // changing one side alone would make some images unreadable.
    if (++depth_ > maxDepth) tooDeep();
    // The body writes the parts first, so inner nodes are numbered before outer ones: with an
    // empty table, a new pointer to a new int gives the int number 0 and the pointer number 1. The
    // body may also grow this same table, so the iterator found above is not used again
    // afterwards.
    body(p);
    --depth_;
    // Numbered once complete, as the reader numbers it.
    tab.emplace(p, static_cast<uint32_t>(tab.size()));
  }

  void attrs(const attributes& a) {
    uv(a.size());
    for (const attribute* x : a) attr(x);
  }
  void attr(const attribute* a) {
    node(attrT_, a, [&](const attribute* x) {
      str(x->name);
      params(x->params);
    });
  }
  void params(const std::vector<const attrparam*>& ps) {
    uv(ps.size());
    for (const attrparam* p : ps) param(p);
  }
  void param(const attrparam* a) {
    node(paramT_, a, [&](const attrparam* p) {
      // The enumerator's own value goes into the file, here and for the other kind and operator
      // bytes. Reordering or inserting enumerators therefore changes the meaning of images already
      // saved. The order of the writes in each case below is equally part of the format and must
      // match Reader::param.
      u8(p->kind);
      switch (p->kind) {
        case attrparam::AInt: sv(cast<AInt>(p)->value); break;
        case attrparam::AStr: str(cast<AStr>(p)->s); break;
        case attrparam::ACons:
          str(cast<ACons>(p)->name);
          params(cast<ACons>(p)->args);
          break;
        case attrparam::ASizeOf: type(cast<ASizeOf>(p)->t); break;
        case attrparam::ASizeOfE: param(cast<ASizeOfE>(p)->a); break;
        case attrparam::ASizeOfS: sig(cast<ASizeOfS>(p)->sig); break;
        case attrparam::AAlignOf: type(cast<AAlignOf>(p)->t); break;
        case attrparam::AAlignOfE: param(cast<AAlignOfE>(p)->a); break;
        case attrparam::AAlignOfS: sig(cast<AAlignOfS>(p)->sig); break;
        case attrparam::AUnOp:
          u8(cast<AUnOp>(p)->op);
          param(cast<AUnOp>(p)->a);
          break;
        case attrparam::ABinOp:
          u8(cast<ABinOp>(p)->op);
          param(cast<ABinOp>(p)->a1);
          param(cast<ABinOp>(p)->a2);
          break;
        case attrparam::ADot:
          param(cast<ADot>(p)->a);
          str(cast<ADot>(p)->field);
          break;
        case attrparam::AStar: param(cast<AStar>(p)->a); break;
        case attrparam::AAddrOf: param(cast<AAddrOf>(p)->a); break;
        case attrparam::AIndex:
          param(cast<AIndex>(p)->a);
          param(cast<AIndex>(p)->index);
          break;
        case attrparam::AQuestion:
          param(cast<AQuestion>(p)->cond);
          param(cast<AQuestion>(p)->a1);
          param(cast<AQuestion>(p)->a2);
          break;
      }
    });
  }
  void sig(const typsig* s) {
    node(sigT_, s, [&](const typsig* x) {
      u8(x->kind);
      switch (x->kind) {
        case typsig::TSArray: {
          auto a = cast<TSArray>(x);
          sig(a->base);
          // The flag keeps an array without a length apart from one of length 0: the first writes
          // 0, the second writes 1 and then 0.
          flag(a->len.has_value());
          if (a->len) sv(*a->len);
          attrs(a->attrs);
          break;
        }
        case typsig::TSPtr:
          sig(cast<TSPtr>(x)->base);
          attrs(cast<TSPtr>(x)->attrs);
          break;
        case typsig::TSComp:
          flag(cast<TSComp>(x)->isstruct);
          str(cast<TSComp>(x)->name);
          attrs(cast<TSComp>(x)->attrs);
          break;
        case typsig::TSFun: {
          auto f = cast<TSFun>(x);
          sig(f->ret);
          uv(f->args.size());
          for (const typsig* a : f->args) sig(a);
          flag(f->isva);
          attrs(f->attrs);
          break;
        }
        case typsig::TSEnum:
          str(cast<TSEnum>(x)->name);
          attrs(cast<TSEnum>(x)->attrs);
          break;
        case typsig::TSBase: type(cast<TSBase>(x)->t); break;
      }
    });
  }
  void type(const typ* t) {
    node(typT_, t, [&](const typ* x) {
      u8(x->kind);
      switch (x->kind) {
        case typ::TVoid:
        case typ::TBuiltin_va_list: break;
        case typ::TInt: u8(cast<TInt>(x)->ik); break;
        case typ::TFloat: u8(cast<TFloat>(x)->fk); break;
        case typ::TPtr: type(cast<TPtr>(x)->base); break;
        case typ::TArray:
          type(cast<TArray>(x)->base);
          // The length may be null, which node writes as 0; Reader::type accepts an absent
          // expression at this one place.
          expr(cast<TArray>(x)->len);
          break;
        case typ::TFun: {
          auto f = cast<TFun>(x);
          type(f->ret);
          // Separates a function type with no argument list at all (one byte, 0) from one with an
          // empty list (1, then a count of 0).
          flag(f->args.has_value());
          if (f->args) {
            uv(f->args->size());
            for (const funarg& a : *f->args) {
              str(a.name);
              type(a.type);
              attrs(a.attrs);
            }
          }
          flag(f->isva);
          break;
        }
        // Named, struct and enum types refer to shared records, so the walk stops here instead of
        // entering the definition. Without that a struct holding a pointer to itself would recurse
        // until the depth limit.
        case typ::TNamed: rec(RTypeInfo, cast<TNamed>(x)->ti); break;
        case typ::TComp: rec(RComp, cast<TComp>(x)->ci); break;
        case typ::TEnum: rec(REnum, cast<TEnum>(x)->ei); break;
      }
      // Common to every kind, and written last; this is why each case of Reader::type ends with a
      // call of attrs().
      attrs(x->attrs);
    });
  }
  void constant_(const constant* c) {
    node(constT_, c, [&](const constant* x) {
      u8(x->kind);
      switch (x->kind) {
        case constant::CInt64:
          sv(cast<CInt64>(x)->value);
          u8(cast<CInt64>(x)->ik);
          // Copied into an optional so that a constant without text and one with empty text remain
          // different after loading.
          optStr(cast<CInt64>(x)->text ? std::optional<std::string>(*cast<CInt64>(x)->text) : std::nullopt);
          break;
        case constant::CStr: str(cast<CStr>(x)->s); break;
        case constant::CWStr:
          uv(cast<CWStr>(x)->chars.size());
          for (int64_t ch : cast<CWStr>(x)->chars) sv(ch);
          break;
        // Passes through an unsigned byte so that the stored value does not depend on whether char
        // is signed; a char of -1 is stored as FF and cast back by the reader.
        case constant::CChr: u8(static_cast<uint8_t>(cast<CChr>(x)->c)); break;
        case constant::CReal:
          real(cast<CReal>(x)->value);
          u8(cast<CReal>(x)->fk);
          optStr(cast<CReal>(x)->text);
          break;
        case constant::CEnum:
          expr(cast<CEnum>(x)->value);
          str(cast<CEnum>(x)->name);
          rec(REnum, cast<CEnum>(x)->ei);
          break;
      }
    });
  }
  void exprs(const std::vector<const exp*>& es) {
    uv(es.size());
    for (const exp* e : es) expr(e);
  }
  void expr(const exp* e) {
    node(expT_, e, [&](const exp* x) {
      u8(x->kind);
      switch (x->kind) {
        case exp::Const: constant_(cast<Const>(x)->c); break;
        case exp::Lval: lv(cast<Lval>(x)->lv); break;
        case exp::SizeOf: type(cast<SizeOf>(x)->t); break;
        case exp::SizeOfE: expr(cast<SizeOfE>(x)->e); break;
        case exp::SizeOfStr: str(cast<SizeOfStr>(x)->s); break;
        case exp::AlignOf: type(cast<AlignOf>(x)->t); break;
        case exp::AlignOfE: expr(cast<AlignOfE>(x)->e); break;
        case exp::UnOp:
          u8(cast<UnOp>(x)->op);
          expr(cast<UnOp>(x)->e);
          type(cast<UnOp>(x)->t);
          break;
        case exp::BinOp:
          u8(cast<BinOp>(x)->op);
          expr(cast<BinOp>(x)->e1);
          expr(cast<BinOp>(x)->e2);
          type(cast<BinOp>(x)->t);
          break;
        case exp::Question:
          expr(cast<Question>(x)->cond);
          expr(cast<Question>(x)->e1);
          expr(cast<Question>(x)->e2);
          type(cast<Question>(x)->t);
          break;
        case exp::CastE:
          type(cast<CastE>(x)->t);
          expr(cast<CastE>(x)->e);
          break;
        case exp::AddrOf: lv(cast<AddrOf>(x)->lv); break;
        // The label's cell is a record of its own, not replaced by the statement it holds.
        // Expressions and gotos that share one cell still share it after loading, so redirecting
        // the cell redirects them together.
        case exp::AddrOfLabel: rec(RCell, cast<AddrOfLabel>(x)->target); break;
        case exp::StartOf: lv(cast<StartOf>(x)->lv); break;
      }
    });
  }
  void lv(const lval* l) {
    node(lvalT_, l, [&](const lval* x) {
      // The host is written in place, as 0 and a variable or 1 and an address expression, and gets
      // no number of its own. Two lvalues that share a host object therefore get separate hosts
      // when loaded.
      if (auto v = dyn_cast<Var>(x->host)) {
        u8(0);
        rec(RVar, v->v);
      } else {
        u8(1);
        expr(cast<Mem>(x->host)->e);
      }
      off(x->off);
    });
  }
  void off(const offset* o) {
    // The end of a chain is itself a node: NoOffset writes its kind and nothing more. The offset
    // x.f[2] is thus a field, then an index, then NoOffset, nested three deep.
    node(offT_, o, [&](const offset* x) {
      u8(x->kind);
      if (auto f = dyn_cast<Field>(x)) {
        rec(RField, f->fi);
        off(f->rest);
      } else if (auto i = dyn_cast<Index>(x)) {
        expr(i->index);
        off(i->rest);
      }
    });
  }
  void ini(const init* i) {
    node(initT_, i, [&](const init* x) {
      u8(x->kind);
      if (auto s = dyn_cast<SingleInit>(x)) {
        expr(s->e);
      } else {
        auto c = cast<CompoundInit>(x);
        type(c->t);
        uv(c->inits.size());
        // Each part is a pair of the place it initialises and its value, and the order of the
        // parts is kept.
        for (const initpart& p : c->inits) {
          off(p.first);
          ini(p.second);
        }
      }
    });
  }
  void instrs(const std::vector<const instr*>& is) {
    uv(is.size());
    for (const instr* i : is) ins(i);
  }
  void ins(const instr* i) {
    node(instrT_, i, [&](const instr* x) {
      u8(x->kind);
      switch (x->kind) {
        case instr::Assign:
          lv(cast<Assign>(x)->lv);
          expr(cast<Assign>(x)->e);
          loc(cast<Assign>(x)->loc);
          break;
        case instr::Call:
          // Null for a call without a result. This is the lvalue that Reader::ins reads as
          // optional; in an assignment or an asm output a null one would be refused on loading.
          lv(cast<Call>(x)->result);
          expr(cast<Call>(x)->fn);
          exprs(cast<Call>(x)->args);
          loc(cast<Call>(x)->loc);
          break;
        case instr::Asm: {
          auto a = cast<Asm>(x);
          attrs(a->attrs);
          strs(a->templates);
          uv(a->outputs.size());
          for (const asmoutput& o : a->outputs) {
            optStr(o.name);
            str(o.constraint);
            lv(o.lv);
          }
          uv(a->inputs.size());
          for (const asminput& in : a->inputs) {
            optStr(in.name);
            str(in.constraint);
            expr(in.e);
          }
          strs(a->clobbers);
          loc(a->loc);
          break;
        }
      }
    });
  }
  void strs(const std::vector<std::string>& v) {
    uv(v.size());
    for (const std::string& s : v) str(s);
  }
  void lab(const label* l) {
    node(labelT_, l, [&](const label* x) {
      u8(x->kind);
      switch (x->kind) {
        case label::Label:
          str(cast<Label>(x)->name);
          loc(cast<Label>(x)->loc);
          flag(cast<Label>(x)->fromSource);
          break;
        case label::Case:
          expr(cast<Case>(x)->e);
          loc(cast<Case>(x)->loc);
          break;
        case label::CaseRange:
          expr(cast<CaseRange>(x)->lo);
          expr(cast<CaseRange>(x)->hi);
          loc(cast<CaseRange>(x)->loc);
          break;
        case label::Default: loc(cast<Default>(x)->loc); break;
      }
    });
  }
  void kind(const stmtkind* k) {
    node(kindT_, k, [&](const stmtkind* x) {
      u8(x->kind);
      switch (x->kind) {
        case stmtkind::Instr: instrs(cast<Instr>(x)->instrs); break;
        case stmtkind::Return:
          expr(cast<Return>(x)->e);
          loc(cast<Return>(x)->loc);
          break;
        case stmtkind::Goto:
          rec(RCell, cast<Goto>(x)->target);
          loc(cast<Goto>(x)->loc);
          break;
        case stmtkind::ComputedGoto:
          expr(cast<ComputedGoto>(x)->e);
          loc(cast<ComputedGoto>(x)->loc);
          break;
        case stmtkind::Break: loc(cast<Break>(x)->loc); break;
        case stmtkind::Continue: loc(cast<Continue>(x)->loc); break;
        case stmtkind::If:
          expr(cast<If>(x)->cond);
          // Blocks are records, so the statements in them are queued rather than entered. Deeply
          // nested ifs and loops therefore use neither stack nor the nesting limit, which applies
          // to the immutable values alone.
          rec(RBlock, cast<If>(x)->thenBlock);
          rec(RBlock, cast<If>(x)->elseBlock);
          loc(cast<If>(x)->loc);
          break;
        case stmtkind::Switch:
          expr(cast<Switch>(x)->e);
          rec(RBlock, cast<Switch>(x)->body);
          // References to statements that normally also sit in the body; whichever is met first
          // gives a statement its number, and its contents are written once.
          recs(RStmt, cast<Switch>(x)->cases);
          loc(cast<Switch>(x)->loc);
          break;
        case stmtkind::Loop:
          rec(RBlock, cast<Loop>(x)->body);
          loc(cast<Loop>(x)->loc);
          // These two may be null, and the reader accepts that. The statements elsewhere in this
          // method must be present.
          rec(RStmt, cast<Loop>(x)->continueStmt);
          rec(RStmt, cast<Loop>(x)->breakStmt);
          break;
        case stmtkind::Block: rec(RBlock, cast<Block>(x)->b); break;
        case stmtkind::TryFinally:
          rec(RBlock, cast<TryFinally>(x)->body);
          rec(RBlock, cast<TryFinally>(x)->finally);
          loc(cast<TryFinally>(x)->loc);
          break;
        case stmtkind::TryExcept:
          rec(RBlock, cast<TryExcept>(x)->body);
          instrs(cast<TryExcept>(x)->filterInstrs);
          expr(cast<TryExcept>(x)->filter);
          rec(RBlock, cast<TryExcept>(x)->handler);
          loc(cast<TryExcept>(x)->loc);
          break;
        case stmtkind::TavSpawn:
          expr(cast<TavSpawn>(x)->fn);
          exprs(cast<TavSpawn>(x)->args);
          loc(cast<TavSpawn>(x)->loc);
          break;
        case stmtkind::TavFun:
          rec(RFunDec, cast<TavFun>(x)->fd);
          loc(cast<TavFun>(x)->loc);
          break;
      }
    });
  }
  void glob(const global* g) {
    node(globT_, g, [&](const global* x) {
      u8(x->kind);
      switch (x->kind) {
        case global::GType: rec(RTypeInfo, cast<GType>(x)->ti); break;
        case global::GCompDef: rec(RComp, cast<GCompDef>(x)->ci); break;
        case global::GCompDecl: rec(RComp, cast<GCompDecl>(x)->ci); break;
        case global::GEnumDef: rec(REnum, cast<GEnumDef>(x)->ei); break;
        case global::GEnumDecl: rec(REnum, cast<GEnumDecl>(x)->ei); break;
        case global::GVarDecl: rec(RVar, cast<GVarDecl>(x)->v); break;
        case global::GVar:
          rec(RVar, cast<GVar>(x)->v);
          rec(RInitInfo, cast<GVar>(x)->ii);
          break;
        case global::GFun: rec(RFunDec, cast<GFun>(x)->fd); break;
        case global::GAsm: str(cast<GAsm>(x)->text); break;
        case global::GPragma: attr(cast<GPragma>(x)->attr); break;
        case global::GText: str(cast<GText>(x)->text); break;
      }
      // A GText has no location in the file; the reader's case for it reads none either. For the
      // other kinds the location comes last.
      if (x->kind != global::GText) loc(get_globalLoc(x));
    });
  }

  // The contents of one record.
  void contents(RecKind k, const void* p) {
    // The kind byte lets records of different kinds follow one another in queue order, with no
    // need to group them.
    u8(k);
    switch (k) {
      case RVar: {
        auto v = static_cast<const varinfo*>(p);
        str(v->vname);
        type(v->vtype);
        attrs(v->vattr);
        u8(v->vstorage);
        flag(v->vglob);
        flag(v->vinline);
        loc(v->vloc);
        // A slot shared with the variable's GVar is one record, so after loading both still point
        // at the same initinfo and a change through one is seen through the other.
        rec(RInitInfo, v->vinit);
        sv(v->vid);
        flag(v->vaddrtaken);
        flag(v->vreferenced);
        // A description is kept as its text.
        flag(v->vdescription.kind() != Pretty::DocKind::Nil);
        if (v->vdescription.kind() != Pretty::DocKind::Nil)
          str(Pretty::sprint(1000000, v->vdescription));
        flag(v->vdescriptionpure);
        break;
      }
      case RInitInfo: ini(static_cast<const initinfo*>(p)->init); break;
      case RFunDec: {
        auto f = static_cast<const fundec*>(p);
        rec(RVar, f->sfunvar);
        recs(RVar, f->sformals.vec());
        recs(RVar, f->slocals.vec());
        sv(f->smaxid);
        rec(RBlock, f->sbody);
        // The flag keeps an unset maximum apart from a maximum of 0; the value follows only when
        // there is one.
        flag(f->smaxsid.has_value());
        if (f->smaxsid) sv(*f->smaxsid);
        recs(RStmt, f->sstmts);
        break;
      }
      case RComp: {
        auto c = static_cast<const compinfo*>(p);
        flag(c->cisstruct);
        str(c->cname);
        sv(c->ckey);
        // The fields point back to their struct through fhost. The cycle ends because a record's
        // second mention writes just its number.
        recs(RField, c->cfields);
        attrs(c->cattr);
        flag(c->cdefined);
        flag(c->creferenced);
        break;
      }
      case RField: {
        auto f = static_cast<const fieldinfo*>(p);
        rec(RComp, f->fhost);
        str(f->fname);
        type(f->ftype);
        // A width of 0 is a value of its own and differs from no width: none is written as 0,
        // width 0 as 1 and then 0.
        flag(f->fwidth.has_value());
        if (f->fwidth) sv(*f->fwidth);
        attrs(f->fattr);
        loc(f->floc);
        break;
      }
      case REnum: {
        auto e = static_cast<const enuminfo*>(p);
        str(e->ename);
        uv(e->eitems.size());
        for (const enumitem& it : e->eitems) {
          str(it.name);
          expr(it.value);
          loc(it.loc);
        }
        attrs(e->eattr);
        flag(e->ereferenced);
        u8(e->ekind);
        break;
      }
      case RTypeInfo: {
        auto t = static_cast<const typeinfo*>(p);
        str(t->tname);
        type(t->ttype);
        flag(t->treferenced);
        break;
      }
      case RStmt: {
        auto s = static_cast<const stmt*>(p);
        uv(s->slabels.size());
        for (const label* l : s->slabels) lab(l);
        kind(s->skind);
        sv(s->sid);
        // Successors and predecessors form a graph with cycles, so the lists are written as record
        // numbers and kept in order, duplicates included.
        recs(RStmt, s->ssuccs);
        recs(RStmt, s->spreds);
        flag(s->scps);
        break;
      }
      case RBlock: {
        auto b = static_cast<const block*>(p);
        attrs(b->battrs);
        recs(RStmt, b->bstmts);
        break;
      }
      // The cell must hold a statement by the time the file is saved. A null one would be written
      // as 0, which Reader::contents refuses as a missing statement.
      case RCell: rec(RStmt, *static_cast<const stmtcell*>(p)); break;
    }
  }

  // Writes the contents of every record met so far, and of those they lead to.
  void drain() {
    while (!work_.empty()) {
      // The entry is copied and removed before its contents are written, because writing them may
      // append to the queue. The loop ends since a record is queued just once, when it gets its
      // number.
      auto [k, p] = work_.front();
      work_.pop_front();
      contents(k, p);
    }
  }

 private:
  // One table per kind, keyed by address. Numbers start from 0 in each, so a number means
  // something only together with its kind.
  std::unordered_map<const void*, uint32_t> recIds_[numRecKinds];
  std::deque<std::pair<RecKind, const void*>> work_;
  std::unordered_map<std::string_view, uint32_t> files_;
  // One numbering per type of value, matching the vectors of the same names in Reader. Merging or
  // splitting tables on one side would shift the numbers the other side expects.
  std::unordered_map<const void*, uint32_t> attrT_, paramT_, sigT_, typT_, constT_, expT_, lvalT_,
      offT_, initT_, instrT_, labelT_, kindT_, globT_;
  int depth_ = 0;
};

// ---------------------------------------------------------------------------
// Reader

class Reader {
 public:
  // Keeps a view, so the bytes must outlive the reader. Strings are copied out or interned, so the
  // loaded file does not depend on them.
  explicit Reader(std::string_view in) : in_(in) {}

  // Out of line, so that the message building takes no room in the frames
  // of the (recursive) readers.
  [[noreturn]] __attribute__((noinline, cold)) void fail(const char* what) const {
    // The position is where reading stopped, usually just after the offending item. It counts from
    // the start of this reader's view, which decodeImage begins behind the magic number.
    throw ImageError("loadBinaryFile: damaged file: " + std::string(what) + " at byte " +
                     std::to_string(pos_));
  }
  [[noreturn]] __attribute__((noinline, cold)) void fail(const char* a, const char* b,
                                                         const char* c = "") const {
    fail((std::string(a) + b + c).c_str());
  }
  [[noreturn]] __attribute__((noinline, cold)) void failTag(const char* what, unsigned b) const {
    fail((std::string("bad ") + what + " tag " + std::to_string(b)).c_str());
  }

  std::size_t remaining() const { return in_.size() - pos_; }
  bool atEnd() const { return pos_ == in_.size(); }

  uint8_t u8() {
    // The other readers either come through here byte by byte or compare a length with remaining()
    // first, so no read goes past the end of the data.
    if (pos_ >= in_.size()) fail("unexpected end of data");
    return static_cast<uint8_t>(in_[pos_++]);
  }
  uint64_t uv() {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      // Shifts run 0, 7, ... 63, which allows ten bytes, as many as the writer can need. An
      // eleventh is refused before the shift reaches 70, which would be undefined for a 64-bit
      // value.
      if (shift > 63) fail("number too long");
      uint8_t b = u8();
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
  }
  int64_t sv() {
    uint64_t u = uv();
    // Undoes Writer::sv: the low bit selects whether the rest is inverted. For u = 3 the rest is 1
    // and the mask is -1, giving -2; for u = 2 the mask is 0 and the result is 1.
    return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
  }
  int svInt() {
    int64_t v = sv();
    // The record fields read this way are plain ints while the file holds 64-bit numbers, so a
    // value that does not fit is an error and is not cut down.
    if (v < INT32_MIN || v > INT32_MAX) fail("number out of range");
    return static_cast<int>(v);
  }
  bool flag() {
    uint8_t b = u8();
    // Only 0 and 1 are ever written, so another value means that reader and data are out of step;
    // stopping here reports it near the cause.
    if (b > 1) fail("bad flag");
    return b == 1;
  }
  template <class E>
  E tag(unsigned limit, const char* what) {
    uint8_t b = u8();
    // The limit is the first value not allowed, so it must grow when the enumeration does.
    // Checking before the cast keeps out values for which the callers' switches have no case.
    if (b >= limit) failTag(what, b);
    return static_cast<E>(b);
  }
  // A count of items that each take at least one byte.
  std::size_t count() {
    uint64_t n = uv();
    // Checked before the callers reserve room, so a wrong count cannot ask for far more memory
    // than the data could justify. For instance a count of 1000 with 20 bytes left is refused at
    // once.
    if (n > remaining()) fail("list longer than the data");
    return static_cast<std::size_t>(n);
  }
  std::string str() {
    uint64_t n = uv();
    if (n > remaining()) fail("string longer than the data");
    std::string s(in_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  std::optional<std::string> optStr() {
    if (!flag()) return std::nullopt;
    return str();
  }
  double real() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(u8()) << (8 * i);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  location loc() {
    location l;
    l.line = svInt();
    uint64_t k = uv();
    if (k == 0) {
      // A 0 announces a new name, which takes the next number just as in Writer::loc. The string
      // read is a temporary, so the view kept in files_ has to be that of the interned text.
      files_.push_back(internString(str()));
      l.file = files_.back();
    } else {
      // k is at least 1 here, so subtracting cannot wrap around.
      if (k - 1 >= files_.size()) fail("bad file-name reference");
      l.file = files_[k - 1];
    }
    l.byte = svInt();
    return l;
  }

  // --- shared records ---
  void allocate(const uint64_t counts[numRecKinds]) {
    // Every record's contents take at least one byte.
    uint64_t total = 0;
    for (int k = 0; k < numRecKinds; ++k) {
      // Testing each count by itself first bounds it by the data size, so the sum of the ten
      // cannot overflow before it is tested in turn.
      if (counts[k] > remaining()) fail("more records than data");
      total += counts[k];
    }
    if (total > remaining()) fail("more records than data");
    // Makes blank records up front, which fixes their addresses. References can then be resolved
    // at once, even to records whose contents come much later, and no second pass is needed to
    // connect them. Must run once, before the first global is read.
    auto fill = [&](auto& v, uint64_t n) {
      using R = std::remove_pointer_t<typename std::remove_reference_t<decltype(v)>::value_type>;
      v.reserve(n);
      for (uint64_t i = 0; i < n; ++i) v.push_back(mk<R>());
    };
    fill(vars_, counts[RVar]);
    fill(initinfos_, counts[RInitInfo]);
    fill(fundecs_, counts[RFunDec]);
    fill(comps_, counts[RComp]);
    fill(fields_, counts[RField]);
    fill(enums_, counts[REnum]);
    fill(typeinfos_, counts[RTypeInfo]);
    fill(stmts_, counts[RStmt]);
    fill(blocks_, counts[RBlock]);
    // Cells start out holding null and get their statement when their contents are read; until
    // then they may be stored but not followed.
    for (uint64_t i = 0; i < counts[RCell]; ++i) cells_.push_back(newStmtCell(nullptr));
    for (int k = 0; k < numRecKinds; ++k) total_[k] = counts[k];
  }
  template <class R>
  R* rec(std::vector<R*>& v, bool optional, const char* what) {
    // Numbers are stored plus one: 0 is none, and 1 is the first record of the kind. The record
    // returned may still be blank.
    uint64_t k = uv();
    if (k == 0) {
      if (!optional) fail("missing ", what);
      return nullptr;
    }
    if (k - 1 >= v.size()) fail("bad ", what, " reference");
    return v[k - 1];
  }
  template <class R>
  std::vector<R*> recs(std::vector<R*>& v, const char* what) {
    std::size_t n = count();
    std::vector<R*> out;
    out.reserve(n);
    // Null entries are refused, whereas Writer::recs would write one as 0; lists of records must
    // not contain null when saved.
    for (std::size_t i = 0; i < n; ++i) out.push_back(rec(v, false, what));
    return out;
  }
  varinfo* var(bool opt = false) { return rec(vars_, opt, "variable"); }
  stmt* st(bool opt = false) { return rec(stmts_, opt, "statement"); }
  block* blk() { return rec(blocks_, false, "block"); }
  compinfo* comp() { return rec(comps_, false, "struct"); }
  enuminfo* enm() { return rec(enums_, false, "enum"); }
  typeinfo* tinfo() { return rec(typeinfos_, false, "typedef"); }
  fundec* fun() { return rec(fundecs_, false, "function"); }
  stmtcell* cell() { return rec(cells_, false, "label cell"); }

  // --- immutable values ---
  template <class T, class F>
  const T* node(std::vector<const T*>& tab, bool optional, const char* what, F&& body) {
    uint64_t v = uv();
    if (v == 0) {
      if (!optional) fail("missing ", what);
      return nullptr;
    }
    // A reference can name only a node that is already complete, as nodes enter the table after
    // their body. A value can therefore not contain itself other than through a shared record.
    if (v >= 2) {
      if (v - 2 >= tab.size()) fail("bad ", what, " reference");
      return tab[v - 2];
    }
    // The same limit and counting as in Writer::node, so whatever the writer accepted is accepted
    // here. References do not count, in either direction, since they add no recursion.
    if (++depth_ > maxDepth) fail("values nested too deeply");
    const T* r = body();
    --depth_;
    // Added after the body, and so after any nodes inside it, which reproduces the writer's
    // numbers. Adding it earlier would shift the numbers of nested nodes of the same type.
    tab.push_back(r);
    return r;
  }

  attributes attrs() {
    std::size_t n = count();
    attributes a;
    a.reserve(n);
    for (std::size_t i = 0; i < n; ++i) a.push_back(attr());
    return a;
  }
  const attribute* attr() {
    return node(attrT_, false, "attribute", [&]() -> const attribute* {
      // Read into a local first because C++ does not fix the order in which arguments are
      // evaluated. Here and in the methods below, a call that builds a node may contain at most
      // one argument that reads from the data; earlier parts are read in statements of their own,
      // in the order the writer put them.
      std::string name = str();
      return mk<attribute>(std::move(name), params());
    });
  }
  std::vector<const attrparam*> params() {
    std::size_t n = count();
    std::vector<const attrparam*> ps;
    ps.reserve(n);
    for (std::size_t i = 0; i < n; ++i) ps.push_back(param());
    return ps;
  }
  const attrparam* param() {
    return node(paramT_, false, "attribute parameter", [&]() -> const attrparam* {
      auto k = tag<attrparam::Kind>(16, "attribute parameter");
      switch (k) {
        case attrparam::AInt: {
          int64_t v = sv();
          // The file stores 64 bits but AInt takes an int, so the range is checked before the
          // cast.
          if (v < INT32_MIN || v > INT32_MAX) fail("attribute integer out of range");
          return mk<AInt>(static_cast<int>(v));
        }
        case attrparam::AStr: return mk<AStr>(str());
        case attrparam::ACons: {
          std::string n = str();
          return mk<ACons>(std::move(n), params());
        }
        case attrparam::ASizeOf: return mk<ASizeOf>(type());
        case attrparam::ASizeOfE: return mk<ASizeOfE>(param());
        case attrparam::ASizeOfS: return mk<ASizeOfS>(sig());
        case attrparam::AAlignOf: return mk<AAlignOf>(type());
        case attrparam::AAlignOfE: return mk<AAlignOfE>(param());
        case attrparam::AAlignOfS: return mk<AAlignOfS>(sig());
        case attrparam::AUnOp: {
          auto op = tag<unop>(3, "operator");
          return mk<AUnOp>(op, param());
        }
        case attrparam::ABinOp: {
          auto op = tag<binop>(22, "operator");
          const attrparam* a = param();
          return mk<ABinOp>(op, a, param());
        }
        case attrparam::ADot: {
          const attrparam* a = param();
          return mk<ADot>(a, str());
        }
        case attrparam::AStar: return mk<AStar>(param());
        case attrparam::AAddrOf: return mk<AAddrOf>(param());
        case attrparam::AIndex: {
          const attrparam* a = param();
          return mk<AIndex>(a, param());
        }
        case attrparam::AQuestion: {
          const attrparam* c = param();
          const attrparam* a = param();
          return mk<AQuestion>(c, a, param());
        }
      }
      // The sixteen cases above match the limit given to tag. A new kind needs a case here and in
      // Writer::param, and a higher limit; the same holds for the other node readers below.
      return nullptr;
    });
  }
  const typsig* sig() {
    return node(sigT_, false, "type signature", [&]() -> const typsig* {
      auto k = tag<typsig::Kind>(6, "type signature");
      switch (k) {
        case typsig::TSArray: {
          const typsig* b = sig();
          std::optional<int64_t> len;
          // Stays empty when the flag is 0, so an unknown length does not turn into 0.
          if (flag()) len = sv();
          return mk<TSArray>(b, len, attrs());
        }
        case typsig::TSPtr: {
          const typsig* b = sig();
          return mk<TSPtr>(b, attrs());
        }
        case typsig::TSComp: {
          bool s = flag();
          std::string n = str();
          return mk<TSComp>(s, std::move(n), attrs());
        }
        case typsig::TSFun: {
          const typsig* r = sig();
          std::size_t n = count();
          std::vector<const typsig*> as;
          as.reserve(n);
          for (std::size_t i = 0; i < n; ++i) as.push_back(sig());
          bool va = flag();
          return mk<TSFun>(r, std::move(as), va, attrs());
        }
        case typsig::TSEnum: {
          std::string n = str();
          return mk<TSEnum>(std::move(n), attrs());
        }
        case typsig::TSBase: return mk<TSBase>(type());
      }
      return nullptr;
    });
  }
  const typ* type(bool optional = false) {
    return node(typT_, optional, "type", [&]() -> const typ* {
      auto k = tag<typ::Kind>(10, "type");
      switch (k) {
        case typ::TVoid: return mk<TVoid>(attrs());
        case typ::TBuiltin_va_list: return mk<TBuiltin_va_list>(attrs());
        case typ::TInt: {
          auto ik = tag<ikind>(12, "integer kind");
          return mk<TInt>(ik, attrs());
        }
        case typ::TFloat: {
          auto fk = tag<fkind>(3, "floating kind");
          return mk<TFloat>(fk, attrs());
        }
        case typ::TPtr: {
          const typ* b = type();
          return mk<TPtr>(b, attrs());
        }
        case typ::TArray: {
          const typ* b = type();
          // Null is allowed here: an array type without a length.
          const exp* len = expr(true);
          return mk<TArray>(b, len, attrs());
        }
        case typ::TFun: {
          const typ* r = type();
          std::optional<std::vector<funarg>> args;
          if (flag()) {
            std::size_t n = count();
            // Creating the list before reading its items makes an empty argument list differ from
            // an absent one, which leaves args without a value.
            args.emplace();
            args->reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
              funarg a;
              a.name = str();
              a.type = type();
              a.attrs = attrs();
              args->push_back(std::move(a));
            }
          }
          bool va = flag();
          return mk<TFun>(r, std::move(args), va, attrs());
        }
        case typ::TNamed: {
          // The typeinfo may still be blank at this point, as globals are read before most
          // contents. Types, expressions and statements under construction may keep the address of
          // a record but must not rely on what is in it; this applies to structs, enums, variables
          // and cells as well.
          typeinfo* ti = tinfo();
          return mk<TNamed>(ti, attrs());
        }
        case typ::TComp: {
          compinfo* ci = comp();
          return mk<TComp>(ci, attrs());
        }
        case typ::TEnum: {
          enuminfo* ei = enm();
          return mk<TEnum>(ei, attrs());
        }
      }
      return nullptr;
    });
  }
  const constant* constant_() {
    return node(constT_, false, "constant", [&]() -> const constant* {
      auto k = tag<constant::Kind>(6, "constant");
      switch (k) {
        case constant::CInt64: {
          int64_t v = sv();
          auto ik = tag<ikind>(12, "integer kind");
          return mk<CInt64>(v, ik, optStr());
        }
        case constant::CStr: return mk<CStr>(str());
        case constant::CWStr: {
          std::size_t n = count();
          std::vector<int64_t> cs;
          cs.reserve(n);
          for (std::size_t i = 0; i < n; ++i) cs.push_back(sv());
          return mk<CWStr>(std::move(cs));
        }
        case constant::CChr: return mk<CChr>(static_cast<char>(u8()));
        case constant::CReal: {
          double d = real();
          auto fk = tag<fkind>(3, "floating kind");
          return mk<CReal>(d, fk, optStr());
        }
        case constant::CEnum: {
          // Three parts in the order value, name, enum, so the first two are read into locals and
          // the record reference is left as the one reading argument.
          const exp* v = expr();
          std::string n = str();
          return mk<CEnum>(v, std::move(n), enm());
        }
      }
      return nullptr;
    });
  }
  std::vector<const exp*> exprs() {
    std::size_t n = count();
    std::vector<const exp*> es;
    es.reserve(n);
    for (std::size_t i = 0; i < n; ++i) es.push_back(expr());
    return es;
  }
  const exp* expr(bool optional = false) {
    return node(expT_, optional, "expression", [&]() -> const exp* {
      auto k = tag<exp::Kind>(14, "expression");
      switch (k) {
        case exp::Const: return mk<Const>(constant_());
        case exp::Lval: return mk<Lval>(lv());
        case exp::SizeOf: return mk<SizeOf>(type());
        case exp::SizeOfE: return mk<SizeOfE>(expr());
        case exp::SizeOfStr: return mk<SizeOfStr>(str());
        case exp::AlignOf: return mk<AlignOf>(type());
        case exp::AlignOfE: return mk<AlignOfE>(expr());
        case exp::UnOp: {
          auto op = tag<unop>(3, "operator");
          const exp* e = expr();
          return mk<UnOp>(op, e, type());
        }
        case exp::BinOp: {
          auto op = tag<binop>(22, "operator");
          const exp* a = expr();
          const exp* b = expr();
          return mk<BinOp>(op, a, b, type());
        }
        case exp::Question: {
          const exp* c = expr();
          const exp* a = expr();
          const exp* b = expr();
          return mk<Question>(c, a, b, type());
        }
        case exp::CastE: {
          const typ* t = type();
          return mk<CastE>(t, expr());
        }
        case exp::AddrOf: return mk<AddrOf>(lv());
        case exp::AddrOfLabel: return mk<AddrOfLabel>(cell());
        case exp::StartOf: return mk<StartOf>(lv());
      }
      return nullptr;
    });
  }
  const lval* lv(bool optional = false) {
    return node(lvalT_, optional, "lvalue", [&]() -> const lval* {
      const lhost* h;
      // The host has no node marker before it, just this byte: 0 for a variable, 1 for a memory
      // address.
      if (tag<uint8_t>(2, "lvalue host") == 0)
        h = mk<Var>(var());
      else
        h = mk<Mem>(expr());
      return mk<lval>(h, off());
    });
  }
  const offset* off() {
    return node(offT_, false, "offset", [&]() -> const offset* {
      auto k = tag<offset::Kind>(3, "offset");
      switch (k) {
        // Uses the value from noOffset() instead of making another with mk. It still passes
        // through node and gets a number, because the writer numbered it too.
        case offset::NoOffset: return noOffset();
        case offset::Field: {
          fieldinfo* f = rec(fields_, false, "field");
          return mk<Field>(f, off());
        }
        case offset::Index: {
          const exp* i = expr();
          return mk<Index>(i, off());
        }
      }
      return nullptr;
    });
  }
  const init* ini(bool optional = false) {
    return node(initT_, optional, "initializer", [&]() -> const init* {
      if (tag<init::Kind>(2, "initializer") == init::SingleInit) return mk<SingleInit>(expr());
      const typ* t = type();
      std::size_t n = count();
      std::vector<initpart> parts;
      parts.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        // The place comes before its value in the data, hence the separate statement. The value
        // may itself be a compound, which recurses and counts toward the depth.
        const offset* o = off();
        parts.emplace_back(o, ini());
      }
      return mk<CompoundInit>(t, std::move(parts));
    });
  }
  std::vector<std::string> strs() {
    std::size_t n = count();
    std::vector<std::string> v;
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) v.push_back(str());
    return v;
  }
  std::vector<const instr*> instrs() {
    std::size_t n = count();
    std::vector<const instr*> v;
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) v.push_back(ins());
    return v;
  }
  const instr* ins() {
    return node(instrT_, false, "instruction", [&]() -> const instr* {
      auto k = tag<instr::Kind>(3, "instruction");
      switch (k) {
        case instr::Assign: {
          const lval* l = lv();
          const exp* e = expr();
          return mk<Assign>(l, e, loc());
        }
        case instr::Call: {
          // A call may have no result, so null is accepted for this lvalue.
          const lval* r = lv(true);
          const exp* f = expr();
          std::vector<const exp*> as = exprs();
          return mk<Call>(r, f, std::move(as), loc());
        }
        case instr::Asm: {
          attributes a = attrs();
          std::vector<std::string> t = strs();
          std::size_t no = count();
          std::vector<asmoutput> outs;
          outs.reserve(no);
          for (std::size_t i = 0; i < no; ++i) {
            asmoutput o;
            o.name = optStr();
            o.constraint = str();
            o.lv = lv();
            outs.push_back(std::move(o));
          }
          std::size_t ni = count();
          std::vector<asminput> ins;
          ins.reserve(ni);
          for (std::size_t i = 0; i < ni; ++i) {
            asminput o;
            o.name = optStr();
            o.constraint = str();
            o.e = expr();
            ins.push_back(std::move(o));
          }
          std::vector<std::string> c = strs();
          // The lists are complete by now and only moved; loc() is the one argument that still
          // reads, so the order of evaluation does not matter.
          return mk<Asm>(std::move(a), std::move(t), std::move(outs), std::move(ins), std::move(c),
                         loc());
        }
      }
      return nullptr;
    });
  }
  const label* lab() {
    return node(labelT_, false, "label", [&]() -> const label* {
      auto k = tag<label::Kind>(4, "label");
      switch (k) {
        case label::Label: {
          std::string n = str();
          location l = loc();
          return mk<Label>(std::move(n), l, flag());
        }
        case label::Case: {
          const exp* e = expr();
          return mk<Case>(e, loc());
        }
        case label::CaseRange: {
          const exp* lo = expr();
          const exp* hi = expr();
          return mk<CaseRange>(lo, hi, loc());
        }
        case label::Default: return mk<Default>(loc());
      }
      return nullptr;
    });
  }
  const stmtkind* kind() {
    return node(kindT_, false, "statement kind", [&]() -> const stmtkind* {
      auto k = tag<stmtkind::Kind>(14, "statement kind");
      switch (k) {
        case stmtkind::Instr: return mk<Instr>(instrs());
        case stmtkind::Return: {
          // Null stands for a return without a value.
          const exp* e = expr(true);
          return mk<Return>(e, loc());
        }
        case stmtkind::Goto: {
          // What is stored is the cell, which may still be empty; its target arrives with the
          // cell's own contents.
          stmtcell* c = cell();
          return mk<Goto>(c, loc());
        }
        case stmtkind::ComputedGoto: {
          const exp* e = expr();
          return mk<ComputedGoto>(e, loc());
        }
        case stmtkind::Break: return mk<Break>(loc());
        case stmtkind::Continue: return mk<Continue>(loc());
        case stmtkind::If: {
          const exp* c = expr();
          block* t = blk();
          block* e = blk();
          return mk<If>(c, t, e, loc());
        }
        case stmtkind::Switch: {
          const exp* e = expr();
          block* b = blk();
          std::vector<stmt*> cs = recs(stmts_, "statement");
          return mk<Switch>(e, b, std::move(cs), loc());
        }
        case stmtkind::Loop: {
          block* b = blk();
          location l = loc();
          stmt* c = st(true);
          // The first reference was read into c beforehand, so this one takes the second, the
          // order in which Writer::kind wrote continueStmt and breakStmt. Swapping them would
          // exchange the two targets unnoticed, as both are statements.
          return mk<Loop>(b, l, c, st(true));
        }
        case stmtkind::Block: return mk<Block>(blk());
        case stmtkind::TryFinally: {
          block* b = blk();
          block* f = blk();
          return mk<TryFinally>(b, f, loc());
        }
        case stmtkind::TryExcept: {
          block* b = blk();
          std::vector<const instr*> fi = instrs();
          const exp* f = expr();
          block* h = blk();
          return mk<TryExcept>(b, std::move(fi), f, h, loc());
        }
        case stmtkind::TavSpawn: {
          const exp* f = expr();
          std::vector<const exp*> as = exprs();
          return mk<TavSpawn>(f, std::move(as), loc());
        }
        case stmtkind::TavFun: {
          fundec* f = fun();
          return mk<TavFun>(f, loc());
        }
      }
      return nullptr;
    });
  }
  const global* glob() {
    return node(globT_, false, "global", [&]() -> const global* {
      auto k = tag<global::Kind>(11, "global");
      switch (k) {
        case global::GType: {
          typeinfo* t = tinfo();
          return mk<GType>(t, loc());
        }
        case global::GCompDef: {
          compinfo* c = comp();
          return mk<GCompDef>(c, loc());
        }
        case global::GCompDecl: {
          compinfo* c = comp();
          return mk<GCompDecl>(c, loc());
        }
        case global::GEnumDef: {
          enuminfo* e = enm();
          return mk<GEnumDef>(e, loc());
        }
        case global::GEnumDecl: {
          enuminfo* e = enm();
          return mk<GEnumDecl>(e, loc());
        }
        case global::GVarDecl: {
          varinfo* v = var();
          return mk<GVarDecl>(v, loc());
        }
        case global::GVar: {
          varinfo* v = var();
          // A GVar must have its slot even when the variable has no initialiser; then it is the
          // init inside the slot that is null.
          initinfo* i = rec(initinfos_, false, "initializer slot");
          return mk<GVar>(v, i, loc());
        }
        case global::GFun: {
          fundec* f = fun();
          return mk<GFun>(f, loc());
        }
        case global::GAsm: {
          std::string t = str();
          return mk<GAsm>(std::move(t), loc());
        }
        case global::GPragma: {
          const attribute* a = attr();
          return mk<GPragma>(a, loc());
        }
        case global::GText: return mk<GText>(str());
      }
      return nullptr;
    });
  }

  // Reads the contents of one record into the next unfilled record of its kind.
  void contents() {
    auto k = tag<RecKind>(numRecKinds, "record");
    // Keeps the index below within the vector, which allocate gave exactly total_[k] entries.
    if (filled_[k] >= total_[k]) fail("more record contents than records");
    // The data carries no record number: the first variable contents belong to variable 0, the
    // next to variable 1, and so on, whatever other kinds come between.
    std::size_t i = filled_[k]++;
    switch (k) {
      case RVar: {
        varinfo* v = vars_[i];
        v->vname = str();
        v->vtype = type();
        v->vattr = attrs();
        v->vstorage = tag<storage>(4, "storage");
        v->vglob = flag();
        v->vinline = flag();
        v->vloc = loc();
        v->vinit = rec(initinfos_, true, "initializer slot");
        v->vid = svInt();
        v->vaddrtaken = flag();
        v->vreferenced = flag();
        // The description returns as a document holding the saved text; its original layout
        // structure is not rebuilt. With the flag at 0 the field keeps the value the blank record
        // had.
        if (flag()) v->vdescription = Pretty::breakString(Pretty::nil, str());
        v->vdescriptionpure = flag();
        break;
      }
      // An empty slot is valid, so null is accepted.
      case RInitInfo: initinfos_[i]->init = ini(true); break;
      case RFunDec: {
        fundec* f = fundecs_[i];
        f->sfunvar = var();
        f->sformals = recs(vars_, "variable");
        f->slocals = recs(vars_, "variable");
        f->smaxid = svInt();
        f->sbody = blk();
        // Without the flag the field is left as the new record had it.
        if (flag()) f->smaxsid = svInt();
        f->sstmts = recs(stmts_, "statement");
        break;
      }
      case RComp: {
        compinfo* c = comps_[i];
        c->cisstruct = flag();
        c->cname = str();
        c->ckey = svInt();
        c->cfields = recs(fields_, "field");
        c->cattr = attrs();
        c->cdefined = flag();
        c->creferenced = flag();
        break;
      }
      case RField: {
        fieldinfo* f = fields_[i];
        // The host may not be filled in yet, and its cfields list refers back to this field; both
        // work because the addresses have existed since allocate.
        f->fhost = comp();
        f->fname = str();
        f->ftype = type();
        if (flag()) f->fwidth = svInt();
        f->fattr = attrs();
        f->floc = loc();
        break;
      }
      case REnum: {
        enuminfo* e = enums_[i];
        e->ename = str();
        std::size_t n = count();
        e->eitems.reserve(n);
        for (std::size_t j = 0; j < n; ++j) {
          enumitem it;
          it.name = str();
          it.value = expr();
          it.loc = loc();
          e->eitems.push_back(std::move(it));
        }
        e->eattr = attrs();
        e->ereferenced = flag();
        e->ekind = tag<ikind>(12, "integer kind");
        break;
      }
      case RTypeInfo: {
        typeinfo* t = typeinfos_[i];
        t->tname = str();
        t->ttype = type();
        t->treferenced = flag();
        break;
      }
      case RStmt: {
        stmt* s = stmts_[i];
        std::size_t n = count();
        s->slabels.reserve(n);
        for (std::size_t j = 0; j < n; ++j) s->slabels.push_back(lab());
        s->skind = kind();
        s->sid = svInt();
        // Read as addresses of statements that may come later in the data, so edges can point
        // forwards, backwards or to the statement itself.
        s->ssuccs = recs(stmts_, "statement");
        s->spreds = recs(stmts_, "statement");
        s->scps = flag();
        break;
      }
      case RBlock: {
        block* b = blocks_[i];
        b->battrs = attrs();
        b->bstmts = recs(stmts_, "statement");
        break;
      }
      // Stores the target in the existing cell, so the gotos and label addresses that already hold
      // the cell see it without being touched.
      case RCell: *cells_[i] = st(); break;
    }
  }

  bool allFilled() const {
    // Compares the counts announced in the header with the contents read. It is trivially true
    // before allocate, when both arrays are zero.
    for (int k = 0; k < numRecKinds; ++k)
      if (filled_[k] != total_[k]) return false;
    return true;
  }

  // Public because decodeImage resolves the global initialiser through it.
  std::vector<fundec*> fundecs_;

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::vector<std::string_view> files_;
  std::vector<varinfo*> vars_;
  std::vector<initinfo*> initinfos_;
  std::vector<compinfo*> comps_;
  std::vector<fieldinfo*> fields_;
  std::vector<enuminfo*> enums_;
  std::vector<typeinfo*> typeinfos_;
  std::vector<stmt*> stmts_;
  std::vector<block*> blocks_;
  std::vector<stmtcell*> cells_;
  // Set by allocate and fixed from then on; contents advances filled_ toward it and never beyond.
  uint64_t total_[numRecKinds] = {};
  uint64_t filled_[numRecKinds] = {};
  std::vector<const attribute*> attrT_;
  std::vector<const attrparam*> paramT_;
  std::vector<const typsig*> sigT_;
  std::vector<const typ*> typT_;
  std::vector<const constant*> constT_;
  std::vector<const exp*> expT_;
  std::vector<const lval*> lvalT_;
  std::vector<const offset*> offT_;
  std::vector<const init*> initT_;
  std::vector<const instr*> instrT_;
  std::vector<const label*> labelT_;
  std::vector<const stmtkind*> kindT_;
  std::vector<const global*> globT_;
};

// The counters' values at start-up, as noted by recordImageStartIds. loadBinaryFile compares them
// with the present values to tell whether the run has numbered anything of its own.
int startVID = 1;
int startCompinfoKey = 1;

}  // namespace

// ---------------------------------------------------------------------------
// Entry points

std::string encodeImage(const file* f) {
  // The body is produced first, because the record counts that precede it in the image are known
  // only once the last record has been met. Nesting that is too deep ends the function with an
  // ImageError.
  Writer body;
  body.str(f->fileName);
  body.uv(f->globals.size());
  for (const global* g : f->globals) body.glob(g);
  body.rec(RFunDec, f->globinit);
  body.flag(f->globinitdone);
  // Follows the globals and the initialiser, which seed the queue; the contents of everything
  // reachable from them come out here. Records that nothing reaches are not saved.
  body.drain();
  body.u8(endMarker);

  Writer head;
  // Appended raw, without a length, so that it can be recognised by comparing the first bytes.
  head.out.append(imageMagic);
  head.uv(imageVersion);
  // The counters are saved with the file so that variables and structs made after loading get
  // numbers above the loaded ones.
  head.sv(nextVID);
  head.sv(nextCompinfoKey);
  for (int k = 0; k < numRecKinds; ++k) head.uv(body.count(static_cast<RecKind>(k)));
  std::string out = head.out + body.out;
  // Covers the magic number and header as well as the body; decodeImage sums the same range.
  putCrc(out);
  return out;
}

// Replaces the last four bytes by a checksum that fits the bytes before them, whatever those are.
// Input shorter than four bytes has no checksum to replace and comes back unchanged.
std::string resealImage(std::string bytes) {
  if (bytes.size() < 4) return bytes;
  bytes.resize(bytes.size() - 4);
  putCrc(bytes);
  return bytes;
}

decodedImage decodeImage(std::string_view bytes) {
  if (bytes.size() < imageMagic.size() || bytes.substr(0, imageMagic.size()) != imageMagic)
    throw ImageError("loadBinaryFile: not a saved ZOP file (bad magic number)");
  {
    // The version is looked at before the checksum, so an image in another format is reported as
    // such even if its ending is laid out differently. If the data stops right after the magic
    // number, this read reports the unexpected end.
    Reader v(bytes.substr(imageMagic.size()));
    uint64_t version = v.uv();
    if (version != imageVersion)
      throw ImageError("loadBinaryFile: the file was saved in format version " +
                       std::to_string(version) + "; this program reads version " +
                       std::to_string(imageVersion));
  }
  // Makes sure the checksum's four bytes lie behind the magic number; otherwise the subtraction
  // below could wrap around or the two could overlap.
  if (bytes.size() < imageMagic.size() + 4) throw ImageError("loadBinaryFile: damaged file: truncated");
  std::string_view payload = bytes.substr(0, bytes.size() - 4);
  uint32_t stored = 0;
  for (int i = 0; i < 4; ++i)
    stored |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[payload.size() + i])) << (8 * i);
  if (stored != crc32(payload))
    throw ImageError("loadBinaryFile: damaged file: checksum mismatch (truncated or altered)");
  Reader r(payload.substr(imageMagic.size()));
  r.uv();  // the version, checked above
  decodedImage d{};
  d.savedNextVID = r.svInt();
  d.savedNextCompinfoKey = r.svInt();
  uint64_t counts[numRecKinds];
  // In RecKind order, as encodeImage wrote them. They must be read before anything else in the
  // body, since the first global already refers to records.
  for (uint64_t& c : counts) c = r.uv();
  r.allocate(counts);

  file* f = mk<file>();
  f->fileName = r.str();
  std::size_t n = r.count();
  f->globals.reserve(n);
  for (std::size_t i = 0; i < n; ++i) f->globals.push_back(r.glob());
  // Null when the file has no initialiser. Comes after the globals, as in encodeImage.
  f->globinit = r.rec(r.fundecs_, true, "function");
  f->globinitdone = r.flag();
  while (!r.allFilled()) r.contents();
  // The loop above stops by the header's counts and not by looking for the marker, so the marker's
  // value may occur freely within the contents.
  if (r.u8() != endMarker) r.fail("missing end marker");
  if (!r.atEnd()) r.fail("data after the end marker");
  d.f = f;
  return d;
}

// Encodes the whole image in memory first, so a file that cannot be encoded leaves the stream
// untouched. The stream is flushed, which brings delayed write errors to light here, but it stays
// open and remains the caller's to close.
void saveBinaryFileChannel(const file* f, std::FILE* out) {
  std::string bytes = encodeImage(f);
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0)
    throw ImageError(std::string("saveBinaryFile: write failed: ") + std::strerror(errno));
}

void saveBinaryFile(const file* f, const std::string& name) {
  // Done before the file is opened, since opening with "wb" empties an existing file: if encoding
  // throws, the old image is still there.
  std::string bytes = encodeImage(f);
  std::FILE* out = std::fopen(name.c_str(), "wb");
  if (!out) throw ImageError("saveBinaryFile: cannot open " + name + ": " + std::strerror(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // Closing can fail too, when buffered data reaches the disk, so it counts toward success. The
  // fclose stands on the left of && so that it also runs after a failed write.
  ok = (std::fclose(out) == 0) && ok;
  if (!ok) {
    // Saved first, because removing the file may change errno. The partly written file is deleted
    // so that no truncated image is left under this name.
    int e = errno;
    std::remove(name.c_str());
    throw ImageError("saveBinaryFile: cannot write " + name + ": " + std::strerror(e));
  }
}

file* loadBinaryFile(const std::string& name) {
  // Loaded records keep their saved numbers, so they may only join a run
  // that has not numbered anything itself yet.
  if (nextVID != startVID || nextCompinfoKey != startCompinfoKey)
    throw ImageError(
        "loadBinaryFile: cannot load " + name +
        ": variables or structs have been made since start-up (is another file loaded?), so "
        "the loaded id numbers would clash with them");
  std::FILE* in = std::fopen(name.c_str(), "rb");
  if (!in) throw ImageError("loadBinaryFile: cannot open " + name + ": " + std::strerror(errno));
  std::string bytes;
  char buf[65536];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) {
    bytes.append(buf, got);
    // A foreign file is refused before it is read whole.
    if (bytes.size() >= imageMagic.size() && bytes.compare(0, imageMagic.size(), imageMagic) != 0)
      break;
  }
  // Asked before fclose, after which the stream may not be used. The read loop ends the same way
  // on an error as at the end of the file, so this is what tells them apart.
  bool readErr = std::ferror(in) != 0;
  std::fclose(in);
  if (readErr) throw ImageError("loadBinaryFile: cannot read " + name);
  decodedImage d;
  try {
    d = decodeImage(bytes);
  } catch (const ImageError& e) {
    // Puts the file's name behind the common prefix: "loadBinaryFile: damaged file: ..." becomes
    // "loadBinaryFile: NAME: damaged file: ...", without the prefix appearing twice.
    std::string t = e.text();
    const std::string prefix = "loadBinaryFile: ";
    if (t.compare(0, prefix.size(), prefix) == 0) t = t.substr(prefix.size());
    throw ImageError(prefix + name + ": " + t);
  }
  // Reached only after a successful decode, so a failed load leaves the counters alone and another
  // can be tried. The maximum keeps a counter from moving back. Once either has risen above its
  // start value, a further load is refused by the check at the top.
  nextVID = std::max(nextVID, d.savedNextVID);
  nextCompinfoKey = std::max(nextCompinfoKey, d.savedNextCompinfoKey);
  return d.f;
}

// To be called once start-up has made its own variables and structs and before any file is read or
// loaded. Called later, it would take the numbers of an existing file for start-up ones, and
// loadBinaryFile would then admit an image whose numbers clash with them.
void recordImageStartIds() {
  startVID = nextVID;
  startCompinfoKey = nextCompinfoKey;
}

}  // namespace Zop

// Documents: nodes, constructors, combinators and the debugging dump.
#include "pretty.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "errormsg.h"

namespace Pretty {

namespace detail {
// Static nodes carry refs == 0 and are never counted or freed.
constinit Node nilNode{0, DocKind::Nil};
constinit Node breakNode{0, DocKind::Break};
constinit Node lineNode{0, DocKind::Line};
constinit Node leftflushNode{0, DocKind::LeftFlush};
constinit Node alignNode{0, DocKind::Align};
constinit Node unalignNode{0, DocKind::Unalign};
constinit Node markNode{0, DocKind::Mark};
constinit Node unmarkNode{0, DocKind::Unmark};

namespace {
// Small nodes come from per-size free lists carved out of large blocks: documents are
// built and dropped by the million while output is printed, and the general allocator
// would dominate that. Blocks are kept for reuse, never returned.
constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = 8;  // nodes up to 128 bytes
// A multiple of kGrain, so every piece carved from a block starts on a 16-byte boundary relative
// to the block's start.
constexpr std::size_t kBlock = 64 * 1024;

// Laid over the memory of a freed node. The smallest class is 16 bytes, which has room for the
// link.
struct FreeSlot {
  FreeSlot* next;
};

// `free[c]` chains freed pieces of c * kGrain bytes. Entry 0 stays empty, since no node has size
// zero. `cur` and `left` describe the uncarved rest of the newest block.
struct Pool {
  FreeSlot* free[kClasses + 1] = {};
  char* cur = nullptr;
  std::size_t left = 0;
};

Pool& pool() {
  static Pool p;
  return p;
}

// Under the address sanitizer every node goes to the general allocator, so that a node
// used after it was freed is caught.
#if defined(__SANITIZE_ADDRESS__)
#define PRETTY_NO_POOL 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PRETTY_NO_POOL 1
#endif
#endif

// Rounds up to whole grains: 26 bytes give (26 + 15) / 16 = 2, a 32-byte piece. A result above
// kClasses sends the node to the general allocator, which is how the sanitizer build bypasses the
// pool.
inline std::size_t sizeClass(std::size_t bytes) {
#ifdef PRETTY_NO_POOL
  (void)bytes;
  return kClasses + 1;
#else
  return (bytes + kGrain - 1) / kGrain;
#endif
}

// Reuses a freed piece of the same class first, then carves from the current block. The memory
// comes back uninitialised, so the caller constructs the node and sets every field.
void* allocNode(std::size_t bytes) {
  std::size_t c = sizeClass(bytes);
  if (c > kClasses) return ::operator new(bytes);
  Pool& p = pool();
  if (FreeSlot* f = p.free[c]) {
    p.free[c] = f->next;
    return f;
  }
  std::size_t want = c * kGrain;
  // The tail of the old block is given up here. It is smaller than the piece wanted, so at most
  // 112 bytes are lost per block.
  if (p.left < want) {
    p.cur = static_cast<char*>(::operator new(kBlock));
    p.left = kBlock;
  }
  void* r = p.cur;
  p.cur += want;
  p.left -= want;
  return r;
}

// `bytes` must be the size given to allocNode: the class is computed from it again, and a
// different one would put the piece on the wrong list or hand it to the wrong allocator.
void freeNode(void* m, std::size_t bytes) {
  std::size_t c = sizeClass(bytes);
  if (c > kClasses) {
    ::operator delete(m);
    return;
  }
  Pool& p = pool();
  auto* f = static_cast<FreeSlot*>(m);
  f->next = p.free[c];
  p.free[c] = f;
}

// Drops one reference; true when the node is now unreferenced and must be freed.
inline bool dropOne(Node* n) { return n->refs && --n->refs == 0; }

// Nodes freed together with the one being released, waiting their turn. Kept across
// calls so that freeing does not allocate; release never runs user code, so it cannot
// re-enter itself.
std::vector<Node*>& pendingFrees() {
  static std::vector<Node*> v;
  return v;
}
}  // namespace

// The caller has already brought the count of `n` to 0. Each round frees one node and goes on with
// a child that lost its last reference. A second such child waits in `pending`, so the depth of a
// document costs list entries and not call stack.
void release(Node* n) {
  std::vector<Node*>& pending = pendingFrees();
  // The list is shared between calls, so this one stops when it is back at the length it found.
  const std::size_t base = pending.size();
  Node* cur = n;
  for (;;) {
    Node* next = nullptr;
    switch (cur->kind) {
      case DocKind::Concat: {
        auto* c = static_cast<ConcatNode*>(cur);
        // Children are dropped before their parent is freed, because the pointers to them live in
        // the parent. Static children have count 0, for which dropOne gives false, so they are
        // never followed.
        if (dropOne(c->a)) next = c->a;
        if (dropOne(c->b)) {
          if (next)
            pending.push_back(c->b);
          else
            next = c->b;
        }
        c->~ConcatNode();
        freeNode(c, sizeof(ConcatNode));
        break;
      }
      case DocKind::CText: {
        auto* c = static_cast<CTextNode*>(cur);
        if (dropOne(c->a)) next = c->a;
        // The size depends on `len`, so it has to be read before the node is destroyed.
        std::size_t bytes = sizeof(CTextNode) + c->len;
        c->~CTextNode();
        freeNode(c, bytes);
        break;
      }
      case DocKind::Text: {
        auto* t = static_cast<TextNode*>(cur);
        std::size_t bytes = sizeof(TextNode) + t->len;
        t->~TextNode();
        freeNode(t, bytes);
        break;
      }
      default:
        break;  // static nodes never reach here
    }
    if (!next) {
      if (pending.size() == base) return;
      next = pending.back();
      pending.pop_back();
    }
    cur = next;
  }
}

namespace {
// Header and characters share one allocation, the characters right behind the struct and without a
// closing zero. The count starts at 1, and the returned handle adopts that reference without
// adding another.
doc makeText(std::string_view s) {
  void* mem = allocNode(sizeof(TextNode) + s.size());
  auto* t = new (mem) TextNode;
  t->refs = 1;
  t->kind = DocKind::Text;
  t->len = s.size();
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!s.empty()) std::memcpy(const_cast<char*>(t->chars()), s.data(), s.size());
  return doc(t, doc::Adopt{});
}

doc makeCText(const doc& a, std::string_view s) {
  void* mem = allocNode(sizeof(CTextNode) + s.size());
  auto* t = new (mem) CTextNode;
  t->refs = 1;
  t->kind = DocKind::CText;
  t->a = a.node();
  // The new node holds its own reference to `a`, which release drops again.
  retain(t->a);
  t->len = s.size();
  if (!s.empty()) std::memcpy(const_cast<char*>(t->chars()), s.data(), s.size());
  return doc(t, doc::Adopt{});
}
}  // namespace

doc rawText(std::string_view s) { return makeText(s); }
doc rawCText(const doc& acc, std::string_view s) { return makeCText(acc, s); }
}  // namespace detail

using detail::Node;

// Constant initialisation makes these handles usable from the static initialisers of other units,
// whatever order those run in.
constinit const doc nil(&detail::nilNode, doc::Adopt{});
constinit const doc break_(&detail::breakNode, doc::Adopt{});
constinit const doc line(&detail::lineNode, doc::Adopt{});
constinit const doc leftflush(&detail::leftflushNode, doc::Adopt{});
constinit const doc align(&detail::alignNode, doc::Adopt{});
constinit const doc unalign(&detail::unalignNode, doc::Adopt{});
constinit const doc mark(&detail::markNode, doc::Adopt{});
constinit const doc unmark(&detail::unmarkNode, doc::Adopt{});

doc doc::left() const {
  Node* a = nullptr;
  if (n_->kind == DocKind::Concat)
    a = static_cast<detail::ConcatNode*>(n_)->a;
  else if (n_->kind == DocKind::CText)
    a = static_cast<detail::CTextNode*>(n_)->a;
  if (!a) return nil;
  // Adopt takes over a reference, so one must be added first. Without it the new handle's
  // destructor would drop the reference that belongs to the parent node.
  detail::retain(a);
  return doc(a, Adopt{});
}

doc doc::right() const {
  if (n_->kind != DocKind::Concat) return nil;
  Node* b = static_cast<detail::ConcatNode*>(n_)->b;
  detail::retain(b);
  return doc(b, Adopt{});
}

// The view points into the node itself and is valid only while some handle keeps that node alive.
std::string_view doc::str() const {
  if (n_->kind == DocKind::Text) {
    auto* t = static_cast<detail::TextNode*>(n_);
    return {t->chars(), t->len};
  }
  if (n_->kind == DocKind::CText) {
    auto* t = static_cast<detail::CTextNode*>(n_);
    return {t->chars(), t->len};
  }
  return {};
}

// Nothing is simplified: `nil + d` is a real Concat node. docMap and docSet depend on this, as
// they take a Nil accumulator to mean that no element has come yet.
doc concat(const doc& a, const doc& b) {
  void* mem = detail::allocNode(sizeof(detail::ConcatNode));
  auto* c = new (mem) detail::ConcatNode;
  c->refs = 1;
  c->kind = DocKind::Concat;
  c->a = a.node();
  c->b = b.node();
  detail::retain(c->a);
  detail::retain(c->b);
  return doc(c, doc::Adopt{});
}

doc operator+(const doc& a, const doc& b) { return concat(a, b); }

// Turns each newline into a `line` and appends the pieces between them to `acc`. With nil and
// "ab\n\ncd" it builds CText(nil, "ab") + line, then adds another line for the empty piece, then
// wraps the result as CText(..., "cd").
doc breakString(const doc& acc0, std::string_view s) {
  doc acc = acc0;
  for (;;) {
    std::size_t r = s.find('\n');
    if (r == std::string_view::npos) {
      if (acc.kind() == DocKind::Nil) return detail::makeText(s);
      return detail::makeCText(acc, s);
    }
    if (r > 0) {
      acc = detail::makeCText(acc, s.substr(0, r)) + line;
      // For a text ending in a newline, such as "ab\n", this stops right after the line, with no
      // empty CText behind it.
      if (r == s.size() - 1) return acc;
    } else {
      acc = acc + line;
    }
    s = s.substr(r + 1);
  }
}

// Walks with an explicit stack and gives up at the first node that is not Nil, Text or Concat. A
// CText counts as such a node even if its string is plain, so an empty result does not prove that
// the document contains breaks.
std::optional<std::string> plainText(const doc& d) {
  std::string out;
  std::vector<const detail::Node*> todo{d.node()};
  while (!todo.empty()) {
    const detail::Node* n = todo.back();
    todo.pop_back();
    switch (n->kind) {
      case DocKind::Nil: break;
      case DocKind::Text: {
        auto* t = static_cast<const detail::TextNode*>(n);
        // A Text made by rawText can hold a newline character, so the kind alone is not enough.
        if (std::memchr(t->chars(), '\n', t->len)) return std::nullopt;
        out.append(t->chars(), t->len);
        break;
      }
      case DocKind::Concat: {
        auto* c = static_cast<const detail::ConcatNode*>(n);
        // The right part is pushed first so that the left one is popped, and written, before it.
        todo.push_back(c->b);
        todo.push_back(c->a);
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

doc text(std::string_view s) {
  if (std::memchr(s.data(), '\n', s.size()) == nullptr) return detail::makeText(s);
  return breakString(nil, s);
}

doc num(int n) { return text(std::to_string(n)); }
doc num64(std::int64_t n) { return text(std::to_string(n)); }
doc d_int32(std::int32_t n) { return text(std::to_string(n)); }
doc f_int32(Unit, std::int32_t n) { return d_int32(n); }
doc d_int64(std::int64_t n) { return text(std::to_string(n)); }
doc f_int64(Unit, std::int64_t n) { return d_int64(n); }

// Keeps the result recognisable as a floating-point number: 3.0 prints as "3" and becomes "3.",
// while "0.5", "1e+20" and "inf" contain other characters and stay as they are.
doc real(double f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g", f);
  std::string s(buf);
  bool onlyDigits = true;
  for (char c : s)
    if (!(c == '-' || (c >= '0' && c <= '9'))) onlyDigits = false;
  if (onlyDigits) s += '.';
  return text(s);
}

doc chr(char c) { return text(std::string_view(&c, 1)); }

// The blanks come before `align`, so the alignment opens at the column after them. The closing
// `unalign` keeps the pair balanced for whatever follows.
doc indent(int n, const doc& d) {
  // Must come before the cast below, which would turn a negative count into a huge length.
  if (n < 0) throw Errormsg::InvalidArgument("Pretty.indent: negative count");
  return text(std::string(static_cast<std::size_t>(n), ' ')) + (align + (d + unalign));
}

doc markup(const doc& d) { return (mark + d) + unmark; }

// Has the shape of a Unit-first printer, so a ready document can be passed where a printer and its
// value are expected.
doc insert(Unit, const doc& d) { return d; }

doc dmaplet(const doc& k, const doc& v) { return (k + text(" |-> ")) + v; }

void auto_printer(std::string_view name) {
  throw Errormsg::Failure("Pretty.auto_printer \"" + std::string(name) +
                          "\" only works when the program is built with the printer "
                          "generator preprocessor");
}

void dbgPrintDoc(const doc& d) {
  // Depth first, with the pending right parts and closing texts on an explicit stack.
  struct Item {
    const Node* n;     // a document to dump, or
    const char* lit;   // a literal to write, or
    // Used when both `n` and `lit` are null, which keeps an empty string distinct from the other
    // two cases: it still prints as a pair of quotes.
    std::string_view quoted;  // a CText string to write in quotes
  };
  std::vector<Item> stack;
  stack.push_back({d.node(), nullptr, {}});
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    if (it.lit) {
      std::fputs(it.lit, stderr);
      continue;
    }
    if (!it.n) {
      // The characters have no closing zero, so the length must be passed as the precision.
      std::fprintf(stderr, " ++ \"%.*s\"", static_cast<int>(it.quoted.size()), it.quoted.data());
      continue;
    }
    const Node* n = it.n;
    switch (n->kind) {
      case DocKind::Nil: std::fputs("(Nil)", stderr); break;
      case DocKind::Break: std::fputs("(Break)", stderr); break;
      case DocKind::Line: std::fputs("(Line)", stderr); break;
      case DocKind::LeftFlush: std::fputs("(LeftFlush)", stderr); break;
      case DocKind::Align: std::fputs("(Align)", stderr); break;
      case DocKind::Unalign: std::fputs("(Unalign)", stderr); break;
      case DocKind::Mark: std::fputs("(Mark)", stderr); break;
      case DocKind::Unmark: std::fputs("(Unmark)", stderr); break;
      case DocKind::Text: {
        auto* t = static_cast<const detail::TextNode*>(n);
        std::fprintf(stderr, "(Text %.*s)", static_cast<int>(t->len), t->chars());
        break;
      }
      case DocKind::Concat: {
        auto* c = static_cast<const detail::ConcatNode*>(n);
        // Pushed in reverse of the output order: `a + break_` with the text "x" for `a` dumps
        // "(Text x)", then the joining literal, then "(Break)".
        stack.push_back({c->b, nullptr, {}});
        stack.push_back({nullptr, " ++\n ", {}});
        stack.push_back({c->a, nullptr, {}});
        break;
      }
      case DocKind::CText: {
        auto* c = static_cast<const detail::CTextNode*>(n);
        stack.push_back({nullptr, nullptr, std::string_view(c->chars(), c->len)});
        stack.push_back({c->a, nullptr, {}});
        break;
      }
    }
  }
}

}  // namespace Pretty

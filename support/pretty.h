#pragma once
// Pretty: documents, their layout at a width, and printf-like document formats.
//
// How to use it
//   doc d = text("f(") + align + a + text(",") + break_ + b + unalign + text(")");
//   fprint(stdout, 80, d);                  // lay out at width 80
//   std::string s = sprint(80, d);
//   doc m = dprintf("%s: %a@!", name, [&] { return d_exp(e); });
//   fprintf(stderr, "%d items@?%a", n, A(d_type, t));
//
// Design decisions
// - `doc` is a small value handle to an immutable, reference-counted node. Copying a doc
//   is a counter bump; a node is freed when the last handle goes, and freeing a long
//   chain never recurses (explicit work list). The eight content-less forms are shared
//   static nodes (`nil`, `break_`, `line`, ...) that are never counted or freed. A
//   default-constructed doc is `nil`. `a + b` is the concatenation (Concat(a, b)).
// - `break` is a keyword, so the optional-break constant is spelled `break_`.
// - The layout walks documents with explicit stacks only; a document of any depth or
//   length lays out without deep recursion whatever `opts.flattenBeforePrint` says (the cell
//   is kept and read, but both settings give the same output).
// - The layout state (alignment stack, pending breaks, forced-break mode, markup columns)
//   is fresh for every call of `fprint`/`sprint` and vanishes with it, so nothing one
//   document did (or failed in) can change how the next one lays out. `state.alignNesting` is
//   saved, used from 0 and restored on every exit, failures included. The emit pass
//   starts from nesting 0 as the scan pass does, so both passes elide the same pieces.
// - Printers for "%a" take the value alone: `doc d_exp(const exp*)`. The empty first
//   argument of the description is `Pretty::Unit`; printers written with it
//   (`f_int32`, `insert`) are accepted too, wherever a printer is taken.
// - Format arguments are passed as ordinary C++ values and checked against their
//   conversion when the scan reaches it; a mismatch, a missing or a left-over argument
//   is an `Errormsg::InvalidArgument` naming the format. Accepted kinds:
//     %d %i %o %u %x %X, %Ld.. %ld.. %nd..  any integer type or enum (not bool or char)
//     %e %E %f %g %G                        float / double / long double
//     %s                                    std::string, std::string_view, const char*
//     %c                                    char (signed / unsigned char)
//     %b %B                                 bool
//     %a %t                                 a ready `doc`, or a callable with no
//                                           arguments returning a doc; `A(f, v)` bundles a
//                                           printer and its value into such a callable.
//   Callables run while the format is scanned, in conversion order, so printers that
//   change state see each other's effects in the order the format names them.
// - "@<" and "@>" resume the scan after both characters.
// - "%l" prints a 32-bit value, "%L" and "%n" a 64-bit one; any other letter after
//   them is rejected as an unimplemented format.
// - A format whose "@[" and "@]" do not balance still prints its warning line, and the
//   nesting count is put back to where the format started; a format or printer that
//   fails puts it back too.
// - Failures: malformed formats raise `Errormsg::InvalidArgument`; layout faults raise
//   `Errormsg::Failure` with the texts listed in pretty.cpp; `indent` with a negative
//   count raises `Errormsg::InvalidArgument`. Include errormsg.h to catch them.
// - Start-up: `Pretty::init()` sets every cell to its start-up value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace Pretty {

// The forms of a document, in their declared order.
enum class DocKind : std::uint8_t {
  Nil, Break, Line, LeftFlush, Align, Unalign, Mark, Unmark,  // without content
  Text, Concat, CText                                           // with content
};

namespace detail {
// refs == 0 marks a static node that is never counted or freed.
struct Node {
  std::uint32_t refs;
  DocKind kind;
};
struct ConcatNode : Node {
  Node* a;
  Node* b;
};
struct TextNode : Node {  // the characters follow the struct
  std::size_t len;
  const char* chars() const { return reinterpret_cast<const char*>(this + 1); }
};
struct CTextNode : Node {  // the characters follow the struct
  Node* a;
  std::size_t len;
  const char* chars() const { return reinterpret_cast<const char*>(this + 1); }
};
extern Node nilNode;    // the one Nil node
void release(Node* n);  // frees n (whose count reached 0) and what only it held
inline void retain(Node* n) noexcept {
  if (n->refs) ++n->refs;
}
inline void drop(Node* n) {
  if (n->refs && --n->refs == 0) release(n);
}
}  // namespace detail

class doc {
 public:
  doc() noexcept : n_(&detail::nilNode) {}  // Nil
  doc(const doc& o) noexcept : n_(o.n_) { detail::retain(n_); }
  doc(doc&& o) noexcept : n_(o.n_) { o.n_ = &detail::nilNode; }
  doc& operator=(const doc& o) noexcept {
    detail::retain(o.n_);
    detail::Node* old = n_;
    n_ = o.n_;
    detail::drop(old);
    return *this;
  }
  doc& operator=(doc&& o) noexcept {
    if (this != &o) {
      detail::Node* old = n_;
      n_ = o.n_;
      o.n_ = &detail::nilNode;
      detail::drop(old);
    }
    return *this;
  }
  ~doc() { detail::drop(n_); }

  DocKind kind() const noexcept { return n_->kind; }
  // The first part of a Concat or CText; nil for every other form.
  doc left() const;
  // The second part of a Concat; nil for every other form.
  doc right() const;
  // The string of a Text or CText; empty for every other form.
  std::string_view str() const;
  // True when both handles refer to the very same node.
  bool same(const doc& o) const noexcept { return n_ == o.n_; }

  // Internal: wraps a node, taking over one reference (heap nodes) or none (static).
  struct Adopt {};
  constexpr doc(detail::Node* n, Adopt) noexcept : n_(n) {}
  detail::Node* node() const noexcept { return n_; }

 private:
  detail::Node* n_;
};

// The shared documents without content.
extern const doc nil;
extern const doc break_;
extern const doc line;
extern const doc leftflush;
extern const doc align;
extern const doc unalign;
extern const doc mark;
extern const doc unmark;

// The empty first argument of printers meant for "%a".
struct Unit {};
inline constexpr Unit unit{};

// ---------------------------------------------------------------------------
// Settings and layout cells; `init()` puts back these start-up values.

struct Options {
  int printDepth = 10000000;        // deepest alignment nesting printed
  bool printIndent = true;          // write indentation at line starts
  int maxIndent = 160;              // blanks written at most at a line start, so
                                    // that deep nesting prints in linear size
  bool fastMode = false;            // never take an earlier break on overflow
  bool flushOften = false;          // fprintf flushes its channel
  bool flattenBeforePrint = true;   // kept for the option; see the notes above
};
extern Options opts;

struct State {
  long long countNewLines = 0;  // newlines written by every layout so far
  int alignNesting = 0;         // open alignments while formats expand
  int wrapColumn = 0;           // width of the latest layout call
};
extern State state;

// Sets every cell of the unit to its start-up value.
void init();

// ---------------------------------------------------------------------------
// Building documents.

doc text(std::string_view s);
doc breakString(const doc& acc, std::string_view s);
doc num(int n);
doc num64(std::int64_t n);
doc real(double f);
doc chr(char c);
doc d_int32(std::int32_t n);
doc f_int32(Unit, std::int32_t n);
doc d_int64(std::int64_t n);
doc f_int64(Unit, std::int64_t n);
doc concat(const doc& a, const doc& b);
doc operator+(const doc& a, const doc& b);
doc indent(int n, const doc& d);
doc markup(const doc& d);
doc insert(Unit, const doc& d);
doc dmaplet(const doc& k, const doc& v);
[[noreturn]] void auto_printer(std::string_view name);
void dbgPrintDoc(const doc& d);

namespace detail {
// Calls a printer with the value alone, or with Unit first when that is its shape.
template <class F, class X>
doc invokePrinter(F& f, X&& x) {
  if constexpr (std::is_invocable_v<F&, Unit, X&&>)
    return doc(f(unit, std::forward<X>(x)));
  else
    return doc(f(std::forward<X>(x)));
}
}  // namespace detail

// The element documents of `l`, in order, joined by `sep`: a left-leaning chain.
template <class F, class C>
doc seq(const doc& sep, F&& f, const C& l) {
  doc acc = nil;
  bool first = true;
  for (const auto& e : l) {
    if (first) {
      acc = doc(f(e));
      first = false;
    } else {
      acc = (acc + sep) + doc(f(e));
    }
  }
  return acc;
}

template <class F, class C>
doc docList(const doc& sep, F&& f, const C& l) {
  return seq(sep, f, l);
}
template <class F, class C>
doc docList(F&& f, const C& l) {
  return seq(text(","), f, l);
}

template <class F, class C>
doc d_list(std::string_view sep, F&& f, const C& l) {
  return seq(text(sep), [&](const auto& e) { return detail::invokePrinter(f, e); }, l);
}

// Printer takes (index from 0, element).
template <class F, class C>
doc docArray(const doc& sep, F&& f, const C& a) {
  doc acc = nil;
  std::size_t i = 0;
  for (const auto& e : a) {
    if (i == 0)
      acc = doc(f(i, e));
    else
      acc = (acc + sep) + doc(f(i, e));
    ++i;
  }
  return acc;
}
template <class F, class C>
doc docArray(F&& f, const C& a) {
  return docArray(text(","), f, a);
}

template <class F, class T>
doc docOpt(F&& f, const std::optional<T>& o) {
  if (!o) return text("None");
  return (text("Some(") + doc(f(*o))) + text(")");
}

// Map printers over any container of (key, value) pairs, in its iteration order.
template <class F, class M>
doc docMap(const doc& sep, F&& f, const M& m) {
  doc acc = nil;
  for (const auto& kv : m) {
    doc d(f(kv.first, kv.second));
    acc = acc.kind() == DocKind::Nil ? nil + d : (acc + sep) + d;
  }
  return acc;
}
template <class F, class M>
doc docMap(F&& f, const M& m) {
  return docMap(text(","), f, m);
}
// The value's document is made before the key's.
template <class L, class KP, class VP, class M>
doc d_map(L&& maplet, std::string_view sep, KP&& kp, VP&& vp, const M& m) {
  return docMap(text(sep),
                [&](const auto& k, const auto& v) {
                  doc vd = detail::invokePrinter(vp, v);
                  doc kd = detail::invokePrinter(kp, k);
                  return doc(maplet(kd, vd));
                },
                m);
}
template <class KP, class VP, class M>
doc d_map(std::string_view sep, KP&& kp, VP&& vp, const M& m) {
  return d_map(dmaplet, sep, kp, vp, m);
}

// Set printers over any container, in its iteration order.
template <class F, class S>
doc docSet(const doc& sep, F&& f, const S& s) {
  doc acc = nil;
  for (const auto& e : s) {
    doc d(f(e));
    acc = acc.kind() == DocKind::Nil ? nil + d : (acc + sep) + d;
  }
  return acc;
}
template <class F, class S>
doc docSet(F&& f, const S& s) {
  return docSet(text(","), f, s);
}
template <class F, class S>
doc d_set(std::string_view sep, F&& f, const S& s) {
  return docSet(text(sep), [&](const auto& e) { return detail::invokePrinter(f, e); }, s);
}

// ---------------------------------------------------------------------------
// Layout and output.

void fprint(std::FILE* out, int width, const doc& d);
std::string sprint(int width, const doc& d);
// Runs f with opts.printDepth set to n; the old depth comes back however f ends.
void withPrintDepth(int n, const std::function<void()>& f);
// The pieces of d in order, as a right-leaning chain ending in acc.
doc flatten(const doc& acc, const doc& d);
// The text d lays out as at any width and column, when it is only texts
// (no breaks, lines, alignments, marks or newlines); none otherwise.
std::optional<std::string> plainText(const doc& d);
std::string getAlgoName(int n);
std::string getAboutString();

// ---------------------------------------------------------------------------
// Layout as the pieces come.
//
// In the fast mode a break is taken exactly when the line has already run past the width
// (or an overflow before it is still waiting for its break), so each decision depends only
// on what came before: the layout can be written while the pieces arrive, with no document
// and no second pass. A Writer does that with the very decisions, columns, indentation,
// elision and failure texts that fprint has in the fast mode (fprint and sprint use one
// then), whatever opts.fastMode says while it lives. A printer whose output is laid out in
// the fast mode can hand it its pieces one by one and build no document at all; where a
// piece is easier to make as a document, `put` lays that document out in place.
// A failure leaves what came before it written.
class Writer {
 public:
  // The output goes to `out` in large pieces; with `out` null it stays for `take`.
  Writer(std::FILE* out, int width);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // A text without newline.
  void text(std::string_view s) {
    if (nesting_ > printDepth_) return;
    if (indentPending_) writeIndent();
    append(s.data(), s.size());
    col_ += static_cast<int>(s.size());
    if (col_ > width_) forceBreaks_ = true;
  }
  void ch(char c) { text(std::string_view(&c, 1)); }
  void brk();
  void line();
  void leftflush();
  void align();
  void unalign();
  void mark();
  void unmark();
  // Lays out a document from the current column and alignments.
  void put(const doc& d);
  // Text laid out already, passed on as it is: the layout does not see it.
  void raw(std::string_view s) { append(s.data(), s.size()); }
  // Lays out what comes next as a new Writer would (from column 0, without
  // alignments or a pending overflow), after what is written so far.
  void restart();
  // The channel given to the constructor.
  std::FILE* channel() const { return out_; }
  // Hands what is buffered to the channel.
  void flush();
  // What was written, for a Writer without a channel.
  std::string take() {
    buf_.resize(len_);
    len_ = 0;
    return std::move(buf_);
  }

 private:
  static constexpr std::size_t kFlushAt = 64 * 1024;
  // The pieces are short and most are literals: copied into room made
  // beforehand, a literal's copy is a few moves in place.
  void append(const char* s, std::size_t n) {
    if (buf_.size() - len_ < n) makeRoom(n);
    std::memcpy(buf_.data() + len_, s, n);
    len_ += n;
  }
  void makeRoom(std::size_t n);
  void writeIndent();
  void newline();

  std::FILE* out_;
  int width_;
  int printDepth_;
  int maxIndent_;
  bool printIndent_;
  int col_ = 0;
  int nesting_ = 0;          // open alignments
  bool forceBreaks_ = false;  // the line ran past the width: take the next break
  bool indentPending_ = false;
  std::string buf_;       // kept at its full size: the text is its first len_ bytes
  std::size_t len_ = 0;
  std::vector<int> cols_;   // columns of the open alignments, the outermost (0) first
  std::vector<int> marks_;  // columns of the open markup sections
  std::vector<const detail::Node*> todo_;  // working stack of put
};

// ---------------------------------------------------------------------------
// Formats.

namespace detail {
struct Arg {
  enum class Kind : std::uint8_t { None, Int, Float, Bool, Char, Str, Doc, Thunk };
  Kind kind = Kind::None;
  bool isUnsigned = false;
  union {
    long long i;
    unsigned long long u;
    double f;
    bool b;
    char c;
    struct {
      const char* p;
      std::size_t n;
    } s;
    const doc* d;
    struct {
      void* obj;
      doc (*call)(void*);
    } t;
  };
  Arg() : i(0) {}
};

template <class T>
inline constexpr bool alwaysFalse = false;

template <class T>
Arg makeArg(T& v) {
  using U = std::remove_cv_t<T>;
  Arg a;
  if constexpr (std::is_same_v<U, bool>) {
    a.kind = Arg::Kind::Bool;
    a.b = v;
  } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, signed char> ||
                       std::is_same_v<U, unsigned char>) {
    a.kind = Arg::Kind::Char;
    a.c = static_cast<char>(v);
  } else if constexpr (std::is_enum_v<U>) {
    using B = std::underlying_type_t<U>;
    a.kind = Arg::Kind::Int;
    a.isUnsigned = std::is_unsigned_v<B>;
    if (a.isUnsigned)
      a.u = static_cast<unsigned long long>(v);
    else
      a.i = static_cast<long long>(v);
  } else if constexpr (std::is_integral_v<U>) {
    a.kind = Arg::Kind::Int;
    a.isUnsigned = std::is_unsigned_v<U>;
    if constexpr (std::is_unsigned_v<U>)
      a.u = static_cast<unsigned long long>(v);
    else
      a.i = static_cast<long long>(v);
  } else if constexpr (std::is_floating_point_v<U>) {
    a.kind = Arg::Kind::Float;
    a.f = static_cast<double>(v);
  } else if constexpr (std::is_same_v<U, doc>) {
    a.kind = Arg::Kind::Doc;
    a.d = &v;
  } else if constexpr (std::is_convertible_v<T&, std::string_view>) {
    std::string_view sv;
    if constexpr (std::is_pointer_v<U>) {
      // A null C string has no text; it is reported as a wrong argument.
      if (v == nullptr) return a;
      sv = std::string_view(v);
    } else {
      sv = std::string_view(v);
    }
    a.kind = Arg::Kind::Str;
    a.s.p = sv.data();
    a.s.n = sv.size();
  } else if constexpr (std::is_invocable_v<T&>) {
    static_assert(std::is_convertible_v<std::invoke_result_t<T&>, doc>,
                  "a callable passed to a format must return a Pretty::doc");
    a.kind = Arg::Kind::Thunk;
    if constexpr (std::is_function_v<T>) {
      a.t.obj = reinterpret_cast<void*>(&v);
      a.t.call = [](void* o) -> doc { return doc(reinterpret_cast<T*>(o)()); };
    } else {
      a.t.obj = const_cast<void*>(static_cast<const volatile void*>(std::addressof(v)));
      a.t.call = [](void* o) -> doc { return doc((*static_cast<T*>(o))()); };
    }
  } else {
    static_assert(alwaysFalse<T>, "this type cannot be passed to a Pretty format");
  }
  return a;
}

// A Text node holding s as it is (a newline stays a character).
doc rawText(std::string_view s);
// CText(acc, s), the string taken as it is.
doc rawCText(const doc& acc, std::string_view s);

// Expands the format over the arguments; the non-template heart of every format call.
doc expand(std::string_view fmt, const Arg* args, std::size_t n);
}  // namespace detail

// Bundles a printer and its value for "%a"; the printer runs when the scan reaches it.
template <class F, class X>
auto A(F&& f, X&& x) {
  return [f = std::forward<F>(f), x = std::forward<X>(x)]() mutable -> doc {
    return detail::invokePrinter(f, x);
  };
}

// Expands the format and hands the document to the finishing function.
template <class Fin, class... Args>
decltype(auto) gprintf(Fin&& finish, std::string_view fmt, Args&&... args) {
  detail::Arg a[sizeof...(Args) + 1] = {detail::makeArg(args)...};
  doc d = detail::expand(fmt, a, sizeof...(Args));
  return std::forward<Fin>(finish)(std::move(d));
}

template <class... Args>
doc dprintf(std::string_view fmt, Args&&... args) {
  return gprintf([](doc d) { return d; }, fmt, std::forward<Args>(args)...);
}

// Lays the document out on the channel at width 80 (flushing when opts.flushOften) and
// returns it.
doc fprintDoc80(std::FILE* out, const doc& d);

template <class... Args>
doc fprintf(std::FILE* out, std::string_view fmt, Args&&... args) {
  return gprintf([out](doc d) { return fprintDoc80(out, d); }, fmt,
                 std::forward<Args>(args)...);
}
template <class... Args>
doc printf(std::string_view fmt, Args&&... args) {
  return fprintf(stdout, fmt, std::forward<Args>(args)...);
}
template <class... Args>
doc eprintf(std::string_view fmt, Args&&... args) {
  return fprintf(stderr, fmt, std::forward<Args>(args)...);
}

}  // namespace Pretty

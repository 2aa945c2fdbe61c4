// Layout of documents at a width, and output to channels and strings.
//
// A layout is two passes over the pieces of the document in order: the scan pass keeps
// the column and decides which optional breaks become newlines (when the text runs past
// the width it takes the pending break that moves the line furthest left), the emit pass
// writes text, blanks, newlines and indentation by those decisions.
//
// The pieces are gathered first into a flat list with an explicit stack, so neither pass
// recurses, whatever shape the document has. All layout state lives in one object per
// call: a layout that fails or overflows leaves nothing behind for the next one.
//
// Failure texts (Errormsg::Failure): "Line breaks inside markup sections", "Too many
// unmark", "Unmatched unalign\n" (scan pass), "Unmatched unalign", "Unmark without a
// mark", "Break without a takenref", "Ran out of aligns" (emit pass).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "errormsg.h"
#include "pretty.h"
#include "scoped.h"

namespace Pretty {

Options opts;
State state;

void init() {
  opts = {};
  state = {};
}

namespace {

using detail::Node;

// One piece of a document: a node without content, a Text, or the string of a CText.
struct Piece {
  const Node* n;
  const char* s;  // the text for Text and CText pieces
  std::size_t len;
};

struct GatherItem {
  const Node* n;
  bool textOnly;  // a CText whose left part has been gathered already
};

// The pieces of d in document order, Nil left out.
void gather(const doc& d, std::vector<Piece>& out, std::vector<GatherItem>& stack) {
  using Item = GatherItem;
  stack.clear();
  stack.push_back({d.node(), false});
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    const Node* n = it.n;
    // Walk down left parts iteratively, leaving the right parts on the stack.
    for (;;) {
      if (it.textOnly) {
        auto* c = static_cast<const detail::CTextNode*>(n);
        out.push_back({n, c->chars(), c->len});
        break;
      }
      if (n->kind == DocKind::Concat) {
        auto* c = static_cast<const detail::ConcatNode*>(n);
        stack.push_back({c->b, false});
        n = c->a;
        continue;
      }
      if (n->kind == DocKind::CText) {
        auto* c = static_cast<const detail::CTextNode*>(n);
        stack.push_back({n, true});
        n = c->a;
        continue;
      }
      if (n->kind == DocKind::Text) {
        auto* t = static_cast<const detail::TextNode*>(n);
        out.push_back({n, t->chars(), t->len});
      } else if (n->kind != DocKind::Nil) {
        out.push_back({n, nullptr, 0});
      }
      break;
    }
  }
}

[[noreturn]] void fail(const char* msg) { throw Errormsg::Failure(msg); }

inline bool elided() { return state.alignNesting > opts.printDepth; }
// True exactly at the alignment that first goes past the print depth.
inline bool enterAlign() { return ++state.alignNesting == opts.printDepth + 1; }
inline void exitAlign() { --state.alignNesting; }

// One open alignment of the scan pass. The column of entry i is the column of entry i-1
// plus entry i-1's offsetToNext, so moving one alignment moves all inner ones.
struct Entry {
  int gain;          // how far left the line moves if the pending break is taken
  int taken;         // the pending break's cell, -1 for none
  int offsetToNext;  // column of the entry above minus this one's
};

// Working storage of a layout, kept between calls so that printing many small documents
// does not allocate each time. A layout runs no code of its callers, so it is never
// re-entered and one set serves.
struct Scratch {
  std::vector<GatherItem> gatherStack;
  std::vector<Piece> pieces;
  std::vector<Entry> alignStack;
  std::vector<bool> taken;
  std::vector<int> marks;
  std::vector<int> columns;
  std::string outBuf;
  // Lent to the Writer alive, handed back when it ends (a Writer made while another
  // lives finds them empty and makes its own).
  std::string writerBuf;
  std::vector<int> writerCols;
  std::vector<int> writerMarks;
  std::vector<const Node*> writerTodo;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

class Layout {
 public:
  Layout(int width, Scratch& s)
      : width_(width), stack_(s.alignStack), taken_(s.taken), marks_(s.marks), columns_(s.columns) {
    stack_.clear();
    taken_.clear();
    marks_.clear();
    stack_.push_back({0, -1, 0});
  }

  void scan(const std::vector<Piece>& pieces) {
    int c = 0;
    for (const Piece& p : pieces) {
      switch (p.n->kind) {
        case DocKind::Text:
        case DocKind::CText:
          if (!elided()) c = movingRight(c + static_cast<int>(p.len));
          break;
        case DocKind::Break: {
          if (elided()) break;
          if (!marks_.empty()) fail("Line breaks inside markup sections");
          int cell = static_cast<int>(taken_.size());
          taken_.push_back(false);
          if (forceBreaks_) {
            taken_[cell] = true;
            c = newline();
          } else {
            Entry& top = stack_.back();
            top.taken = cell;
            setGain(top, c + 1 - topAlignColumn_);
            c = movingRight(c + 1);
          }
          break;
        }
        case DocKind::Line:
          if (elided()) break;
          if (!marks_.empty()) fail("Line breaks inside markup sections");
          c = newline();
          break;
        case DocKind::LeftFlush:
          if (!elided()) c = 0;
          break;
        case DocKind::Align:
          pushAlign(c);
          if (enterAlign()) c = movingRight(c + 3);
          break;
        case DocKind::Unalign:
          exitAlign();
          popAlign();
          break;
        case DocKind::Mark:
          marks_.push_back(c);
          break;
        case DocKind::Unmark:
          if (marks_.empty()) fail("Too many unmark");
          c = marks_.back();
          marks_.pop_back();
          break;
        default:
          break;
      }
    }
  }

  template <class Sink>
  void emit(const std::vector<Piece>& pieces, Sink& out) {
    std::vector<int>& columns = columns_;
    columns.clear();
    columns.push_back(0);
    bool indentPending = false;
    std::size_t nextBreak = 0;
    int c = 0;
    marks_.clear();
    auto indentIfNeeded = [&] {
      if (opts.printIndent && indentPending) {
        if (columns.empty()) fail("Ran out of aligns");
        int k = std::min(columns.back(), opts.maxIndent);
        if (k > 0) out.spaces(k);
      }
      indentPending = false;
    };
    auto newline = [&] {
      if (columns.empty()) fail("Ran out of aligns");
      out.write("\n", 1);
      ++state.countNewLines;
      indentPending = true;
      return columns.back();
    };
    for (const Piece& p : pieces) {
      switch (p.n->kind) {
        case DocKind::Text:
        case DocKind::CText:
          if (elided()) break;
          indentIfNeeded();
          out.write(p.s, p.len);
          c += static_cast<int>(p.len);
          break;
        case DocKind::Break:
          if (elided()) break;
          if (nextBreak >= taken_.size()) fail("Break without a takenref");
          if (taken_[nextBreak++]) {
            c = newline();
          } else {
            indentIfNeeded();
            out.write(" ", 1);
            c += 1;
          }
          break;
        case DocKind::Line:
          if (!elided()) c = newline();
          break;
        case DocKind::LeftFlush:
          if (elided()) break;
          indentPending = false;
          c = 0;
          break;
        case DocKind::Align:
          columns.push_back(c);
          if (enterAlign()) {
            indentIfNeeded();
            out.write("...", 3);
            c += 3;
          }
          break;
        case DocKind::Unalign:
          if (columns.empty()) fail("Unmatched unalign");
          exitAlign();
          columns.pop_back();
          break;
        case DocKind::Mark:
          marks_.push_back(c);
          break;
        case DocKind::Unmark:
          if (marks_.empty()) fail("Unmark without a mark");
          c = marks_.back();
          marks_.pop_back();
          break;
        default:
          break;
      }
    }
  }

 private:
  void pushAlign(int c) {
    stack_.back().offsetToNext = c - topAlignColumn_;
    stack_.push_back({0, -1, 0});
    topAlignColumn_ = c;
  }

  void popAlign() {
    if (stack_.size() == 1) fail("Unmatched unalign\n");
    setGain(stack_.back(), 0);
    stack_.pop_back();
    topAlignColumn_ -= stack_.back().offsetToNext;
  }

  int newline() {
    setGain(stack_.back(), 0);
    if (forceBreaks_ && topAlignColumn_ < width_) forceBreaks_ = false;
    return topAlignColumn_;
  }

  // Keeps the count of entries with a positive gain, so that a line that runs past the
  // width with no break to take (a long chain of aligned operators) costs nothing per
  // piece, however deep the alignments are.
  void setGain(Entry& e, int g) {
    if ((e.gain > 0) != (g > 0)) positiveGains_ += g > 0 ? 1 : -1;
    e.gain = g;
  }

  // The entry with the largest positive gain, the innermost among equals; -1 for none.
  int chooseBestGain() const {
    if (positiveGains_ == 0) return -1;
    int best = -1, bar = 0;
    for (int i = static_cast<int>(stack_.size()) - 1; i >= 0; --i) {
      if (stack_[i].gain > bar) {
        best = i;
        bar = stack_[i].gain;
      }
    }
    return best;
  }

  int movingRight(int c) {
    while (c > width_) {
      int e = opts.fastMode ? -1 : chooseBestGain();
      if (e < 0) {
        forceBreaks_ = true;
        return c;
      }
      Entry& en = stack_[e];
      int g = en.gain;
      taken_[en.taken] = true;
      setGain(en, 0);
      if (e != static_cast<int>(stack_.size()) - 1) {
        en.offsetToNext -= g;
        topAlignColumn_ -= g;
      }
      c -= g;
    }
    return c;
  }

  int width_;
  std::vector<Entry>& stack_;
  int topAlignColumn_ = 0;
  int positiveGains_ = 0;  // entries of stack_ whose gain is above 0
  bool forceBreaks_ = false;
  std::vector<bool>& taken_;   // one cell per Break that is not elided, in document order
  std::vector<int>& marks_;    // columns of the open markup sections
  std::vector<int>& columns_;  // emit pass: output columns of the open alignments
};

// Collects output and hands it to the channel in large pieces; what was laid out before
// a failure is still written.
struct FileSink {
  std::FILE* f;
  std::string& buf;
  FileSink(std::FILE* f, std::string& b) : f(f), buf(b) { buf.clear(); }
  ~FileSink() { flush(); }
  void flush() {
    if (!buf.empty()) std::fwrite(buf.data(), 1, buf.size(), f);
    buf.clear();
  }
  void write(const char* s, std::size_t n) {
    buf.append(s, n);
    if (buf.size() >= 65536) flush();
  }
  void spaces(int k) { buf.append(static_cast<std::size_t>(k), ' '); }
};

struct StringSink {
  std::string s;
  void write(const char* p, std::size_t n) { s.append(p, n); }
  void spaces(int k) { s.append(static_cast<std::size_t>(k), ' '); }
};

template <class Sink>
void layout(int width, const doc& d, Sink& sink, Scratch& s) {
  std::vector<Piece>& pieces = s.pieces;
  pieces.clear();
  gather(d, pieces, s.gatherStack);
  state.wrapColumn = width;
  // Every layout starts at nesting 0 and puts the nesting back however it ends.
  Util::ScopedValue nesting(state.alignNesting, 0);
  Layout l(width, s);
  l.scan(pieces);
  // The emit pass starts from the same nesting as the scan pass, so both elide alike
  // even when the document's alignments do not balance.
  state.alignNesting = 0;
  l.emit(pieces, sink);
  // One huge document should not keep its working storage for the rest of the run.
  if (pieces.capacity() > (1u << 20)) {
    std::vector<Piece>().swap(pieces);
    std::vector<GatherItem>().swap(s.gatherStack);
    std::vector<bool>().swap(s.taken);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer: the scan and emit passes above in one, for the fast mode.

Writer::Writer(std::FILE* out, int width)
    : out_(out), width_(width), printDepth_(opts.printDepth), maxIndent_(opts.maxIndent),
      printIndent_(opts.printIndent) {
  Scratch& s = scratch();
  buf_.swap(s.writerBuf);
  cols_.swap(s.writerCols);
  marks_.swap(s.writerMarks);
  todo_.swap(s.writerTodo);
  cols_.clear();
  marks_.clear();
  cols_.push_back(0);
  state.wrapColumn = width;
}

void Writer::restart() {
  col_ = 0;
  nesting_ = 0;
  forceBreaks_ = false;
  indentPending_ = false;
  cols_.clear();
  cols_.push_back(0);
  marks_.clear();
  state.wrapColumn = width_;
}

Writer::~Writer() {
  if (out_) {
    flush();
  }
  Scratch& s = scratch();
  if (buf_.size() <= (1u << 20)) buf_.swap(s.writerBuf);
  cols_.swap(s.writerCols);
  marks_.swap(s.writerMarks);
  todo_.swap(s.writerTodo);
}

void Writer::flush() {
  if (!out_) return;
  if (len_ > 0) std::fwrite(buf_.data(), 1, len_, out_);
  len_ = 0;
}

// A Writer to a channel hands the text on in pieces of kFlushAt bytes; one
// without keeps it all.
void Writer::makeRoom(std::size_t n) {
  if (out_ && len_ + n > kFlushAt) flush();
  std::size_t want = len_ + n;
  if (out_ && want < kFlushAt) want = kFlushAt;
  if (want <= buf_.size()) return;
  buf_.resize(std::max({want, 2 * buf_.size(), std::size_t{256}}));
}

void Writer::writeIndent() {
  indentPending_ = false;
  if (!printIndent_) return;
  int k = std::min(cols_.back(), maxIndent_);
  if (k <= 0) return;
  const auto n = static_cast<std::size_t>(k);
  if (buf_.size() - len_ < n) makeRoom(n);
  std::memset(buf_.data() + len_, ' ', n);
  len_ += n;
}

void Writer::newline() {
  const int top = cols_.back();
  if (forceBreaks_ && top < width_) forceBreaks_ = false;
  append("\n", 1);
  ++state.countNewLines;
  indentPending_ = true;
  col_ = top;
}

void Writer::brk() {
  if (nesting_ > printDepth_) return;
  if (!marks_.empty()) fail("Line breaks inside markup sections");
  if (forceBreaks_) {
    newline();
    return;
  }
  if (indentPending_) writeIndent();
  append(" ", 1);
  if (++col_ > width_) forceBreaks_ = true;
}

void Writer::line() {
  if (nesting_ > printDepth_) return;
  if (!marks_.empty()) fail("Line breaks inside markup sections");
  newline();
}

void Writer::leftflush() {
  if (nesting_ > printDepth_) return;
  indentPending_ = false;
  col_ = 0;
}

void Writer::align() {
  cols_.push_back(col_);
  if (++nesting_ == printDepth_ + 1) {
    if (indentPending_) writeIndent();
    append("...", 3);
    col_ += 3;
    if (col_ > width_) forceBreaks_ = true;
  }
}

void Writer::unalign() {
  if (cols_.size() == 1) fail("Unmatched unalign\n");
  --nesting_;
  cols_.pop_back();
}

void Writer::mark() { marks_.push_back(col_); }

void Writer::unmark() {
  if (marks_.empty()) fail("Too many unmark");
  col_ = marks_.back();
  marks_.pop_back();
}

void Writer::put(const doc& d) {
  // Depth first, left parts first; a CText waits on the stack for its string, marked by
  // the low bit of its address (nodes are aligned).
  const std::size_t base = todo_.size();
  const Node* n = d.node();
  for (;;) {
    for (;;) {
      auto bits = reinterpret_cast<std::uintptr_t>(n);
      if (bits & 1) {
        auto* c = reinterpret_cast<const detail::CTextNode*>(bits & ~std::uintptr_t{1});
        text(std::string_view(c->chars(), c->len));
        break;
      }
      switch (n->kind) {
        case DocKind::Concat: {
          auto* c = static_cast<const detail::ConcatNode*>(n);
          todo_.push_back(c->b);
          n = c->a;
          continue;
        }
        case DocKind::CText: {
          auto* c = static_cast<const detail::CTextNode*>(n);
          todo_.push_back(reinterpret_cast<const Node*>(reinterpret_cast<std::uintptr_t>(n) | 1));
          n = c->a;
          continue;
        }
        case DocKind::Text: {
          auto* t = static_cast<const detail::TextNode*>(n);
          text(std::string_view(t->chars(), t->len));
          break;
        }
        case DocKind::Nil: break;
        case DocKind::Break: brk(); break;
        case DocKind::Line: line(); break;
        case DocKind::LeftFlush: leftflush(); break;
        case DocKind::Align: align(); break;
        case DocKind::Unalign: unalign(); break;
        case DocKind::Mark: mark(); break;
        case DocKind::Unmark: unmark(); break;
      }
      break;
    }
    if (todo_.size() == base) return;
    n = todo_.back();
    todo_.pop_back();
  }
}

void fprint(std::FILE* out, int width, const doc& d) {
  if (opts.fastMode) {
    Writer w(out, width);
    w.put(d);
    return;
  }
  Scratch& s = scratch();
  FileSink sink(out, s.outBuf);
  layout(width, d, sink, s);
}

std::string sprint(int width, const doc& d) {
  if (opts.fastMode) {
    Writer w(nullptr, width);
    w.put(d);
    return w.take();
  }
  StringSink sink;
  sink.s.reserve(1024);
  layout(width, d, sink, scratch());
  return std::move(sink.s);
}

doc fprintDoc80(std::FILE* out, const doc& d) {
  fprint(out, 80, d);
  if (opts.flushOften) std::fflush(out);
  return d;
}

void withPrintDepth(int n, const std::function<void()>& f) {
  Util::ScopedValue depth(opts.printDepth, n);
  f();
}

doc flatten(const doc& acc, const doc& d) {
  std::vector<Piece> pieces;
  std::vector<GatherItem> stack;
  gather(d, pieces, stack);
  doc r = acc;
  for (std::size_t i = pieces.size(); i-- > 0;) {
    const Piece& p = pieces[i];
    doc piece;
    if (p.n->kind == DocKind::CText) {
      piece = detail::rawText(std::string_view(p.s, p.len));
    } else {
      Node* n = const_cast<Node*>(p.n);
      detail::retain(n);
      piece = doc(n, doc::Adopt{});
    }
    r = piece + r;
  }
  return r;
}

std::string getAlgoName(int n) {
  if (n >= 2) return "Gap";
  if (n == 1) return "Quenn";
  return "Talvo";
}

std::string getAboutString() { return "(Pretty: ALGO=" + getAlgoName(0) + ")"; }

}  // namespace Pretty

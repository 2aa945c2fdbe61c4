/*
 * Tests the Pretty library from building documents, through laying them out at a given width, to
 * expanding printf-like formats into documents. Structure is checked by turning a document into a
 * string with tree, and layout by printing it with out and comparing the exact text. Larger groups
 * of layouts and formats are tables of rows, each run as a test of its own. The library keeps
 * options and counters in the globals opts and state, so the fixture resets them around each test,
 * and several tests check that a failed or unbalanced call leaves nothing behind in them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "errormsg.h"
#include "driver/initall.h"
#include "pretty.h"

using namespace Pretty;

namespace {

// Tests here change opts and state freely, for example opts.printDepth or state.alignNesting.
// Resetting on both sides means a test neither inherits those values nor leaks them to tests that
// use another fixture.
class PrettyTest : public ::testing::Test {
 protected:
  void SetUp() override { initAll(); }
  void TearDown() override { initAll(); }
};

// The tree of a small document, written with the form names.
std::string tree(const doc& d) {
  // Left and right children are visited recursively, so this is only for small documents; the
  // 300,000-link chains below must not be passed to it.
  switch (d.kind()) {
    case DocKind::Nil: return "Nil";
    case DocKind::Break: return "Break";
    case DocKind::Line: return "Line";
    case DocKind::LeftFlush: return "LeftFlush";
    case DocKind::Align: return "Align";
    case DocKind::Unalign: return "Unalign";
    case DocKind::Mark: return "Mark";
    case DocKind::Unmark: return "Unmark";
    case DocKind::Text: return "Text \"" + std::string(d.str()) + "\"";
    case DocKind::Concat: return "Concat(" + tree(d.left()) + ", " + tree(d.right()) + ")";
    case DocKind::CText: return "CText(" + tree(d.left()) + ", \"" + std::string(d.str()) + "\")";
  }
  // Reached only if kind() yields a value the switch does not list.
  return "?";
}

std::string out(const doc& d, int width = 80) { return sprint(width, d); }

// Runs f and returns the text of the Errormsg exception of kind E it raises.
template <class E>
std::string failureText(const std::function<void()>& f) {
  // Only exceptions of kind E are turned into text. An exception of another kind leaves this
  // function and fails the test, so callers check the type as well as the message.
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "<no failure>";
}

doc tx(const char* s) { return text(s); }

// ---------------------------------------------------------------------------
// Documents

TEST_F(PrettyTest, TextSplitsAtNewlines) {
  // Each newline becomes a Line node and each piece of text is hung on what precedes it as a
  // CText. The rows fix what happens at the edges: "abc\n" ends in Line with no empty piece after
  // it, a lone "\n" does get a final empty CText, and "\n\nx" has no empty piece between its two
  // Lines.
  struct Case {
    std::string in, tree;
  } cases[] = {
      {"", "Text \"\""},
      {"abc", "Text \"abc\""},
      {"a\nb", "CText(Concat(CText(Nil, \"a\"), Line), \"b\")"},
      {"abc\n", "Concat(CText(Nil, \"abc\"), Line)"},
      {"\n", "CText(Concat(Nil, Line), \"\")"},
      {"\n\nx", "CText(Concat(Concat(Nil, Line), Line), \"x\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(tree(text(c.in)), c.tree) << c.in;
  EXPECT_EQ(out(text("")), "");
  // breakString without a newline in its string adds one CText on top of the given document, with
  // no Nil at the bottom.
  EXPECT_EQ(tree(breakString(tx("p"), "q")), "CText(Text \"p\", \"q\")");
}

TEST_F(PrettyTest, ValueDocuments) {
  struct Case {
    doc d;
    std::string text;
  } cases[] = {
      {num(-42), "-42"},
      {num64(-9000000000LL), "-9000000000"},
      {real(1.0), "1."},
      {real(0.1), "0.1"},
      {real(-2.5), "-2.5"},
      {real(100.0), "100."},
      {real(1e20), "1e+20"},
      {chr('z'), "z"},
      {chr('\n'), "\n"},
      {f_int32(unit, 7), "7"},
      {d_int64(-1), "-1"},
      {markup(tx("xy")), "xy"},
      {indent(2, tx("a") + line + tx("b")), "  a\n  b"},
      {indent(0, tx("a") + line + tx("b")), "a\nb"},
      {insert(unit, tx("i")), "i"},
  };
  for (const auto& c : cases) EXPECT_EQ(out(c.d), c.text);
  // chr turns a newline into a real Line, which layout can indent after. The format directive %c
  // differs: it keeps the newline as a byte of text, as FormatTrees shows.
  EXPECT_EQ(tree(chr('\n')), "CText(Concat(Nil, Line), \"\")");
  EXPECT_EQ(failureText<Errormsg::InvalidArgument>([] { indent(-1, nil); }),
            "Pretty.indent: negative count");
  EXPECT_NE(failureText<Errormsg::Failure>([] { auto_printer("foo"); })
                .find("Pretty.auto_printer \"foo\""),
            std::string::npos);
}

TEST_F(PrettyTest, NoConstructorNormalises) {
  // Nil and empty text are kept as operands and not simplified away, so tree comparisons elsewhere
  // can rely on the exact shape.
  EXPECT_EQ(tree(nil + tx("a")), "Concat(Nil, Text \"a\")");
  EXPECT_EQ(tree(concat(tx(""), nil)), "Concat(Text \"\", Nil)");
  // The shared constants are the same nodes wherever they are used.
  EXPECT_TRUE((tx("a") + line).right().same(line));
  // A default-constructed doc is the shared nil node itself, which is why loops below can start
  // from an uninitialised doc variable.
  EXPECT_TRUE(doc().same(nil));
}

TEST_F(PrettyTest, Joiners) {
  std::vector<int> none, one{5}, three{1, 2, 3};
  EXPECT_EQ(docList(num, none).kind(), DocKind::Nil);
  // One element gives the element's own document: no separator and no Concat around it.
  EXPECT_TRUE(docList(num, one).kind() == DocKind::Text);
  EXPECT_EQ(out(docList(num, three)), "1,2,3");
  // The result leans left: the separator is appended to what has been built so far, then the next
  // element.
  EXPECT_EQ(tree(docList(tx(";"), num, std::vector<int>{1, 2})),
            "Concat(Concat(Text \"1\", Text \";\"), Text \"2\")");
  // The separator is text, never a format.
  EXPECT_EQ(out(d_list("@?\n", f_int32, three)), "1@?\n2@?\n3");
  // The printer must run once per element and in list order, since callers may pass printers with
  // side effects.
  std::vector<int> calls;
  (void)seq(tx(" "), [&](int x) { calls.push_back(x); return num(x); }, three);
  EXPECT_EQ(calls, three);

  EXPECT_EQ(out(docOpt(num, std::optional<int>())), "None");
  EXPECT_EQ(out(docOpt(num, std::optional<int>(5))), "Some(5)");

  std::vector<std::string> arr{"a", "b", "c"};
  EXPECT_EQ(out(docArray([](std::size_t i, const std::string& s) { return num(int(i)) + text(s); },
                         arr)),
            "0a,1b,2c");

  std::map<int, int> m{{1, 10}, {2, 20}}, empty;
  EXPECT_EQ(out(d_map("; ", f_int32, f_int32, m)), "1 |-> 10; 2 |-> 20");
  EXPECT_EQ(out(d_map("; ", f_int32, f_int32, empty)), "");
  // The value printer runs before the key printer, although the key comes first in the output.
  // Printers that share state depend on this order.
  std::vector<std::string> order;
  (void)d_map("", [&](int) { order.push_back("k"); return nil; },
              [&](int) { order.push_back("v"); return nil; }, std::map<int, int>{{1, 1}});
  EXPECT_EQ(order, (std::vector<std::string>{"v", "k"}));
  EXPECT_EQ(out(d_set("-", f_int32, std::vector<int>{3, 4})), "3-4");
}

TEST_F(PrettyTest, LongChainsBuildLayOutAndFreeWithoutDeepRecursion) {
  // One chain is deep on its left side and the other on its right, 300,000 links each. Code that
  // recursed once per link on either side could exhaust the stack, so building, layout, flatten
  // and freeing are each exercised on such a chain.
  doc left, right;
  for (int i = 0; i < 300000; ++i) left = left + tx("x") + break_;
  for (int i = 0; i < 300000; ++i) right = tx("y") + (line + right);
  std::string s = out(left, 80);
  // A break prints as one character whether it becomes a blank or a newline, so each step adds 2
  // characters wherever the lines are cut: 300,000 * 2 = 600,000.
  EXPECT_EQ(s.size(), 600000u);
  std::size_t start = 0, longest = 0, lines = 0;
  // The loop goes one past the end so that the last line, which may have no newline after it, is
  // measured too.
  for (std::size_t k = 0; k <= s.size(); ++k)
    if (k == s.size() || s[k] == '\n') {
      longest = std::max(longest, k - start);
      start = k + 1;
      ++lines;
    }
  EXPECT_LE(longest, 80u);
  // 600,000 characters in lines of at most 80 need about 7,500 lines. The bound of 7,000 leaves
  // some slack.
  EXPECT_GT(lines, 7000u);
  EXPECT_EQ(out(right).size(), 600000u);
  doc flat = flatten(nil, left);
  // Flattening changes only the shape of the tree, so the same breaks must be chosen.
  EXPECT_EQ(out(flat, 80), s);
  left = nil;  // the last reference goes: the whole chain is freed here
  right = nil;
}

// Indentation stops growing at opts.maxIndent blanks: 5,000 nested blocks
// print in linear size, and shallow ones as before.
TEST_F(PrettyTest, DeepIndentationStopsAtTheCap) {
  // Without the cap the innermost line would start after 5,000 * 2 = 10,000 blanks, and the whole
  // text would hold about 50 million of them.
  doc d = tx("x");
  for (int i = 0; i < 5000; ++i) d = tx("{") + line + indent(2, d) + line + tx("}");
  std::string s = out(d, 80);
  std::size_t start = 0, widest = 0;
  for (std::size_t k = 0; k <= s.size(); ++k)
    if (k == s.size() || s[k] == '\n') {
      widest = std::max(widest, k - start);
      start = k + 1;
    }
  EXPECT_LE(widest, static_cast<std::size_t>(opts.maxIndent) + 4);
  // The document prints 10,001 lines: 5,000 opening braces, the x, and 5,000 closing braces.
  // Multiplying by the widest line allowed gives a bound that is linear in the depth.
  EXPECT_LT(s.size(), 10001u * (opts.maxIndent + 4));
  EXPECT_EQ(out(tx("{") + line + indent(2, tx("x")) + line + tx("}")), "{\n  x\n}");
}

TEST_F(PrettyTest, FlattenGivesARightChainOfPieces) {
  // rawCText stores its string as it is, so the newline in "c\n" stays a byte of text and does not
  // become a Line.
  doc d = detail::rawCText(tx("a") + tx("b"), "c\n");
  // The first argument of flatten is the tail that the pieces are put in front of, hence the final
  // Nil here and the final "z" below. A Nil inside the document itself is dropped.
  EXPECT_EQ(tree(flatten(nil, d)),
            "Concat(Text \"a\", Concat(Text \"b\", Concat(Text \"c\n\", Nil)))");
  EXPECT_EQ(tree(flatten(tx("z"), nil + line)), "Concat(Line, Text \"z\")");
}

// ---------------------------------------------------------------------------
// Layout

struct LayoutCase {
  const char* name;
  // A function rather than a ready document, so that the document is built inside the test, after
  // SetUp has run initAll, and not when the table of rows is set up.
  std::function<doc()> d;
  int width;
  std::string expected;
  bool fast = false;
  bool noIndent = false;
};

// Deriving from PrettyTest matters because the test writes to opts: the fixture's reset keeps a
// fast-mode or no-indent row from affecting later tests.
class LayoutTest : public PrettyTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, Lays) {
  const LayoutCase& c = GetParam();
  opts.fastMode = c.fast;
  opts.printIndent = !c.noIndent;
  EXPECT_EQ(out(c.d(), c.width), c.expected);
}

// Two breaks at the same alignment. At width 10, "aaaa bbbb" takes 9 columns and fits, so when
// "cccc" overflows it is the later break that becomes a newline. At width 8 those 9 columns are
// already too many, so the first break is taken, and then the second for the same reason.
doc abc() { return align + tx("aaaa") + break_ + tx("bbbb") + break_ + tx("cccc") + unalign; }
// At width 12 the full 15 columns do not fit. Turning the outer break into a newline moves the
// text after it from column 3 to 0, a gain of 3; the inner one moves it from column 10 to 3, a
// gain of 7. The larger gain wins, so the inner break is taken.
doc nested() { return tx("ab") + break_ + align + tx("cdefgh") + break_ + tx("ijklm") + unalign; }
// Letters sit at alignment depths 0, 1, 2, 1 and 0, which lets PrintDepthElides read off exactly
// which levels were cut.
doc depthDoc() {
  return tx("a") + align + tx("b") + align + tx("c") + unalign + tx("d") + unalign + tx("e");
}

// In OuterGainWins the outer break gains 8 columns and the inner 3; in EqualGainsGoInnermost both
// gain 4 and the inner is taken. A line may fill the width exactly, but the blank of a break after
// it no longer fits, so "abcd" at width 4 is followed by a newline. When text overflows with no
// earlier break to go back to, the next break becomes a newline. Fast mode acts that way even when
// earlier breaks exist, so "aaaa bbbb cccc" runs to 14 columns at width 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTest,
    ::testing::Values(
        LayoutCase{"LaterBreakReplacesEarlier", abc, 10, "aaaa bbbb\ncccc"},
        LayoutCase{"BothBreaks", abc, 8, "aaaa\nbbbb\ncccc"},
        LayoutCase{"InnerGainWins", nested, 12, "ab cdefgh\n   ijklm"},
        LayoutCase{"OuterGainWins",
                   [] { return tx("abcdefg") + break_ + align + tx("hi") + break_ + tx("jklmn") + unalign; },
                   12, "abcdefg\nhi jklmn"},
        LayoutCase{"EqualGainsGoInnermost",
                   [] { return tx("abc") + break_ + align + tx("xyz") + break_ + tx("w") + unalign; },
                   7, "abc xyz\n    w"},
        LayoutCase{"ExactWidthFits", [] { return tx("abcd") + break_ + tx("e"); }, 4, "abcd\ne"},
        LayoutCase{"FinalBreakTaken", [] { return tx("abcd") + break_; }, 4, "abcd\n"},
        LayoutCase{"NoPendingBreakForcesNext", [] { return tx("abcdefgh") + break_ + tx("x"); }, 5,
                   "abcdefgh\nx"},
        LayoutCase{"WideEnough", [] { return tx("abcdefgh") + break_ + tx("x"); }, 20, "abcdefgh x"},
        LayoutCase{"FastMode",
                   [] { return tx("aaaa") + break_ + tx("bbbb") + break_ + tx("cccc") + break_ + tx("dd"); },
                   10, "aaaa bbbb cccc\ndd", true},
        LayoutCase{"NotFastMode",
                   [] { return tx("aaaa") + break_ + tx("bbbb") + break_ + tx("cccc") + break_ + tx("dd"); },
                   10, "aaaa bbbb\ncccc dd"},
        LayoutCase{"LeftFlush",
                   [] {
                     // leftflush cancels the indentation of its own line only: "#x" starts at
                     // column 0, while the following line returns to the alignment at column 4.
                     return tx("    ") + align + tx("p") + line + leftflush + tx("#x") + line + tx("y") +
                            unalign;
                   },
                   80, "    p\n#x\n    y"},
        LayoutCase{"EmptyLinesCarryNoBlanks",
                   [] { return tx("    ") + align + tx("a") + line + line + tx("b") + unalign; }, 80,
                   "    a\n\n    b"},
        LayoutCase{"NoIndent", nested, 12, "ab cdefgh\nijklm", false, true},
        LayoutCase{"MarkupTakesNoWidth",
                   [] {
                     // The twelve x's stand between mark and unmark and count as zero columns. The
                     // alignment is therefore set at column 4, after "abcd", and "f" is indented
                     // by 4 although 16 characters precede "e" in the output.
                     return tx("ab") + markup(tx("xxxxxxxxxxxx")) + tx("cd") + align + tx("e") + line +
                            tx("f") + unalign;
                   },
                   6, "abxxxxxxxxxxxxcde\n    f"},
        LayoutCase{"NewlineInTextIsAByte",
                   [] { return tx("  ") + align + detail::rawText("a\nb") + line + tx("c") + unalign; }, 80,
                   "  a\nb\n  c"},
        LayoutCase{"Nil", [] { return nil; }, 80, ""},
        LayoutCase{"LinesNotBrokenWithoutBreaks",
                   [] { return tx("aaaaaaaaaaaaaaaaaaaa") + line + tx("bbbbbbbbbbbbbbbbbbbbbbbbb"); }, 5,
                   "aaaaaaaaaaaaaaaaaaaa\nbbbbbbbbbbbbbbbbbbbbbbbbb"}),
    [](const auto& info) { return std::string(info.param.name); });

// A block nested deeper than opts.printDepth is replaced by a single "...", including the blocks
// inside it. With depth 0, everything from b to d collapses into one mark; with -1 even the
// outermost level is too deep and nothing at all is printed.
TEST_F(PrettyTest, PrintDepthElides) {
  struct Case {
    int depth;
    std::string expected;
  } cases[] = {{1, "ab...de"}, {0, "a...e"}, {-1, ""}, {2, "abcde"}};
  for (const auto& c : cases) {
    opts.printDepth = c.depth;
    EXPECT_EQ(out(depthDoc()), c.expected) << c.depth;
  }
  // Elided breaks and lines are allowed inside markup and take no cell.
  opts.printDepth = 0;
  EXPECT_EQ(out(tx("a") + align + mark + tx("b") + break_ + line + unmark + unalign + break_ + tx("c")),
            "a... c");
}

TEST_F(PrettyTest, LayoutFailures) {
  struct Case {
    std::function<doc()> d;
    std::string msg;
  } cases[] = {
      {[] { return mark + tx("a") + break_ + unmark; }, "Line breaks inside markup sections"},
      {[] { return mark + line + unmark; }, "Line breaks inside markup sections"},
      {[] { return tx("a") + unmark; }, "Too many unmark"},
      {[] { return tx("a") + unalign; }, "Unmatched unalign\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failureText<Errormsg::Failure>([&] { (void)sprint(80, c.d()); }), c.msg);
}

TEST_F(PrettyTest, CountsNewlinesOfEveryCall) {
  // Compares against a starting value because the counter accumulates over calls. The sprint adds
  // two newlines. The fprint adds one, since "abcd" fills width 4 and its break must become a
  // newline.
  long long before = state.countNewLines;
  (void)sprint(80, tx("a") + line + tx("b") + line);
  std::FILE* f = std::tmpfile();
  fprint(f, 4, tx("abcd") + break_ + tx("e"));
  std::fclose(f);
  EXPECT_EQ(state.countNewLines - before, 3);
  // wrapColumn holds the width of the latest call, here that of fprint and not the 80 used before
  // it.
  EXPECT_EQ(state.wrapColumn, 4);
}

// A document laid out after anything else lays out as it does after start-up.
TEST_F(PrettyTest, LaterDocumentsLayOutTheSameWhateverCameBefore) {
  auto probe1 = [] { return tx("abcdefgh") + break_ + tx("x"); };  // width 5
  auto probe2 = [] { return tx("a") + break_ + tx("b"); };         // width 80
  auto probe3 = [] { return dprintf("f(@[%s,@?%s)@]", "aaaa", "bbbb"); };  // width 8
  // Each probe would come out differently if something were left over: a pending break, a current
  // column, an open alignment, or a changed nesting count or print depth. The last two are also
  // printed directly.
  auto probes = [&] {
    return out(probe1(), 5) + "|" + out(probe2(), 80) + "|" + out(probe3(), 8) + "|" +
           std::to_string(state.alignNesting) + "|" + std::to_string(opts.printDepth);
  };
  const std::string fresh = probes();
  EXPECT_EQ(fresh, "abcdefgh\nx|a b|f(aaaa,\n  bbbb)|0|10000000");

  struct Before {
    const char* name;
    std::function<void()> run;
  } befores[] = {
      {"overflow without a newline", [] { (void)sprint(5, tx("abcdefgh")); }},
      {"pending top-level break", [] { (void)sprint(80, tx("abc") + break_ + tx("d")); }},
      {"failed scan with open alignments",
       [] { (void)sprint(80, align + align + tx("a") + break_ + mark + break_); }},
      {"unmatched unalign", [] { (void)sprint(80, tx("a") + unalign); }},
      {"unbalanced align", [] { (void)sprint(80, align + align + tx("abc") + break_); }},
      {"format left open", [] { (void)dprintf("@[@[open"); }},
      {"format failing inside a block", [] { (void)dprintf("@[@[%d", "no"); }},
      {"printer failing inside a block",
       [] { (void)dprintf("@[%t@]", []() -> doc { throw Errormsg::Failure("printer"); }); }},
      {"withPrintDepth failing",
       [] { withPrintDepth(1, [] { throw Errormsg::Failure("inside"); }); }},
  };
  for (const auto& b : befores) {
    // Each row starts from a clean state, so a difference can be blamed on that row alone. There
    // is deliberately no reset between b.run() and the probes below.
    initAll();
    // Formats with unbalanced alignments write a warning to stderr; capturing it keeps the test
    // log readable.
    testing::internal::CaptureStderr();
    try {
      b.run();
    } catch (const std::exception&) {
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(probes(), fresh) << b.name;
  }
}

TEST_F(PrettyTest, WithPrintDepthRestores) {
  int seen = 0;
  withPrintDepth(3, [&] { seen = opts.printDepth; });
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(opts.printDepth, 10000000);
}

TEST_F(PrettyTest, AlgorithmNames) {
  // Zero and negative numbers share one name, so the argument need not be a valid index.
  EXPECT_EQ(getAlgoName(0), "Talvo");
  EXPECT_EQ(getAlgoName(-3), "Talvo");
  EXPECT_EQ(getAlgoName(1), "Quenn");
  EXPECT_EQ(getAlgoName(2), "Gap");
  EXPECT_EQ(getAboutString(), "(Pretty: ALGO=Talvo)");
}

TEST_F(PrettyTest, DebugDump) {
  // The dump goes to stderr, not into a returned string, so it has to be captured.
  testing::internal::CaptureStderr();
  dbgPrintDoc(detail::rawCText(tx("a") + line, "s") + nil);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "(Text a) ++\n (Line) ++ \"s\" ++\n (Nil)");
}

// ---------------------------------------------------------------------------
// Formats

struct FormatCase {
  const char* name;
  std::function<doc()> d;
  std::string text;
};

class FormatTest : public PrettyTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, Expands) { EXPECT_EQ(out(GetParam().d()), GetParam().text); }

// The integer rows show how the size letter selects the bits kept: -1 prints as 2147483647 with %u
// (31 bits), as 4294967295 with %lu (32 bits) and as sixteen f's with %Lx (64 bits). Arguments of
// an unsigned type are not cut to 31 bits, so 4000000000u survives both %d and %x. "%," expands to
// nothing, and a width before "%" is ignored.
INSTANTIATE_TEST_SUITE_P(
    Directives, FormatTest,
    ::testing::Values(
        FormatCase{"Percent", [] { return dprintf("100%% sure%5%x"); }, "100% sure%x"},
        FormatCase{"Comma", [] { return dprintf("a%,b"); }, "ab"},
        FormatCase{"Int", [] { return dprintf("%d|%5d|%-5d|%05d|%i", 42, 42, 42, 42, -3); },
                   "42|   42|42   |00042|-3"},
        FormatCase{"Unsigned31", [] { return dprintf("%u %x %X %o", -1, -1, 255, 8); },
                   "2147483647 7fffffff FF 10"},
        FormatCase{"Sized",
                   [] {
                     return dprintf("%lu %lx %ld %Lx %Ld %Lu %nd", -1, -1, -1, -1LL,
                                    static_cast<long long>(INT64_MIN), 18446744073709551615ULL,
                                    123456789012LL);
                   },
                   "4294967295 ffffffff -1 ffffffffffffffff -9223372036854775808 "
                   "18446744073709551615 123456789012"},
        FormatCase{"UnsignedArgs", [] { return dprintf("%d %x", 4000000000u, 4000000000u); },
                   "4000000000 ee6b2800"},
        FormatCase{"Floats",
                   [] { return dprintf("%.3f|%e|%g|%8.2f|%G", 3.14159, 1.5, 0.0001, 2.5, 1e-10); },
                   "3.142|1.500000e+00|0.0001|    2.50|1E-10"},
        FormatCase{"StringWidths",
                   [] {
                     // The width is a minimum, so "abcd" is not cut by %2s, and the 0 flag pads
                     // strings with blanks, not zeros. C strings, std::string and string_view are
                     // all accepted.
                     return dprintf("[%5s][%-5s][%05s][%2s][%s]", "ab", std::string("ab"),
                                    std::string_view("ab"), "abcd", "");
                   },
                   "[   ab][ab   ][   ab][abcd][]"},
        FormatCase{"StringNewline", [] { return dprintf("<%s>", "a\nb"); }, "<a\nb>"},
        FormatCase{"CharBool", [] { return dprintf("%c%c %b %5B", 'x', '\n', true, false); },
                   "x\n true false"},
        FormatCase{"NewlineIsLine", [] { return dprintf("  @[a\nb@!c@]"); }, "  a\n  b\n  c"},
        FormatCase{"AtSigns", [] { return dprintf("a@@b"); }, "a@b"},
        FormatCase{"MarkupDirectives", [] { return dprintf("x@<abc@>y"); }, "xabcy"},
        FormatCase{"BreakAndFlush", [] { return dprintf("  @[a@?b@!@^c@]"); }, "  a b\nc"},
        FormatCase{"Documents",
                   [] {
                     // %a accepts a finished document, a function that returns one, or a printer
                     // bound to its value with A.
                     doc ready = text("R");
                     return dprintf("%a %a %t %a", ready, [] { return text("L"); },
                                    [] { return text("T"); }, A(f_int32, 9));
                   },
                   "R L T 9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrettyTest, FormatTrees) {
  EXPECT_EQ(tree(dprintf("")), "Nil");
  EXPECT_EQ(tree(dprintf("ab%s", "x\ny")),
            "CText(Concat(CText(CText(Nil, \"ab\"), \"x\"), Line), \"y\")");
  // Unlike %s in the line above, %c does not split at a newline.
  EXPECT_EQ(tree(dprintf("%c", '\n')), "CText(Nil, \"\n\")");
  EXPECT_EQ(tree(dprintf("a\n")), tree(dprintf("a@!")));
  // Depth is also applied while the format is being expanded: the inner block is replaced by "..."
  // in the tree itself, and its Align and Unalign are never added.
  opts.printDepth = 1;
  EXPECT_EQ(tree(dprintf("@[t1@[t2@]t3@]")),
            "Concat(CText(CText(CText(Concat(Nil, Align), \"t1\"), \"...\"), \"t3\"), Unalign)");
  // Text from "%s" is never cut off.
  EXPECT_EQ(out(dprintf("@[t1@[%s@]t3@]", "S")), "t1...St3");
  // Nested printers share the nesting count, so the depth reaches into them.
  EXPECT_EQ(out(dprintf("@[%t@]", [] { return dprintf("@[in@]"); })), "...");
}

TEST_F(PrettyTest, FinishingFunctionRunsOnceAfterPrinters) {
  std::vector<std::string> events;
  // gprintf returns whatever the finishing function returns, here an int and not a document.
  int r = gprintf(
      [&](doc d) {
        events.push_back("finish:" + out(d));
        return 7;
      },
      "%t%a", [&] { events.push_back("p1"); return text("1"); },
      [&] { events.push_back("p2"); return text("2"); });
  EXPECT_EQ(r, 7);
  EXPECT_EQ(events, (std::vector<std::string>{"p1", "p2", "finish:12"}));
  int runs = 0;
  (void)gprintf([&](doc d) { ++runs; return d; }, "");
  // An empty format still calls the finishing function, so code placed there runs even with
  // nothing to print.
  EXPECT_EQ(runs, 1);
}

TEST_F(PrettyTest, FormatErrors) {
  struct Case {
    std::function<void()> f;
    std::string msg;
  } cases[] = {
      {[] { (void)dprintf("abc@"); }, "dprintf: incomplete format @"},
      {[] { (void)dprintf("@x"); }, "dprintf: unknown format @x"},
      {[] { (void)dprintf("%q"); }, "dprintf: unknown format %sq"},
      {[] { (void)dprintf("%+d", 1); }, "dprintf: unknown format %s+"},
      {[] { (void)dprintf("%#x", 1); }, "dprintf: unknown format %s#"},
      {[] { (void)dprintf("%5"); }, "dprintf: unknown format %s"},  // the NUL letter
      {[] { (void)dprintf("%5Ld", 1LL); }, "dprintf: unimplemented format %5L"},
      {[] { (void)dprintf("%-ld", 1); }, "dprintf: unimplemented format %-l"},
      {[] { (void)dprintf("%Lq", 1); }, "dprintf: unimplemented format %Lq"},
      {[] { (void)dprintf("%.3s", "x"); }, "fprintf: bad %s format"},
      {[] { (void)dprintf("% 3s", "x"); }, "fprintf: bad %s format"},
      {[] { (void)dprintf("%-s", "x"); }, "fprintf: bad %s format"},
      {[] { (void)dprintf("%d"); }, "dprintf: missing argument for %d in format \"%d\""},
      {[] { (void)dprintf("x", 1); }, "dprintf: 1 argument(s) left over by format \"x\""},
      {[] { (void)dprintf("%s %d", "a", "b"); },
       "dprintf: argument 2 of format \"%s %d\" is a string, but %d needs an integer"},
      {[] { (void)dprintf("%a", 3); },
       "dprintf: argument 1 of format \"%a\" is an integer, but %a needs a document printer or "
       "a document"},
      {[] { (void)dprintf("%b", 1); },
       "dprintf: argument 1 of format \"%b\" is an integer, but %b needs a bool"},
      {[] { (void)dprintf("%s", static_cast<const char*>(nullptr)); },
       "dprintf: argument 1 of format \"%s\" is a null string, but %s needs a string"},
  };
  for (const auto& c : cases) {
    // Besides unknown directives, the rows cover arguments that are missing, left over or of the
    // wrong type. Argument positions in the messages count from 1.
    EXPECT_EQ(failureText<Errormsg::InvalidArgument>(c.f), c.msg);
    EXPECT_EQ(state.alignNesting, 0);
  }
}

TEST_F(PrettyTest, FailingFormatStopsAfterEarlierPrinters) {
  // Printers run while the format is being read, not after it has been checked as a whole. Those
  // before the bad %q have already had their effects when the exception is thrown; the third
  // printer and the finishing function never run.
  std::vector<int> ran;
  bool finished = false;
  EXPECT_THROW(gprintf([&](doc d) { finished = true; return d; }, "%t @[%t %q %t",
                       [&] { ran.push_back(1); return nil; }, [&] { ran.push_back(2); return nil; },
                       [&] { ran.push_back(3); return nil; }),
               Errormsg::InvalidArgument);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_FALSE(finished);
  // The format fails while its "@[" is still open, so the nesting count must be put back on the
  // way out, or later formats would be cut off too early by printDepth.
  EXPECT_EQ(state.alignNesting, 0);
}

TEST_F(PrettyTest, UnbalancedFormatWarnsAndRestoresNesting) {
  testing::internal::CaptureStderr();
  doc d = dprintf("@[open");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unmatched align/unalign in @[open\n");
  // The warning does not stop the expansion: the document comes back with its Align left
  // unmatched, and only the global count is repaired.
  EXPECT_EQ(tree(d), "CText(Concat(Nil, Align), \"open\")");
  EXPECT_EQ(state.alignNesting, 0);
  // The caller's nesting is what the nested format started from and comes back to it.
  state.alignNesting = 2;
  testing::internal::CaptureStderr();
  (void)dprintf("x@]");
  testing::internal::GetCapturedStderr();
  // The extra "@]" would take the count from 2 to 1. It is restored to the value at entry, not
  // reset to 0.
  EXPECT_EQ(state.alignNesting, 2);
}

TEST_F(PrettyTest, FprintfPrintsAtWidth80AndReturnsTheDocument) {
  std::FILE* f = std::tmpfile();
  std::string longArg(70, 'a');
  // The text needs 70 + 1 + 12 = 83 columns, so at width 80 the break must become a newline. The
  // name is qualified to keep it apart from the C library's fprintf.
  doc d = Pretty::fprintf(f, "@[%s@?%s@]", longArg, "tail-of-line");
  std::rewind(f);
  char buf[256] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), longArg + "\ntail-of-line");
  // The returned document still holds its break, so it can be laid out again at another width; at
  // 200 the break is a blank.
  EXPECT_EQ(out(d, 200), longArg + " tail-of-line");
}

}  // namespace

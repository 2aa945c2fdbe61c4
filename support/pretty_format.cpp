// The format expander: turns a printf-like format and its arguments into a document.
//
// The document grows as a left-leaning chain in format order: Concat(acc, d) for a
// document, CText(acc, s) for text. Alignment blocks nested deeper than opts.printDepth are
// cut off while the document is built. The nesting count is shared with printers that
// format while the outer format is expanded, so the depth limit reaches into them; it is
// put back to its starting value when the expansion ends, whether it ends well, fails,
// or leaves "@[" and "@]" unbalanced.
#include <charconv>
#include <cstdio>
#include <string>

#include "errormsg.h"
#include "pretty.h"

namespace Pretty {
namespace detail {
namespace {

using Kind = Arg::Kind;

// Does not return, so a check that calls it needs no else branch; a half-built document is dropped
// with the Expander during unwinding.
[[noreturn]] void bad(std::string msg) { throw Errormsg::InvalidArgument(std::move(msg)); }

// Wording for the messages of take(), phrased to fit both after "is" and after "needs".
const char* kindName(Kind k) {
  switch (k) {
    case Kind::None: return "a null string";
    case Kind::Int: return "an integer";
    case Kind::Float: return "a floating-point number";
    case Kind::Bool: return "a bool";
    case Kind::Char: return "a char";
    case Kind::Str: return "a string";
    case Kind::Doc: return "a document";
    case Kind::Thunk: return "a document printer";
  }
  return "an unknown value";
}

// Deliberately wider than what a conversion accepts: it only finds where the letter starts.
// Numeric conversions then check the run with cFlagsOk, "%s" has its own check, and "%L", "%l" and
// "%n" refuse flags altogether.
bool isFlag(char c) { return c == ' ' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// Flags that the C conversions are given: blanks, "-" and "0" first, then a width, then
// an optional precision. Anything else would make the C conversion undefined.
bool cFlagsOk(std::string_view f) {
  // For "-08.3" the first loop takes "-0", the second "8", and the block below ".3", so k reaches
  // the end. For "8-" k stops at the "-" and the flags are refused.
  std::size_t k = 0;
  while (k < f.size() && (f[k] == ' ' || f[k] == '-' || f[k] == '0')) ++k;
  while (k < f.size() && f[k] >= '0' && f[k] <= '9') ++k;
  // Digits after the point are optional: "5." passes, and C reads it as precision zero.
  if (k < f.size() && f[k] == '.') {
    ++k;
    while (k < f.size() && f[k] >= '0' && f[k] <= '9') ++k;
  }
  return k == f.size();
}

// One expansion, good for a single run(), since next_ and acc_ are not reset. Each handler gets
// the index where its piece starts and returns the index just after it. The handlers share acc_,
// the argument cursor next_ and the global nesting count.
class Expander {
 public:
  // Format and arguments are held by view and pointer, not copied, so both must outlive the
  // expansion.
  Expander(std::string_view fmt, const Arg* args, std::size_t n)
      : fmt_(fmt), args_(args), nargs_(n), start_(state.alignNesting) {}

  // Whatever happens, later documents see the nesting this format started from.
  ~Expander() { state.alignNesting = start_; }

  doc run() {
    const std::size_t len = fmt_.size();
    std::size_t i = 0;
    while (i < len) {
      char ch = fmt_[i];
      if (ch == '%') {
        i = conversion(i);
      } else if (ch == '@') {
        i = directive(i);
      } else if (ch == '\n') {
        dconcat(line);
        i += 1;
      } else {
        i = literal(i);
      }
    }
    // Surplus arguments are an error, not ignored: a format with one "%d" and three arguments
    // fails here with "2 argument(s) left over".
    if (next_ < nargs_)
      bad("dprintf: " + std::to_string(nargs_ - next_) + " argument(s) left over by format \"" +
          std::string(fmt_) + "\"");
    // Unbalanced alignment only warns on stderr; the document is still returned, and the
    // destructor resets the count.
    if (state.alignNesting != start_) {
      std::string msg = "Unmatched align/unalign in " + std::string(fmt_) + "\n";
      std::fwrite(msg.data(), 1, msg.size(), stderr);
    }
    return acc_;
  }

 private:
  // Strictly greater, because "@[" raises the count after its own test. With printDepth 2, the
  // third nested "@[" sees 2, writes "..." and raises the count to 3; text is then dropped until
  // the matching "@]" brings it back to 2.
  bool cutOff() const { return state.alignNesting > opts.printDepth; }
  void dconcat(const doc& d) {
    if (!cutOff()) acc_ = acc_ + d;
  }
  void dctext1(std::string_view s) {
    if (!cutOff()) acc_ = rawCText(acc_, s);
  }

  // A plain text run from i to the next "%", "@" or newline after it.
  std::size_t literal(std::size_t i) {
    // Starts past i, so the character at i is taken whatever it is; "%%" relies on this.
    std::size_t j = i + 1;
    while (j < fmt_.size() && fmt_[j] != '%' && fmt_[j] != '@' && fmt_[j] != '\n') ++j;
    dctext1(fmt_.substr(i, j - i));
    return j;
  }

  // Consumes the next argument and checks its kind. want2 left at None means that only want1 will
  // do, so an argument of kind None, a null string, is refused too.
  const Arg& take(std::string_view conv, Kind want1, Kind want2 = Kind::None) {
    if (next_ >= nargs_)
      bad("dprintf: missing argument for " + std::string(conv) + " in format \"" +
          std::string(fmt_) + "\"");
    const Arg& a = args_[next_++];
    if (a.kind != want1 && (want2 == Kind::None || a.kind != want2)) {
      std::string need = kindName(want1);
      if (want2 != Kind::None) need += std::string(" or ") + kindName(want2);
      // next_ has already moved on, so it is the argument's position counted from 1.
      bad("dprintf: argument " + std::to_string(next_) + " of format \"" + std::string(fmt_) +
          "\" is " + kindName(a.kind) + ", but " + std::string(conv) + " needs " + need);
    }
    return a;
  }

  // Flags "-8", modifier "ll" and letter "x" give "%-8llx". The result is used as a C format, so
  // flags must have passed cFlagsOk or be empty.
  std::string cConv(std::string_view flags, const char* lenMod, char letter) {
    std::string f = "%";
    f += flags;
    f += lenMod;
    f += letter;
    return f;
  }

  // T must be the exact type that cfmt names, since nothing checks variadic arguments against a
  // format built at run time.
  template <class T>
  void emitNumber(const std::string& cfmt, T v) {
    char buf[128];
    int n = std::snprintf(buf, sizeof buf, cfmt.c_str(), v);
    if (n < 0) n = 0;
    // snprintf returns the full length without the terminator, even when it had to truncate. A
    // result of 127 still fits buf; 128 does not and is formatted again at its full size.
    if (static_cast<std::size_t>(n) < sizeof buf) {
      dctext1(std::string_view(buf, static_cast<std::size_t>(n)));
    } else {
      std::string big(static_cast<std::size_t>(n) + 1, '\0');
      std::snprintf(big.data(), big.size(), cfmt.c_str(), v);
      big.resize(static_cast<std::size_t>(n));
      dctext1(big);
    }
  }

  static bool isIntLetter(char c) {
    return c == 'd' || c == 'i' || c == 'o' || c == 'u' || c == 'x' || c == 'X';
  }

  std::size_t conversion(std::size_t i) {
    std::size_t j = i + 1;
    while (j < fmt_.size() && isFlag(fmt_[j])) ++j;
    std::string_view flags = fmt_.substr(i + 1, j - i - 1);
    char letter = j < fmt_.size() ? fmt_[j] : '\0';
    // Includes the letter, for error messages. If the format ends after the flags, substr stops at
    // the end and the letter '\0' falls through to the default error.
    std::string_view conv = fmt_.substr(i, j - i + 1);
    switch (letter) {
      case '%':
        // Hands over the index of the second "%", which literal() takes as text: "%% sure" becomes
        // the single run "% sure".
        return literal(j);
      case ',':
        // Adds nothing and uses no argument.
        return j + 1;
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': {
        const Arg& a = take(conv, Kind::Int);
        if (!cFlagsOk(flags)) bad("dprintf: bad format " + std::string(conv));
        bool unsignedConv = letter != 'd' && letter != 'i';
        // "o" and "X" go through snprintf, as the calls below only use bases 10 and 16 and
        // to_chars writes lower-case digits.
        if (flags.empty() && letter != 'o' && letter != 'X') {
          // The common plain conversions, without going through the C library.
          char buf[32];
          std::to_chars_result r;
          if (!unsignedConv && !a.isUnsigned)
            r = std::to_chars(buf, buf + sizeof buf, a.i);
          else if (!unsignedConv || a.isUnsigned || a.i >= 0)
            r = std::to_chars(buf, buf + sizeof buf, a.u, letter == 'x' ? 16 : 10);
          else
            r = std::to_chars(buf, buf + sizeof buf, a.u & 0x7fffffffULL, letter == 'x' ? 16 : 10);
          // to_chars writes no terminator, so the length has to come from r.ptr.
          dctext1(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
          return j + 1;
        }
        if (unsignedConv) {
          // The plain int is 31 bits wide: a negative one prints modulo 2^31.
          unsigned long long v = a.isUnsigned ? a.u : (a.i < 0 ? (a.u & 0x7fffffffULL) : a.u);
          emitNumber(cConv(flags, "ll", letter), v);
        } else if (a.isUnsigned) {
          // The letter becomes "u" so that an unsigned value above the signed maximum does not
          // print as negative.
          emitNumber(cConv(flags, "ll", 'u'), a.u);
        } else {
          emitNumber(cConv(flags, "ll", letter), a.i);
        }
        return j + 1;
      }
      case 'e': case 'E': case 'f': case 'g': case 'G': {
        const Arg& a = take(conv, Kind::Float);
        if (!cFlagsOk(flags)) bad("dprintf: bad format " + std::string(conv));
        emitNumber(cConv(flags, "", letter), a.f);
        return j + 1;
      }
      // Two-letter conversions such as "%Ld". The second letter picks the base and signedness,
      // which is why take() is given both letters and the return skips one more character.
      case 'L': case 'l': case 'n': {
        if (!flags.empty()) bad("dprintf: unimplemented format " + std::string(conv));
        char l2 = j + 1 < fmt_.size() ? fmt_[j + 1] : '\0';
        if (!isIntLetter(l2))
          bad("dprintf: unimplemented format " + std::string(fmt_.substr(i, j - i + 2)));
        std::string conv2(fmt_.substr(i, j - i + 2));
        const Arg& a = take(conv2, Kind::Int);
        bool unsignedConv = l2 != 'd' && l2 != 'i';
        // "l" keeps the low 32 bits: 4294967297 prints as 1 with "%ld", but in full with "%Ld" or
        // "%nd".
        if (letter == 'l') {
          if (unsignedConv)
            emitNumber(cConv("", "", l2), static_cast<unsigned>(static_cast<std::uint32_t>(a.u)));
          else
            emitNumber(cConv("", "", l2), static_cast<int>(static_cast<std::int32_t>(a.u)));
        } else {
          if (unsignedConv)
            emitNumber(cConv("", "ll", l2), a.u);
          else if (a.isUnsigned)
            emitNumber(cConv("", "ll", 'u'), a.u);
          else
            emitNumber(cConv("", "ll", l2), a.i);
        }
        return j + 2;
      }
      case 's': {
        const Arg& a = take(conv, Kind::Str);
        std::string_view s(a.s.p, a.s.n);
        // Declared outside the block because s may point into it until breakString has run.
        std::string padded;
        if (!flags.empty()) {
          long long p = 0;
          std::size_t k = 0;
          bool neg = false;
          if (flags[0] == '-') {
            neg = true;
            k = 1;
          }
          if (k == flags.size()) bad("fprintf: bad %s format");
          for (; k < flags.size(); ++k) {
            if (flags[k] < '0' || flags[k] > '9') bad("fprintf: bad %s format");
            // Stops growing at nine digits, so p cannot overflow; later digits are still checked.
            if (p < 100000000) p = p * 10 + (flags[k] - '0');
          }
          if (neg) p = -p;
          std::size_t n = s.size();
          // The width is a minimum: "ab" gives "   ab" for "%5s" and "ab   " for "%-5s", while
          // longer text is left whole.
          if (p > 0 && n < static_cast<std::size_t>(p)) {
            padded.assign(static_cast<std::size_t>(p) - n, ' ');
            padded += s;
            s = padded;
          } else if (p < 0 && n < static_cast<std::size_t>(-p)) {
            padded.assign(s);
            padded.append(static_cast<std::size_t>(-p) - n, ' ');
            s = padded;
          }
        }
        // Text from a string is never cut off by depth.
        acc_ = breakString(acc_, s);
        return j + 1;
      }
      case 'c': {
        const Arg& a = take(conv, Kind::Char);
        dctext1(std::string_view(&a.c, 1));
        return j + 1;
      }
      case 'b': case 'B': {
        const Arg& a = take(conv, Kind::Bool);
        dctext1(a.b ? "true" : "false");
        return j + 1;
      }
      case 'a': case 't': {
        const Arg& a = take(conv, Kind::Thunk, Kind::Doc);
        // The printer runs even when its document is then cut off.
        if (a.kind == Kind::Doc) {
          dconcat(*a.d);
        } else {
          doc d = a.t.call(a.t.obj);
          dconcat(d);
        }
        return j + 1;
      }
      default: {
        std::string msg = "dprintf: unknown format %s";
        msg += letter;
        bad(msg);
      }
    }
  }

  std::size_t directive(std::size_t i) {
    if (i + 1 >= fmt_.size()) bad("dprintf: incomplete format @");
    char c = fmt_[i + 1];
    switch (c) {
      case '!': dconcat(line); break;
      case '?': dconcat(break_); break;
      case '^': dconcat(leftflush); break;
      case '@': dctext1("@"); break;
      case '<': dconcat(mark); break;
      case '>': dconcat(unmark); break;
      case '[':
        if (state.alignNesting == opts.printDepth)
          acc_ = rawCText(acc_, "...");
        else if (state.alignNesting < opts.printDepth)
          acc_ = acc_ + align;
        // Counted even when nothing was written, so that each "@]" undoes its own "@[".
        ++state.alignNesting;
        break;
      case ']':
        // Lowered before the test, so "@]" compares the same level as its "@[" did, and unalign is
        // added just where align was.
        --state.alignNesting;
        if (state.alignNesting < opts.printDepth) acc_ = acc_ + unalign;
        break;
      default: {
        std::string msg = "dprintf: unknown format @";
        msg += c;
        bad(msg);
      }
    }
    return i + 2;
  }

  std::string_view fmt_;
  const Arg* args_;
  std::size_t nargs_;
  std::size_t next_ = 0;
  int start_;
  doc acc_;
};

}  // namespace

// The Expander is a local, so its destructor restores the nesting even when run() throws.
doc expand(std::string_view fmt, const Arg* args, std::size_t n) {
  Expander e(fmt, args, n);
  return e.run();
}

}  // namespace detail
}  // namespace Pretty

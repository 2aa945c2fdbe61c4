// The printer objects, the printing entry points, the texts of kinds,
// operators and constants, and the writing of whole files.

#include "zop/print.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "errormsg.h"
#include "escape.h"
#include "scoped.h"
#include "zop/attrs.h"
#include "zop/diag.h"
#include "zop/globals.h"
#include "zop/makers.h"
#include "zop/printdoc.h"
#include "zop/typequery.h"
#include "zop/zop.h"

namespace Zop {

using namespace printdoc;

// ---------------------------------------------------------------------------
// Precedence levels and the least integers

int64_t leastInt32Value = INT32_MIN;
// Both least values are held as int64_t, the type of a constant's value field, so appendIntText
// can compare them with any constant whatever its kind.
int64_t leastInt64Value = INT64_MIN;

namespace {
// Gives the precedence level of a binary operator, where a larger number binds more loosely: 40
// for *, / and %, 80 for && and ||. The levels are coarser than C's own grammar: + shares one with
// <<, == with <, and & with | and ^. Two operators of equal level may therefore still need
// parentheses between them. The return after the switch only serves a value outside the
// enumeration.
int binopLevel(binop op) {
  switch (op) {
    case Mult:
    case Div:
    case Mod:
      return 40;
    case PlusA:
    case PlusPI:
    case IndexPI:
    case MinusA:
    case MinusPI:
    case MinusPP:
    case ShiftLeft:
    case ShiftRight:
      return precAdditive;
    case Lt:
    case Gt:
    case Le:
    case Ge:
    case Eq:
    case Ne:
      return precComparison;
    case BitAnd:
    case BitXor:
    case BitOr:
      return precBitwise;
    case LogAnd:
    case LogOr:
      return 80;
  }
  return 80;
}
// Looser than the logical operators at 80, as ?: is in C. Both level functions below use it, so
// expressions and attribute parameters agree.
constexpr int precConditional = 100;
}  // namespace

// Level of the outermost construct of e, without looking into its operands. Constants can be 0
// because the texts made here for the least integers and for negative infinity carry their own
// parentheses.
int getParenthLevel(const exp* e) {
  switch (e->kind) {
    case exp::Const:
      return 0;
    case exp::Lval: {
      const lval* lv = cast<Lval>(e)->lv;
      // A plain variable such as x is atomic and gets 0. A memory access or anything with a field
      // or index, such as *p or x.f, gets 20, because its text has an operator of its own.
      return (isa<Var>(lv->host) && isa<NoOffset>(lv->off)) ? 0 : 20;
    }
    case exp::SizeOf:
    case exp::SizeOfE:
    case exp::SizeOfStr:
    case exp::AlignOf:
    case exp::AlignOfE:
      return 20;
    case exp::UnOp:
    case exp::CastE:
    case exp::AddrOf:
    case exp::AddrOfLabel:
    case exp::StartOf:
      return precAddrOf;
    case exp::BinOp:
      return binopLevel(cast<BinOp>(e)->op);
    case exp::Question:
      return precConditional;
  }
  return 0;
}

// The same scale as getParenthLevel, applied to attribute parameters. Binary operators go through
// the same binopLevel, so a change to a level there moves both kinds of printing together.
int getParenthLevelAttrParam(const attrparam* a) {
  switch (a->kind) {
    case attrparam::AInt:
    case attrparam::AStr:
    case attrparam::ACons:
      return 0;
    case attrparam::ASizeOf:
    case attrparam::ASizeOfE:
    case attrparam::ASizeOfS:
    case attrparam::AAlignOf:
    case attrparam::AAlignOfE:
    case attrparam::AAlignOfS:
      return 20;
    case attrparam::AUnOp:
      return precAddrOf;
    case attrparam::ABinOp:
      return binopLevel(cast<ABinOp>(a)->op);
    case attrparam::ADot:
    case attrparam::AStar:
    case attrparam::AIndex:
      return 20;
    case attrparam::AAddrOf:
      return precAddrOf;
    case attrparam::AQuestion:
      return precConditional;
  }
  return 0;
}

// Keeps s in ordinary output and drops it when print_ZOP_Input is set. The option is read on every
// call, so the result follows a change made during the run.
std::string forgcc(std::string_view s) { return opts.print_ZOP_Input ? std::string() : std::string(s); }

// ---------------------------------------------------------------------------
// Kinds and operators

namespace printdoc {
// The C spelling of an integer kind, or null for a value outside the enumeration; callers have to
// allow for null, as textOrNil and appendIntText do. Only the two long long kinds depend on
// msvcMode. appendIntText also uses these texts as casts, so each must be a complete type name.
const char* ikindText(ikind k) {
  switch (k) {
    case IChar: return "char";
    case ISChar: return "signed char";
    case IUChar: return "unsigned char";
    case IBool: return "_Bool";
    case IInt: return "int";
    case IUInt: return "unsigned int";
    case IShort: return "short";
    case IUShort: return "unsigned short";
    case ILong: return "long";
    case IULong: return "unsigned long";
    case ILongLong: return opts.msvcMode ? "__int64" : "long long";
    case IULongLong: return opts.msvcMode ? "unsigned __int64" : "unsigned long long";
  }
  return nullptr;
}

const char* fkindText(fkind k) {
  switch (k) {
    case FFloat: return "float";
    case FDouble: return "double";
    case FLongDouble: return "long double";
  }
  return nullptr;
}

const char* unopText(unop u) {
  switch (u) {
    case Neg: return "-";
    case BitNot: return "~";
    case LogNot: return "!";
  }
  return nullptr;
}

// The pointer forms print as the plain C operator: PlusA, PlusPI and IndexPI all give "+". The
// text alone therefore doesn't tell which operator the tree held.
const char* binopText(binop b) {
  switch (b) {
    case PlusA: case PlusPI: case IndexPI: return "+";
    case MinusA: case MinusPI: case MinusPP: return "-";
    case Mult: return "*";
    case Div: return "/";
    case Mod: return "%";
    case ShiftLeft: return "<<";
    case ShiftRight: return ">>";
    case Lt: return "<";
    case Gt: return ">";
    case Le: return "<=";
    case Ge: return ">=";
    case Eq: return "==";
    case Ne: return "!=";
    case BitAnd: return "&";
    case BitXor: return "^";
    case BitOr: return "|";
    case LogAnd: return "&&";
    case LogOr: return "||";
  }
  return nullptr;
}
}  // namespace printdoc

namespace {
// Turns the null that the text functions give for an unknown value into an empty document, so that
// txt is not handed a null pointer.
Doc textOrNil(const char* s) { return s ? txt(s) : nil(); }
}  // namespace

Doc d_ikind(ikind k) { return textOrNil(ikindText(k)); }

Doc d_fkind(fkind k) { return textOrNil(fkindText(k)); }

// Each text ends in a space, and NoStorage gives an empty document, so the result can go straight
// in front of a type with no test for a separator.
Doc d_storage(storage s) {
  switch (s) {
    case NoStorage: return nil();
    case Static: return txt("static ");
    case Register: return txt("register ");
    case Extern: return txt("extern ");
  }
  return nil();
}

Doc d_unop(unop u) { return textOrNil(unopText(u)); }

Doc d_binop(binop b) { return textOrNil(binopText(b)); }

// ---------------------------------------------------------------------------
// Constants

namespace {

// An empty result means two things: int, which needs no suffix, or a kind such as char or short,
// for which C has none. appendIntText tells them apart and writes a cast for the second.
const char* intSuffix(ikind k) {
  switch (k) {
    case IUInt: return "U";
    case ILong: return "L";
    case IULong: return "UL";
    // MSVC's long is 32 bits: its 64-bit constants have suffixes of their own.
    case ILongLong: return opts.msvcMode ? "i64" : "LL";
    case IULongLong: return opts.msvcMode ? "ui64" : "ULL";
    default: return "";
  }
}

// Appends rather than returns: tables of constants print one per element, and
// building each text from pieces was most of their printing.
void appendIntText(std::string& out, const CInt64* c) {
  // A recorded spelling wins outright: value and kind are not looked at, and no suffix or cast is
  // added. Code that makes a constant with another value must not carry the old text along.
  if (c->text) {
    out += *c->text;
    return;
  }
  const ikind k = c->ik;
  const char* suffix = intSuffix(k);
  // A kind with neither a suffix nor the default type of a literal is marked by a cast: 7 as
  // IUChar becomes (unsigned char)7, while as IUInt it becomes 7U and as IInt just 7.
  if (*suffix == '\0' && k != IInt) {
    const char* kind = ikindText(k);  // the text of d_ikind
    out.append("(").append(kind ? kind : "").append(")");
  }
  const int64_t v = c->value;
  if (v < 0 && !isSigned(k)) {
    // The value is stored signed, so an eight-byte unsigned constant of 2^63 or more shows up as
    // negative. Its bits are printed in hexadecimal instead: -1 as IULongLong gives
    // 0xffffffffffffffffULL outside msvcMode. The 16 digits fit the buffer.
    if (bytesSizeOfInt(k) == 8) {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(v), 16);
      out.append("0x").append(buf, r.ptr).append(suffix);
      return;
    }
    // Any narrower unsigned value fits in int64_t without turning negative, so a minus sign here
    // means the constant was built wrongly, and printing stops.
    Errormsg::s(Errormsg::bug("unexpected negative unsigned integer (please report this bug)"));
  }
  // The least values have no literal of their own; the suffix keeps the
  // expression in the constant's kind.
  if (v == leastInt32Value) {
    // In C, -2147483648 is a minus applied to 2147483648, which does not fit a 32-bit int and so
    // takes a wider type. As IInt the value is written (-0x7FFFFFFF-1), and as ILongLong outside
    // msvcMode (-0x7FFFFFFFLL-1LL). The parentheses keep the subtraction whole inside a larger
    // expression.
    out.append("(-0x7FFFFFFF").append(suffix).append("-1").append(suffix).append(")");
    return;
  }
  // Only signed kinds get here with this value, since an eight-byte unsigned one has already
  // returned as hexadecimal and a narrower one has been reported.
  if (v == leastInt64Value) {
    out.append("(-0x7FFFFFFFFFFFFFFF").append(suffix).append("-1").append(suffix).append(")");
    return;
  }
  // The longest decimal left is 20 characters with its sign, so 24 are enough. to_chars writes no
  // terminating zero, hence the append up to r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr).append(suffix);
}

std::string intText(const CInt64* c) {
  std::string s;
  appendIntText(s, c);
  return s;
}

// A floating constant that a C compiler reads back as the same value.
std::string realText(const CReal* c) {
  // As with integers, a recorded spelling is returned untouched, and neither the value nor the
  // kind is consulted.
  if (c->text) return *c->text;
  const double v = c->value;
  // Literals and builtins spell the long double suffix differently: 1.0L, but __builtin_infl. That
  // is why there are two suffixes; for float both are f, and for double both are empty.
  const char* fsuffix = c->fk == FFloat ? "f" : c->fk == FLongDouble ? "L" : "";
  const char* bsuffix = c->fk == FFloat ? "f" : c->fk == FLongDouble ? "l" : "";
  // NaN and infinity have no literal in C, so they become builtin calls. The sign is taken with
  // signbit because a NaN cannot be compared with zero. Negative infinity as FFloat gives
  // (-__builtin_inff()).
  if (std::isnan(v) || std::isinf(v)) {
    std::string s = std::isnan(v) ? std::string("__builtin_nan") + bsuffix + "(\"\")"
                                  : std::string("__builtin_inf") + bsuffix + "()";
    return std::signbit(v) ? "(-" + s + ")" : s;
  }
  char buf[64];
  if (c->fk == FLongDouble) {
    // A decimal text would be read in the wider type and give a different
    // value; the hexadecimal form is exact.
    std::snprintf(buf, sizeof buf, "%a", v);
    return std::string(buf) + fsuffix;
  }
  // The shortest text that reads back as the same double.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // Text made only of digits and a sign would be read as an integer, and with the f suffix would
  // not be valid C at all. So 1 becomes "1." and, as FFloat, "1.f". A text such as 1e+20 or 0.5
  // already has a character outside the set and stays as it is.
  if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".";
  return s + fsuffix;
}

}  // namespace

// Appends the constant's text to out and returns true, or returns false with out exactly as it
// was. After false the caller has to print the constant another way; d_const handles every kind.
// The spellings here and in d_const must stay the same, so change them together.
bool appendConstText(std::string& out, const constant* c) {
  // Marks where this constant begins. The newline test looks only from here on, so newlines
  // already in out do not count, and the same mark is used to undo the append.
  const std::size_t start = out.size();
  switch (c->kind) {
    case constant::CInt64:
      appendIntText(out, cast<CInt64>(c));
      break;
    case constant::CStr:
      out.append("\"").append(Escape::escape_string(cast<CStr>(c)->s)).append("\"");
      break;
    case constant::CChr:
      out.append("'").append(Escape::escape_char(static_cast<unsigned char>(cast<CChr>(c)->c))).append("'");
      break;
    case constant::CReal:
      out += realText(cast<CReal>(c));
      break;
    case constant::CEnum:
      out += cast<CEnum>(c)->name;
      break;
    // A wide string may need several literal pieces with possible breaks between them, which a
    // flat text cannot hold. Nothing has been appended yet, so there is nothing to undo.
    case constant::CWStr:
      return false;
  }
  // A text with a newline is a document of several lines.
  if (std::memchr(out.data() + start, '\n', out.size() - start)) {
    out.resize(start);
    return false;
  }
  return true;
}

// Unlike appendConstText, this covers every kind of constant, wide strings included, and returns a
// document rather than flat text.
Doc d_const(const constant* c) {
  switch (c->kind) {
    case constant::CInt64:
      return txt(intText(cast<CInt64>(c)));
    case constant::CStr:
      return txt("\"" + Escape::escape_string(cast<CStr>(c)->s) + "\"");
    case constant::CWStr: {
      Cat d;
      std::string piece = "L\"";
      for (int64_t code : cast<CWStr>(c)->chars) {
        // Codes up to 255 go through the ordinary character escape and stay in the current piece.
        // Larger ones are written in hexadecimal and close it: the codes 0x41, 0x3B1, 0x42 give
        // L"A\x3B1" and then "B", which C joins into one wide string.
        if (code >= 0 && code <= 255) {
          piece += Escape::escape_char(static_cast<unsigned char>(code));
        } else {
          char buf[32];
          // The format already contains the closing quote, so the piece is a finished literal
          // here. With up to 16 digits the text stays well inside the buffer.
          std::snprintf(buf, sizeof buf, "\\x%" PRIX64 "\"", static_cast<uint64_t>(code));
          piece += buf;
          // A new literal piece, so that the next character cannot extend the
          // hexadecimal escape.
          d << piece << brk();
          piece = "\"";
        }
      }
      // Closes the piece still open. If the last code was a hexadecimal one, that piece is an
      // empty "", which adds nothing to the string; an empty array gives L"".
      piece += "\"";
      return d << piece;
    }
    case constant::CChr:
      return txt("'" + Escape::escape_char(static_cast<unsigned char>(cast<CChr>(c)->c)) + "'");
    case constant::CReal:
      return txt(realText(cast<CReal>(c)));
    case constant::CEnum:
      return txt(cast<CEnum>(c)->name);
  }
  return nil();
}

// ---------------------------------------------------------------------------
// Printer objects

namespace {
// These own the printers; the raw pointers declared further down only refer to them and must not
// be deleted.
std::unique_ptr<defaultZopPrinterClass> theDefault;
std::unique_ptr<plainZopPrinterClass> thePlain;
std::unique_ptr<descriptiveZopPrinterClass> theDescriptive;

[[noreturn]] void notInitialized(const char* what) { Errormsg::s(Errormsg::bug(what)); }

// Starting values for the hooks below, so that a call made too early ends with a message naming
// the hook instead of a jump through a null pointer.
Doc pd_expUnset(const exp*) { notInitialized("pd_exp not initialized"); }
Doc pd_typeUnset(const typ*) { notInitialized("pd_type not initialized"); }
Doc pd_attrUnset(const attribute*) { notInitialized("pd_attr not initialized"); }
const typsig* pTypeSigUnset(const typ*) { notInitialized("pTypeSig not initialized"); }
}  // namespace

// Null until initPrinter has run. The d_ functions use defaultZopPrinter without testing it, so
// none of them may be called before that.
defaultZopPrinterClass* defaultZopPrinter = nullptr;
plainZopPrinterClass* plainZopPrinter = nullptr;
descriptiveZopPrinterClass* descriptiveZopPrinter = nullptr;
zopPrinter* currentPrinter = nullptr;

// Hooks through which a printing function can be called by pointer. Any replacement has to keep
// the signature and should be installed after initPrinter, which overwrites the first three.
Doc (*pd_exp)(const exp*) = pd_expUnset;
Doc (*pd_type)(const typ*) = pd_typeUnset;
Doc (*pd_attr)(const attribute*) = pd_attrUnset;
const typsig* (*pTypeSig)(const typ*) = pTypeSigUnset;

// Must run before any d_ or dn_ function that goes through a printer. Running it again destroys
// the earlier printers, so a pointer or reference to one of them kept elsewhere is then dangling;
// the raw pointers here are renewed at once.
void initPrinter() {
  theDefault = std::make_unique<defaultZopPrinterClass>();
  thePlain = std::make_unique<plainZopPrinterClass>();
  theDescriptive = std::make_unique<descriptiveZopPrinterClass>(true);
  defaultZopPrinter = theDefault.get();
  plainZopPrinter = thePlain.get();
  descriptiveZopPrinter = theDescriptive.get();
  // Called on the class rather than on the new object, so this state does not belong to one
  // printer and making a new one would not be enough to reset it.
  plainZopPrinterClass::resetCompositeSet();
  // The hooks now lead to the default printer. pTypeSig is not among them: it keeps its failing
  // placeholder until other code installs a function.
  pd_exp = d_exp;
  pd_type = d_type;
  pd_attr = d_attr;
  currentPrinter = defaultZopPrinter;
}

// ---------------------------------------------------------------------------
// Printing with a given printer

Doc printType(zopPrinter& p, const typ* t) { return p.pType(std::nullopt, t); }
Doc printExp(zopPrinter& p, const exp* e) { return p.pExp(e); }
Doc printLval(zopPrinter& p, const lval* lv) { return p.pLval(lv); }
Doc printGlobal(zopPrinter& p, const global* g) { return p.pGlobal(g); }
// pAttr returns a pair; only the document is kept, and the second part is dropped. d_attr does the
// same.
Doc printAttr(zopPrinter& p, const attribute* a) { return p.pAttr(a).first; }
Doc printAttrs(zopPrinter& p, const attributes& a) { return p.pAttrs(a); }
Doc printInstr(zopPrinter& p, const instr* i) { return p.pInstr(i); }
Doc printStmt(zopPrinter& p, const stmt* s) { return p.pStmt(s); }
// Puts an align in front of what pBlock returns. d_block comes through here to get the same
// prefix, which a direct call of pBlock would lack.
Doc printBlock(zopPrinter& p, const block* b) { return Cat() << align() << p.pBlock(b); }
Doc printInit(zopPrinter& p, const init* i) { return p.pInit(i); }
// The dump functions write to the given stream instead of returning a document. ind is handed on
// to the printer as the indentation.
void dumpGlobal(zopPrinter& p, std::FILE* out, const global* g) { p.dGlobal(out, g); }
void dumpStmt(zopPrinter& p, std::FILE* out, int ind, const stmt* s) { p.dStmt(out, ind, s); }
void dumpBlock(zopPrinter& p, std::FILE* out, int ind, const block* b) { p.dBlock(out, ind, b); }
void dumpInit(zopPrinter& p, std::FILE* out, int ind, const init* i) { p.dInit(out, ind, i); }

// The d_ functions are tied to defaultZopPrinter, not to currentPrinter, so changing
// currentPrinter has no effect on them. Use the print functions above to choose a printer.
Doc d_exp(const exp* e) { return defaultZopPrinter->pExp(e); }
Doc d_lval(const lval* lv) { return defaultZopPrinter->pLval(lv); }
Doc d_offset(Doc base, const offset* o) { return defaultZopPrinter->pOffset(std::move(base), o); }
Doc d_init(const init* i) { return defaultZopPrinter->pInit(i); }
Doc d_type(const typ* t) { return printType(*defaultZopPrinter, t); }
Doc d_global(const global* g) { return defaultZopPrinter->pGlobal(g); }
Doc d_attrlist(const attributes& a) { return defaultZopPrinter->pAttrs(a); }
Doc d_attr(const attribute* a) { return defaultZopPrinter->pAttr(a).first; }
Doc d_attrparam(const attrparam* p) { return defaultZopPrinter->pAttrParam(p); }
Doc d_label(const label* l) { return defaultZopPrinter->pLabel(l); }
Doc d_stmt(const stmt* s) { return defaultZopPrinter->pStmt(s); }
Doc d_block(const block* b) { return printBlock(*defaultZopPrinter, b); }
Doc d_instr(const instr* i) { return defaultZopPrinter->pInstr(i); }

namespace {
// Line directives off for the time of one call, restored however it ends.
template <class F, class X>
Doc withoutLineDirectives(F f, const X& x) {
  // This has to be a named variable: a temporary would be destroyed at the end of its own
  // statement, and the option would be back before f runs.
  Util::ScopedValue noDirectives(opts.printLnStyle, std::nullopt);
  return f(x);
}
}  // namespace

// Each dn_ function is its d_ twin run with line directives off. The option is changed for the
// whole program during the call, so everything printed from within it is affected too.
Doc dn_exp(const exp* e) { return withoutLineDirectives(d_exp, e); }
Doc dn_lval(const lval* lv) { return withoutLineDirectives(d_lval, lv); }
Doc dn_init(const init* i) { return withoutLineDirectives(d_init, i); }
Doc dn_type(const typ* t) { return withoutLineDirectives(d_type, t); }
Doc dn_global(const global* g) { return withoutLineDirectives(d_global, g); }
Doc dn_attrlist(const attributes& a) { return withoutLineDirectives(d_attrlist, a); }
Doc dn_attr(const attribute* a) { return withoutLineDirectives(d_attr, a); }
Doc dn_attrparam(const attrparam* p) { return withoutLineDirectives(d_attrparam, p); }
Doc dn_stmt(const stmt* s) { return withoutLineDirectives(d_stmt, s); }
Doc dn_instr(const instr* i) { return withoutLineDirectives(d_instr, i); }

// A short description for messages: it names the kind of global and, where there is one, its name,
// without printing the body or the type.
Doc d_shortglobal(const global* g) {
  auto su = [](const compinfo* c) { return std::string(c->cisstruct ? "struct " : "union ") + c->cname; };
  switch (g->kind) {
    case global::GType: return txt("typedef " + cast<GType>(g)->ti->tname);
    case global::GCompDef: return txt("definition of " + su(cast<GCompDef>(g)->ci));
    case global::GCompDecl: return txt("declaration of " + su(cast<GCompDecl>(g)->ci));
    case global::GEnumDef: return txt("definition of enum " + cast<GEnumDef>(g)->ei->ename);
    case global::GEnumDecl: return txt("declaration of enum " + cast<GEnumDecl>(g)->ei->ename);
    case global::GVarDecl: return txt("declaration of " + cast<GVarDecl>(g)->v->vname);
    case global::GVar: return txt("definition of " + cast<GVar>(g)->v->vname);
    case global::GFun: return txt("definition of " + cast<GFun>(g)->fd->sfunvar->vname);
    case global::GAsm: return txt("GAsm");
    case global::GPragma: return txt("#pragma " + cast<GPragma>(g)->attr->name);
    case global::GText: return txt("GText");
  }
  return nil();
}

// Lays the document out at opts.lineLength and wraps the result in a string constant, so that text
// can stand where the tree needs an expression. dInstr and dGlobal do the same for an instruction
// and a global.
const exp* dExp(Doc d) { return mk<Const>(mk<CStr>(Pretty::sprint(opts.lineLength, d))); }

// The text becomes the single template of an Asm instruction; the attributes, outputs, inputs and
// remaining string list are empty.
const instr* dInstr(Doc d, const location& l) {
  return mk<Asm>(attributes{}, std::vector<std::string>{Pretty::sprint(opts.lineLength, d)}, std::vector<asmoutput>{},
                 std::vector<asminput>{}, std::vector<std::string>{}, l);
}

const global* dGlobal(Doc d, const location& l) { return mk<GAsm>(Pretty::sprint(opts.lineLength, d), l); }

Doc d_formatarg(const formatArg& a) {
  switch (a.kind) {
    case formatArg::Fe: return Cat() << "Fe(" << d_exp(a.e) << ")";
    case formatArg::Feo:
      // The expression of Feo is optional, and null is printed as None. Fe has no such test and
      // passes its expression straight on; Flo and Fl differ in the same way.
      if (!a.e) return txt("Feo(None)");
      return Cat() << "Feo(" << d_exp(a.e) << ")";
    case formatArg::Fu: return txt("Fu()");
    case formatArg::Fb: return txt("Fb()");
    case formatArg::Fk: return txt("Fk()");
    case formatArg::FE: return txt("FE()");
    case formatArg::Ff: return txt("Ff(" + a.name + ")");
    case formatArg::FF: return txt("FF(...)");
    case formatArg::Fva: return txt(std::string("Fva(") + (a.flag ? "true" : "false") + ")");
    case formatArg::Fv: return txt("Fv(" + a.name + ")");
    case formatArg::Fl: return Cat() << "Fl(" << d_lval(a.lv) << ")";
    case formatArg::Flo:
      if (!a.lv) return txt("Flo(None)");
      return Cat() << "Flo(" << d_lval(a.lv) << ")";
    case formatArg::Fo: return txt("Fo");
    case formatArg::Fc: return txt("Fc(" + a.c->cname + ")");
    case formatArg::Fi: return txt("Fi(...)");
    case formatArg::FI: return txt("FI(...)");
    case formatArg::Ft: return Cat() << "Ft(" << d_type(a.t) << ")";
    case formatArg::Fd: return txt("Fd(" + std::to_string(a.n) + ")");
    case formatArg::Fg: return txt("Fg(" + a.name + ")");
    case formatArg::Fs:
    case formatArg::FS: return txt("FS");
    case formatArg::FA: return txt("FA(...)");
    case formatArg::Fp: return txt("Fp(...)");
    case formatArg::FP: return txt("FP(...)");
    case formatArg::FX: return txt("FX()");
  }
  return nil();
}

// ---------------------------------------------------------------------------
// Whole files

namespace {
// Never returns. The reason in the message comes from errno as it stands at this call, not from
// the stream itself.
[[noreturn]] void writeFailed(std::string_view outName) {
  Errormsg::s(Errormsg::error("Cannot write the output file %s: %s", outName, std::strerror(errno)));
}
}  // namespace

// Writes a header comment and then every global of f in order. The stream stays open and belongs
// to the caller; outName is used only in messages. Any failed write ends in an error rather than a
// normal return.
void dumpFile(zopPrinter& p, std::FILE* out, std::string_view outName, file* f) {
  // An output file is never elided, however deep its nesting (half the
  // int range leaves the layout room to count past the depth).
  Pretty::opts.printDepth = INT_MAX / 2;
  // Like the depth above, this is a shared option of the layout code and is not put back at the
  // end, so later printing in the same run sees both values.
  Pretty::opts.fastMode = true;
  if (Errormsg::opts.verboseFlag) Errormsg::log("printing file %s\n", outName);
  Pretty::fprint(out, 78,
                 txt("/* Generated by TAV v. " + tavVersion + " */\n/* print_ZOP_Input is " +
                     (opts.print_ZOP_Input ? "true" : "false") + " */\n\n"));
  iterGlobals(f, [&](const global* g) {
    // A failed write (a full disk) stops the walk at once instead of laying
    // out the rest of the file for nothing.
    if (std::ferror(out)) writeFailed(outName);
    p.dGlobal(out, g);
  });
  // Output is buffered, so a failure in the last part may only show when it is flushed. ferror is
  // asked as well because a write that failed during the last global would otherwise go unnoticed
  // if the flush itself succeeds.
  if (std::fflush(out) != 0 || std::ferror(out)) writeFailed(outName);
}

// Opens, writes and closes one file, emptying an existing one first. If printing fails midway,
// what was written so far stays on disk.
void printFile(zopPrinter& p, const std::string& outName, file* f) {
  std::FILE* out = std::fopen(outName.c_str(), "w");
  if (!out) Errormsg::s(Errormsg::error("Cannot open the output file %s: %s", outName, std::strerror(errno)));
  // Without this handler an error thrown while printing would leave the stream open. It is closed
  // and the same exception is passed on, so the caller still sees the first cause.
  try {
    dumpFile(p, out, outName, f);
  } catch (...) {
    std::fclose(out);
    throw;
  }
  // Closing can fail too, and then the file may be incomplete, so the result is checked. It stands
  // outside the try block because the handler would otherwise close the same stream a second time
  // when writeFailed throws.
  if (std::fclose(out) != 0) writeFailed(outName);
}

}  // namespace Zop

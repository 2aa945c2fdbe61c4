#pragma once
// Printing the intermediate language.
//
// Every construct is printed through a method of a printer object, so a
// derived printer changes one construct by overriding one method and the
// change shows wherever that construct occurs inside others. Methods build
// documents and write nothing; only dInit, dStmt, dBlock, dGlobal and the
// dump... functions write to a stream.
//
// Building a document can change printer state (the last line-directive
// file and line, currentLoc), so the pieces of a construct are always built
// in output order, one statement at a time.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pretty.h"
#include "zop/core.h"
#include "zop/state.h"

namespace Zop {

// A document of the pretty-printer.
using Doc = Pretty::doc;

// ---------------------------------------------------------------------------
// Precedence levels: a higher level binds more loosely.

inline constexpr int precDeref = 20;
inline constexpr int precIndex = 20;
inline constexpr int precArrow = 20;
inline constexpr int precAddrOf = 30;
inline constexpr int precAdditive = 60;
inline constexpr int precComparison = 70;
inline constexpr int precBitwise = 75;

// The two least integers, kept as values so constants can be compared to them.
extern int64_t leastInt32Value;
extern int64_t leastInt64Value;

int getParenthLevel(const exp* e);
int getParenthLevelAttrParam(const attrparam* a);

// ---------------------------------------------------------------------------
// The printer interface

class zopPrinter {
 public:
  virtual ~zopPrinter() = default;

  virtual void setCurrentFormals(const std::vector<varinfo*>& formals) = 0;
  virtual Doc pVar(const varinfo* v) = 0;
  virtual Doc pVDecl(const varinfo* v) = 0;
  virtual Doc pLval(const lval* lv) = 0;
  virtual Doc pOffset(Doc base, const offset* o) = 0;
  virtual Doc pExp(const exp* e) = 0;
  virtual Doc pInit(const init* i) = 0;
  virtual void dInit(std::FILE* out, int ind, const init* i) = 0;
  virtual void setPrintInstrTerminator(std::string t) = 0;
  virtual std::string getPrintInstrTerminator() = 0;
  virtual Doc pInstr(const instr* i) = 0;
  virtual Doc pStmt(const stmt* s) = 0;
  virtual void dStmt(std::FILE* out, int ind, const stmt* s) = 0;
  virtual void dBlock(std::FILE* out, int ind, const block* b) = 0;
  virtual Doc pLabel(const label* l) = 0;
  // The document ends with the Unalign that closes an alignment the caller
  // opened just before it.
  virtual Doc pBlock(const block* b) = 0;
  virtual Doc pLineDirective(const location& l, bool forceFileName = false) = 0;
  virtual Doc pStmtKind(const stmt* next, const stmtkind* k) = 0;
  virtual Doc pGlobal(const global* g) = 0;
  virtual void dGlobal(std::FILE* out, const global* g) = 0;
  virtual Doc pFieldDecl(const fieldinfo* f) = 0;
  // `name` is the declarator; absent for an abstract declarator.
  virtual Doc pType(std::optional<Doc> name, const typ* t) = 0;
  virtual Doc pAttrs(const attributes& a) = 0;
  // The document and whether it belongs in the grouped __attribute__ form.
  virtual std::pair<Doc, bool> pAttr(const attribute* a) = 0;
  virtual Doc pAttrParam(const attrparam* p) = 0;
};

// The text of an attribute that prints as a type qualifier of its own
// ("const", "volatile", ...) in the default printer; null for any other.
const char* qualifierAttrText(const attribute* a);

namespace printdoc {
class CWriter;
}

// The C printer.
class defaultZopPrinterClass : public zopPrinter {
  // Prints function bodies of output files the same way without documents.
  friend class printdoc::CWriter;

 public:
  defaultZopPrinterClass() = default;

  void setCurrentFormals(const std::vector<varinfo*>& formals) override;
  Doc pVar(const varinfo* v) override;
  Doc pVDecl(const varinfo* v) override;
  Doc pLval(const lval* lv) override;
  Doc pOffset(Doc base, const offset* o) override;
  Doc pExp(const exp* e) override;
  Doc pInit(const init* i) override;
  void dInit(std::FILE* out, int ind, const init* i) override;
  void setPrintInstrTerminator(std::string t) override;
  std::string getPrintInstrTerminator() override;
  Doc pInstr(const instr* i) override;
  Doc pStmt(const stmt* s) override;
  void dStmt(std::FILE* out, int ind, const stmt* s) override;
  void dBlock(std::FILE* out, int ind, const block* b) override;
  Doc pLabel(const label* l) override;
  Doc pBlock(const block* b) override;
  Doc pLineDirective(const location& l, bool forceFileName = false) override;
  Doc pStmtKind(const stmt* next, const stmtkind* k) override;
  Doc pGlobal(const global* g) override;
  void dGlobal(std::FILE* out, const global* g) override;
  Doc pFieldDecl(const fieldinfo* f) override;
  Doc pType(std::optional<Doc> name, const typ* t) override;
  Doc pAttrs(const attributes& a) override;
  std::pair<Doc, bool> pAttr(const attribute* a) override;
  Doc pAttrParam(const attrparam* p) override;

 protected:
  virtual const exp* getLastNamedArgument(const std::string& fname);
  virtual Doc pLvalPrec(int context, const lval* lv);
  virtual Doc pExpPrec(int context, const exp* e);
  virtual Doc pStmtNext(const stmt* next, const stmt* s);
  virtual Doc pIfConditionThen(const location& l, const exp* c, const block* b);
  virtual Doc pFunDecl(fundec* f);
  virtual Doc pAttrPrec(int context, const attrparam* p);
  virtual Doc pAttrsGen(bool isBlock, const attributes& a);

  // The formals of the function whose body is being printed.
  std::vector<varinfo*> currentFormals;
  std::string printInstrTerminator = ";";
  std::string lastFileName;
  int lastLineNumber = -1;
  // " \"lastFileName\"" with the name escaped. Every function and every
  // global variable names its file again, and there are few files.
  const std::string& quotedFileName();

 private:
  Doc pLoop(const stmtkind* k);
  Doc pIfChain(const stmt* next, const If* i);
  Doc pBinOpChain(const BinOp* top);
  // The cps marker and the labels of a statement, without the line after them.
  Doc pStmtLabels(const stmt* s);
  Doc prototypeAndDirective(varinfo* fv, const location& l);
  // dInit into `o` (printc.cpp).
  template <class Out>
  void initTo(Out& o, int ind, const init* i);
  // The text of an initialiser of plain constants that fits on its line, as
  // dInit writes it; null otherwise.
  const std::string* flatInit(int ind, const init* i);
  std::string flatText;  // working storage of flatInit
  // The text a cast to t starts with ("(int const   )"), when its document is
  // only text; null otherwise. A table casts every element to the type of
  // its field or element, each cast holding a type of its own, and a table
  // of structures cycles through several: the texts of the global being
  // printed are kept by what they are made of (the kind, the integer or
  // floating kind or the typedef, the attributes).
  const std::string* castPrefix(const typ* t);
  struct CastPrefix {
    const typ* t;
    std::optional<std::string> text;
  };
  std::vector<CastPrefix> castPrefixes;  // emptied at each global
  // Working stack of CWriter::type: what array levels keep of their
  // attributes (a deque, so that what is in it stays where it is).
  std::deque<attributes> arrayRests;
  std::string quotedFor;  // the name quotedFile was made of
  std::string quotedFile;
};

// The constructor-tree printer for messages: TPtr(TInt(int, ), ) for int *.
class plainZopPrinterClass : public defaultZopPrinterClass {
 public:
  Doc pType(std::optional<Doc> name, const typ* t) override;
  Doc pExp(const exp* e) override;
  Doc pInit(const init* i) override;
  Doc pLval(const lval* lv) override;

  // Forgets the composites shown so far (start-up only).
  static void resetCompositeSet();

 protected:
  virtual Doc pOnlyType(const typ* t);
  virtual Doc d_plainoffset(const offset* o);
};

// A C printer for messages that shows a described variable (a temporary
// made by elaboration) as the expression it stands for.
class descriptiveZopPrinterClass : public defaultZopPrinterClass {
 public:
  explicit descriptiveZopPrinterClass(bool enable) : enable(enable) {}

  void startTemps();
  void stopTemps();
  Doc pTemps();
  Doc pExp(const exp* e) override;

 protected:
  virtual Doc pVarDescriptive(const varinfo* v);

 private:
  struct temp {
    const varinfo* v;
    std::string name;
    Doc description;
  };
  std::vector<temp> temps;  // oldest first
  bool useTemps = false;
  const bool enable;
};

// ---------------------------------------------------------------------------
// Printer objects

// Made by initPrinter; the messages print with defaultZopPrinter.
extern defaultZopPrinterClass* defaultZopPrinter;
extern plainZopPrinterClass* plainZopPrinter;
extern descriptiveZopPrinterClass* descriptiveZopPrinter;
// The printer the driver writes the output file with; a client may install
// another one here.
extern zopPrinter* currentPrinter;

// Makes the printer objects anew and fills the forward references.
void initPrinter();

// ---------------------------------------------------------------------------
// Settings (opts.msvcMode, opts.print_ZOP_Input, opts.printZopAsIs, opts.lineLength and
// opts.printLnStyle) live with the other cells in zop/state.h.

// The string itself, or "" when the output is for this framework.
std::string forgcc(std::string_view s);

// ---------------------------------------------------------------------------
// Leaves: kinds, operators, constants

Doc d_ikind(ikind k);
Doc d_fkind(fkind k);
Doc d_storage(storage s);
Doc d_unop(unop u);
Doc d_binop(binop b);
Doc d_const(const constant* c);
// Appends the text of a constant whose document is that one text (not a wide
// string, no newline) and says whether it was one; nothing is appended otherwise.
bool appendConstText(std::string& out, const constant* c);

// ---------------------------------------------------------------------------
// Printing with a given printer

Doc printType(zopPrinter& p, const typ* t);
Doc printExp(zopPrinter& p, const exp* e);
Doc printLval(zopPrinter& p, const lval* lv);
Doc printGlobal(zopPrinter& p, const global* g);
Doc printAttr(zopPrinter& p, const attribute* a);
Doc printAttrs(zopPrinter& p, const attributes& a);
Doc printInstr(zopPrinter& p, const instr* i);
Doc printStmt(zopPrinter& p, const stmt* s);
// With the Align that the block's closing Unalign matches.
Doc printBlock(zopPrinter& p, const block* b);
Doc printInit(zopPrinter& p, const init* i);
void dumpGlobal(zopPrinter& p, std::FILE* out, const global* g);
void dumpStmt(zopPrinter& p, std::FILE* out, int ind, const stmt* s);
void dumpBlock(zopPrinter& p, std::FILE* out, int ind, const block* b);
void dumpInit(zopPrinter& p, std::FILE* out, int ind, const init* i);

// ---------------------------------------------------------------------------
// Document printers with the default printer (for messages)

Doc d_exp(const exp* e);
Doc d_lval(const lval* lv);
Doc d_offset(Doc base, const offset* o);
Doc d_init(const init* i);
Doc d_type(const typ* t);
Doc d_global(const global* g);
Doc d_attrlist(const attributes& a);
Doc d_attr(const attribute* a);
Doc d_attrparam(const attrparam* p);
Doc d_label(const label* l);
Doc d_stmt(const stmt* s);
Doc d_block(const block* b);
Doc d_instr(const instr* i);

// The same without line directives, whatever opts.printLnStyle says.
Doc dn_exp(const exp* e);
Doc dn_lval(const lval* lv);
Doc dn_init(const init* i);
Doc dn_type(const typ* t);
Doc dn_global(const global* g);
Doc dn_attrlist(const attributes& a);
Doc dn_attr(const attribute* a);
Doc dn_attrparam(const attrparam* p);
Doc dn_stmt(const stmt* s);
Doc dn_instr(const instr* i);

// A one-line description of a global, for messages.
Doc d_shortglobal(const global* g);

// Constructor trees, for messages.
Doc d_plainexp(const exp* e);
Doc d_plaininit(const init* i);
Doc d_plainlval(const lval* lv);
Doc d_plaintype(const typ* t);
Doc d_typsig(const typsig* s);

// Descriptive forms: temporaries shown as what they hold.
Doc dd_exp(const exp* e);
Doc dd_lval(const lval* lv);

// A document laid out at opts.lineLength and wrapped as a node, so that a pass can
// put arbitrary text where an expression, instruction or global is expected.
const exp* dExp(Doc d);
const instr* dInstr(Doc d, const location& l);
const global* dGlobal(Doc d, const location& l);

// ---------------------------------------------------------------------------
// Arguments of the formatted builders, for their messages. Only the fields
// a constructor's text shows are kept.

struct formatArg {
  enum Kind : uint8_t {
    Fe, Feo, Fu, Fb, Fk, FE, Ff, FF, Fva, Fv, Fl, Flo, Fo, Fc, Fi, FI, Ft, Fd, Fg, Fs, FS, FA, Fp, FP, FX
  };
  Kind kind = Fu;
  const exp* e = nullptr;        // Fe, Feo (nullptr: none)
  const lval* lv = nullptr;      // Fl, Flo (nullptr: none)
  const typ* t = nullptr;        // Ft
  const compinfo* c = nullptr;   // Fc
  std::string name;              // Ff: first component; Fv: the variable's name; Fg: the string
  bool flag = false;             // Fva
  int n = 0;                     // Fd
};

Doc d_formatarg(const formatArg& a);

// ---------------------------------------------------------------------------
// Forward references, for code that prints before the printer exists. Each
// aborts with a Bug until initPrinter fills it.

extern Doc (*pd_exp)(const exp*);
extern Doc (*pd_type)(const typ*);
extern Doc (*pd_attr)(const attribute*);
extern const typsig* (*pTypeSig)(const typ*);

// ---------------------------------------------------------------------------
// Whole files

// Writes the file global by global after the two header lines. Fails with
// Errormsg::Error (after a message) when the stream cannot be written, so
// that a truncated file never stands behind a success.
void dumpFile(zopPrinter& p, std::FILE* out, std::string_view outName, file* f);
// The same into the named file.
void printFile(zopPrinter& p, const std::string& outName, file* f);

}  // namespace Zop

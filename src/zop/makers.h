#pragma once
// Makers of variables, temporaries, formals, function definitions,
// statements, blocks and composite types. They fill in the defaults of the
// records, draw the unique numbers of variables and composites from two
// run-wide counters, and keep a function's formals and the argument list of
// its type in step.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pretty.h"
#include "zop/core.h"

namespace Zop {

// ---------------------------------------------------------------------------
// Counters and placeholders

// The next vid and ckey. Never decreased during a run (only the start-up
// sequence resets them), so numbers are unique across all files.
extern int nextVID;
extern int nextCompinfoKey;

// Made once at start-up and compared by identity where they serve as markers.
extern const instr* dummyInstr;  // Asm "dummy statement!!" at unknownLoc
extern stmt* dummyStmt;          // Instr [dummyInstr]
extern stmt* invalidStmt;        // Instr []: "no next statement"
extern fundec* dummyFunDec;      // "@dummy"; its varinfo is the run's first

// Resets the counters and makes the placeholders.
void initMakers();

// ---------------------------------------------------------------------------
// Variables

int newVID();
// A new varinfo; for a non-global the outer "const" of the type is dropped.
varinfo* makeVarinfo(bool global, std::string name, const init* i, const typ* t);
varinfo* makeGlobalVar(std::string name, const typ* t);
// The type t without the "const" that would keep a variable of it from
// being assigned: its own, and, for a struct or union, its members' (the
// members lose it in the shared compinfo, with a warning under the
// optional warnings; a typedef's type is rewritten in place the same way).
const typ* stripConstLocalType(const typ* t);
// A copy of every field under a new name and a new vid. The copy shares the
// source's initinfo slot.
varinfo* copyVarinfo(const varinfo* v, std::string newName);
// A local of f (smaxid advances) that is put in no list.
varinfo* makeLocal(fundec* f, std::string name, const typ* t, const init* i = nullptr);
// A local of f, appended to slocals when insert is true.
varinfo* makeLocalVar(fundec* f, std::string name, const typ* t, const init* i = nullptr,
                      bool insert = true);
// A local with a fresh name: the prefix followed by a number not used by any
// local or formal of f. In a function of many names the names are looked up
// in an index of f's lists that stays right as they change (VarList stamps,
// renames through setVarName), so a pass that makes many temporaries in one
// function stays near linear.
varinfo* makeTempVar(fundec* f, const typ* t, bool insert = true,
                     std::string_view prefix = "__zop_tmp", const Pretty::doc& descr = Pretty::nil,
                     bool descrpure = true);
// Renames v. Every change of a made variable's name goes through here, so
// that the name indexes of the functions holding v see it.
void setVarName(varinfo* v, std::string name);
// Whether some local or formal of f is named n (the question makeTempVar
// asks); indexed functions answer from their index.
bool localNameTaken(const fundec* f, const std::string& n);

// A new formal of f: where is "^" (first), "$" (last) or the name of the
// formal after which it goes. An unknown name is an error (reported, then
// Errormsg::Error) and changes nothing.
varinfo* makeFormalVar(fundec* f, std::string name, const typ* t, std::string_view where = "$");

// ---------------------------------------------------------------------------
// Functions

// A definition of a function returning void, with an empty argument list
// and an empty body.
fundec* emptyFunction(std::string name);
// Installs the formals and rebuilds the argument list of the function's type
// from them (the typedef name of a function type is lost here).
void setFormals(fundec* f, std::vector<varinfo*> formals);
// Installs t (a prototyped function type with one argument per formal) and
// copies each argument's type and attributes onto its formal.
void setFunctionType(fundec* f, const typ* t);
// Makes one formal per argument of t (f must have none yet), then installs t.
void setFunctionTypeMakeFormals(fundec* f, const typ* t);
// smaxid := number of locals + number of formals.
void setMaxId(fundec* f);

// ---------------------------------------------------------------------------
// Statements and blocks

stmt* mkStmt(const stmtkind* k);
stmt* mkEmptyStmt();
stmt* mkStmtOneInstr(const instr* i);
block* mkBlock(std::vector<stmt*> stmts);
// Merges each run of adjacent label-free instruction statements (of the
// same cps flag, or empty) into the run's first statement, and flattens
// label-free blocks without attributes into the list.
std::vector<stmt*> compactStmts(const std::vector<stmt*>& stmts);

// ---------------------------------------------------------------------------
// Composite types

// What mkCompInfo builds a fieldinfo from.
struct fieldDesc {
  std::string name;
  const typ* type = nullptr;
  std::optional<int> width;
  attributes attrs;
  location loc = unknownLoc;

  fieldDesc(std::string n, const typ* t, std::optional<int> w = std::nullopt, attributes a = {},
            location l = unknownLoc)
      : name(std::move(n)), type(t), width(w), attrs(std::move(a)), loc(l) {}
};

// A new struct or union; mkfields is called with the new compinfo, so field
// types can refer to it. An empty name is an internal error.
compinfo* mkCompInfo(bool isstruct, std::string name,
                     const std::function<std::vector<fieldDesc>(compinfo*)>& mkfields,
                     attributes a);
// A copy under a new name and key, with copies of the fields (whose types
// are shared with the source).
compinfo* copyCompInfo(const compinfo* ci, std::string newName);
// "struct " or "union " followed by the name.
std::string compFullName(const compinfo* ci);

}  // namespace Zop

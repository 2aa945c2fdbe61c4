#pragma once
// Partial: preparation of a file for control-flow analyses, and (later) the
// partial evaluator built on it.
//
// The "makeCFG" feature runs the two rewrites here before it lowers and
// numbers every function: after calls_end_basic_blocks no statement holds a
// call together with other instructions, so a call always ends a basic
// block; after globally_unique_vids every variable of the file has an id of
// its own, so analyses can key tables on ids across functions.

#include <vector>

#include "zop/core.h"

namespace Partial {

// Whether the list holds a call.
bool contains_call(const std::vector<const Zop::instr*>& il);

// Every instruction statement that holds a call becomes a block of one
// statement per instruction; the statement keeps its labels and identity,
// so jumps to it still reach the first instruction.
void calls_end_basic_blocks(Zop::file* f);

// Numbers every declaration of the file from 0 in visiting order (a
// variable declared twice keeps the last number), then raises the run's
// variable counter past the last number given, so that variables made
// afterwards get ids of their own.
void globally_unique_vids(Zop::file* f);

}  // namespace Partial

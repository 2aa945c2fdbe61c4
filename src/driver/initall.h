#pragma once

// Runs the start-up of every unit in dependency order (support library first,
// driver last). Called once by main and by test fixtures; calling it again
// resets every unit's state to its start-up values.
void initAll();

// Frees what a run made, once it is over: the nodes of the parsed syntax and
// of the intermediate language, with what they own. Nothing made before may
// be reached again; initAll() makes the shared nodes afresh for the next
// run. For a process that runs the road many times (the fuzz target).
void releaseRun();

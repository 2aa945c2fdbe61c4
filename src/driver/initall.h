#pragma once

// Runs the start-up of every unit in dependency order (support library first,
// driver last). Called once by main and by test fixtures; calling it again
// resets every unit's state to its start-up values.
void initAll();

// The index calculators of every table of the catalogue, built
// from each table's name and side to move at the first registration.
#pragma once

#include <cstdint>

#include "tablebase/catalog.h"

// Fills the layouts of every calculator; needs the index tables.
void buildIndexLayouts();
// The number of index values of a table side's calculator (entry counts may
// stop short of it); 0 for an id or side out of range.
uint64_t calculatorRange(int32_t id, int32_t side);

// Builds the king-and-pawn bitbase of the evaluation from solved endings.
#pragma once

#include <cstdint>

// The entry code (0 draw, 1 win, 2 loss for White to move) of wk, bk, wp, bp
// (pawn squares 8..55 or 56 for none), from the solver's kk, kpk and kpkp
// tables; 0 for illegal placements. Solves the tables on first use.
int32_t kpkEntryCode(int32_t wk, int32_t bk, int32_t wp, int32_t bp);

// Fills words[KPK_BITBASE_WORDS] with every entry. 0 on success, -1 when a
// table could not be solved.
int buildKpkBitbase(uint64_t* words);

// King-and-pawn bitbase: for every position of a king and at most one pawn a
// side (no en-passant square), whether it is a draw.
//
// 2 bits per entry, 32 entries per word, entry i in bits 2i mod 64 and up of
// word 2i / 64. An entry describes White to move with the white king on files
// a-d; the probe brings every position into that form first. Entry index:
//   compactKpkKingSquare(wk) + 32 bk + 2048 (wp - 8) + 100352 (bp - 8),
// a missing pawn standing as square 56. Codes: 0 draw, 1 the side to move
// wins, 2 it loses (3 is read as 2). Illegal positions and bare kings hold 0.
//
// The data are computed by the retrograde solver (tools/tbgen; build target
// "kpk-bitbase" rewrites src/evaluation/kpk_bitbase.bin) and compiled in.
#pragma once

#include <cassert>
#include <cstdint>

#include "board/position.h"
#include "board/types.h"
#include "evaluation/evaluation.h"

constexpr int32_t KPK_BITBASE_WORDS = 153664;
constexpr int32_t KPK_BITBASE_ENTRIES = 4917248;
constexpr int32_t KPK_NO_PAWN = 56;  // square value of a missing pawn
constexpr int32_t KPK_RANK_MIRROR = 56;  // square ^ 56: rank r becomes 7 - r
constexpr int32_t KPK_FILE_MIRROR = 7;   // square ^ 7: file f becomes 7 - f
constexpr int32_t KPK_CODE_DRAW = 0;
constexpr int32_t KPK_CODE_WIN = 1;
constexpr int32_t KPK_CODE_LOSS = 2;
// What the probe returns for a decided entry; callers only test for 0.
constexpr int32_t KPK_DECIDED_VALUE = 800;

extern const uint64_t kpkBitbase[KPK_BITBASE_WORDS];

// a1..d8 to 0..31 (files a-d only).
inline constexpr uint32_t compactKpkKingSquare(int32_t square) {
    return (uint32_t)(fileOf(square) + 4 * rankOf(square));
}

// Bit index 2i of the entry of wk, bk, wp, bp (pawns 8..55, or 56 for none).
inline constexpr uint32_t computeKpkIndex(int32_t wk, int32_t bk, int32_t wp, int32_t bp) {
    return 2 * compactKpkKingSquare(wk) + 64 * (uint32_t)bk + 4096 * (uint32_t)(wp - 8) +
           200704 * (uint32_t)(bp - 8);
}

inline bool isKpkPawnSquare(int32_t square) { return (square >= A2 && square <= H7) || square == KPK_NO_PAWN; }

// Mirrors of a pawn square; a missing pawn (56) stays missing. Kings mirror
// plainly: a king on a8 is square 56 too.
inline int32_t mirrorKpkPawnRank(int32_t square) { return square == KPK_NO_PAWN ? square : square ^ KPK_RANK_MIRROR; }
inline int32_t mirrorKpkPawnFile(int32_t square) { return square == KPK_NO_PAWN ? square : square ^ KPK_FILE_MIRROR; }

// Bit index of the position's entry, after bringing it to White to move with
// the white king on files a-d. Only for king-and-pawn material.
inline uint32_t getKpkBitbaseIndex(const Position* position) {
    assert(isKpkMaterial(position));
    const Bitboard whitePawns = position->piecesByCode[WHITE_PAWN];
    const Bitboard blackPawns = position->piecesByCode[BLACK_PAWN];
    int32_t wk = position->kingSquare[WHITE];
    int32_t bk = position->kingSquare[BLACK];
    int32_t wp = whitePawns ? highestSquare(whitePawns) : KPK_NO_PAWN;
    int32_t bp = blackPawns ? highestSquare(blackPawns) : KPK_NO_PAWN;
    if (position->activeColor == BLACK) {
        const int32_t oldWk = wk, oldWp = wp;
        wk = bk ^ KPK_RANK_MIRROR;
        bk = oldWk ^ KPK_RANK_MIRROR;
        wp = mirrorKpkPawnRank(bp);
        bp = mirrorKpkPawnRank(oldWp);
    }
    if (fileOf(wk) >= 4) {
        wk ^= KPK_FILE_MIRROR;
        bk ^= KPK_FILE_MIRROR;
        wp = mirrorKpkPawnFile(wp);
        bp = mirrorKpkPawnFile(bp);
    }
    // Pawns on rank 1 or 8 have no entry (the FEN reader refuses them).
    assert(isKpkPawnSquare(wp) && isKpkPawnSquare(bp));
    return computeKpkIndex(wk, bk, wp, bp);
}

// Code 0..3 of the entry at bit index `bitIndex`.
inline int32_t kpkCodeAt(uint32_t bitIndex) { return (int32_t)((kpkBitbase[bitIndex >> 6] >> (bitIndex & 63)) & 3); }

// 0 for a draw, KPK_DECIDED_VALUE when the side to move wins, its negation
// when it loses. Only for king-and-pawn material.
inline int32_t probeKpkBitbase(const Position* position) {
    const int32_t code = kpkCodeAt(getKpkBitbaseIndex(position));
    if (code == KPK_CODE_DRAW) return 0;
    return code == KPK_CODE_WIN ? KPK_DECIDED_VALUE : -KPK_DECIDED_VALUE;
}

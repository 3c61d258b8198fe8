/*
 * Precomputes for each pair of material codes how likely the leading side is to win, and answers
 * from that table during evaluation. A pair is first tested for winning material, which also picks
 * a recogniser; then one set of rules grades a side with pawns and another a side with pieces
 * alone, after equal material has been cancelled. The table is shared global state: until
 * initMaterialInfo has run it holds zeros, so a lookup would report no chance. At lookup the
 * recogniser sees the real position and can lower the stored chance but not raise it.
 */
#include "evaluation/material.h"

#include "evaluation/evaluation.h"
#include "evaluation/recognizers.h"

MaterialInfo materialInfo[MATERIAL_CODE_COUNT * MATERIAL_CODE_COUNT];

namespace {

// What a defender's sacrifice of a piece for the last pawn leaves.
constexpr int32_t SACRIFICE_NONE = 0;
// These values are mere labels that chanceAfterSacrifice turns into chances; their size plays no
// part.
constexpr int32_t SACRIFICE_ROOK = 6;
constexpr int32_t SACRIFICE_KNIGHT = 8;
constexpr int32_t SACRIFICE_BISHOP = 10;

// The counts of one code, as plain numbers.
struct Material {
    // Queens and each bishop colour are 0 or 1, the other counts 0 to 3. As 3 means three or more,
    // taking one off it gives 2 even if the board held more.
    int32_t queens;
    int32_t rooks;
    int32_t light;
    int32_t dark;
    int32_t knights;
    int32_t pawns;
};

Material materialOf(int32_t code) {
    return Material{materialQueens(code),       materialRooks(code),   materialLightBishops(code),
                    materialDarkBishops(code), materialKnights(code), materialPawns(code)};
}

int32_t codeOf(const Material& m) {
    return makeMaterialCode(m.queens, m.rooks, m.light, m.dark, m.knights, m.pawns);
}

int32_t pieceTotal(const Material& m) { return m.queens + m.rooks + m.light + m.dark + m.knights; }
int32_t bishopTotal(const Material& m) { return m.light + m.dark; }

// Removes one unit from each side as long as both have one.
void cancelUnits(int32_t* a, int32_t* o) {
    const int32_t n = *a < *o ? *a : *o;
    *a -= n;
    *o -= n;
}

bool winsAfterExchange(int32_t a, int32_t o) { return hasWinningMaterial(a, o, nullptr, true); }

int32_t chanceAfterSacrifice(int32_t sacrifice) {
    switch (sacrifice) {
        case SACRIFICE_ROOK: return CHANCE_TRACE;
        case SACRIFICE_KNIGHT: return CHANCE_LOW;
        case SACRIFICE_BISHOP: return CHANCE_SLIGHT;
        default: return CHANCE_FULL;
    }
}

// Whether the defender can give up a piece for a's last pawn and leave a
// without winning material, and which piece that is.
int32_t sacrificeOutcome(int32_t a, int32_t o) {
    // Needs a pawn in a, since one is taken off below. The result is used only when that pawn was
    // the last one.
    const Material m = materialOf(o);
    Material fewer = materialOf(a);
    fewer.pawns--;
    const int32_t rest = codeOf(fewer);
    // The pieces are tried from the lowest resulting chance to the highest (rook 1, bishop 2,
    // knight 4), so the first one that works is the defender's best. Example: rook and pawn
    // against rook and knight. Giving the rook leaves rook against knight, still winning; giving
    // the knight leaves rook against rook, which cancels to nothing, so the answer is the knight.
    if (m.rooks > 0) {
        Material after = m;
        after.rooks--;
        if (!winsAfterExchange(rest, codeOf(after))) return SACRIFICE_ROOK;
    }
    if (m.light > 0) {
        Material after = m;
        after.light = 0;
        if (!winsAfterExchange(rest, codeOf(after))) return SACRIFICE_BISHOP;
    }
    if (m.dark > 0) {
        Material after = m;
        after.dark = 0;
        if (!winsAfterExchange(rest, codeOf(after))) return SACRIFICE_BISHOP;
    }
    if (m.knights > 0) {
        Material after = m;
        after.knights--;
        if (!winsAfterExchange(rest, codeOf(after))) return SACRIFICE_KNIGHT;
    }
    return SACRIFICE_NONE;
}

struct SideChance {
    int32_t chance;
    int32_t recognizer;
};

SideChance sideChance(int32_t a, int32_t o) {
    int32_t recognizer = RECOGNIZER_NONE;
    // The recogniser is still RECOGNIZER_NONE here, because hasWinningMaterial sets it only when
    // it returns true.
    if (!hasWinningMaterial(a, o, &recognizer, false)) return SideChance{CHANCE_NONE, recognizer};
    if (materialPawns(a) > 0) return SideChance{getPawnChance(a, o), recognizer};
    if (winsAfterExchange(a, o)) return SideChance{getPiecesChance(a, o), recognizer};
    // Enough to win against a bare king, but not once equal material is gone: rook against rook
    // ends up here with chance 1.
    return SideChance{CHANCE_TRACE, recognizer};
}

}  // namespace

int32_t makeMaterialCode(int32_t queens, int32_t rooks, int32_t lightBishops, int32_t darkBishops,
                         int32_t knights, int32_t pawns) {
    // Capping keeps a count inside its own bit field; a fourth knight would otherwise carry into
    // the pawn bits. Example: one rook, one knight and two pawns give 2 + 32 + 256 = 290.
    const auto cap = [](int32_t count, int32_t limit) { return count < limit ? count : limit; };
    return (cap(queens, 1) << MATERIAL_QUEEN_SHIFT) | (cap(rooks, MATERIAL_COUNT_CAP) << MATERIAL_ROOK_SHIFT) |
           (cap(lightBishops, 1) << MATERIAL_LIGHT_BISHOP_SHIFT) |
           (cap(darkBishops, 1) << MATERIAL_DARK_BISHOP_SHIFT) |
           (cap(knights, MATERIAL_COUNT_CAP) << MATERIAL_KNIGHT_SHIFT) |
           (cap(pawns, MATERIAL_COUNT_CAP) << MATERIAL_PAWN_SHIFT);
}

void cancelEqualMaterial(int32_t* a, int32_t* o) {
    Material x = materialOf(*a);
    Material y = materialOf(*o);
    // Like pairs must go first, because the order decides what remains. Light bishop and knight
    // against knight leaves the bishop; trading bishop for knight first would leave the knight
    // instead. Rooks and queens cancel only against their own kind.
    cancelUnits(&x.queens, &y.queens);
    cancelUnits(&x.rooks, &y.rooks);
    cancelUnits(&x.light, &y.light);
    cancelUnits(&x.dark, &y.dark);
    cancelUnits(&x.light, &y.dark);
    cancelUnits(&x.dark, &y.light);
    cancelUnits(&x.knights, &y.knights);
    cancelUnits(&x.light, &y.knights);
    cancelUnits(&x.dark, &y.knights);
    cancelUnits(&x.knights, &y.light);
    cancelUnits(&x.knights, &y.dark);
    *a = codeOf(x);
    *o = codeOf(y);
}

bool hasWinningMaterial(int32_t a, int32_t o, int32_t* recognizer, bool afterExchange) {
    if (afterExchange) {
        int32_t x = a;
        int32_t y = o;
        cancelEqualMaterial(&x, &y);
        // The second call has afterExchange false, so the recursion ends after one level.
        return hasWinningMaterial(x, y, nullptr, false);
    }
    const Material m = materialOf(a);
    const Material d = materialOf(o);
    const int32_t bishops = bishopTotal(m);
    int32_t found = RECOGNIZER_NONE;
    // The classes exclude one another through the else chain, and a class only names which
    // recogniser to ask. Pawn counts of 1 and 2 are exact here, since three or more are stored as
    // 3.
    if (pieceTotal(m) == 0 && m.pawns > 0) {
        found = RECOGNIZER_KING_AND_PAWNS;
    } else if (m.knights == 2 && pieceTotal(m) == 2 && m.pawns == 0 && pieceTotal(d) == 0 && d.pawns > 0) {
        found = RECOGNIZER_TWO_KNIGHTS_AGAINST_PAWNS;
    } else if (m.queens == 0 && m.rooks == 0 && m.knights == 0 && bishops == 1 && m.pawns > 0) {
        found = RECOGNIZER_BISHOP_AND_PAWNS;
    } else if (m.rooks == 1 && m.queens == 0 && bishops == 0 && m.knights == 0) {
        if (m.pawns == 1 && bishopTotal(d) > 0) {
            found = RECOGNIZER_ROOK_PAWN_AGAINST_BISHOP;
        } else if (m.pawns == 1 && d.rooks > 0) {
            found = RECOGNIZER_ROOK_PAWN_AGAINST_ROOK;
        } else if (m.pawns == 2 && d.rooks > 0) {
            found = RECOGNIZER_ROOK_TWO_PAWNS_AGAINST_ROOK;
        }
    } else if (m.queens == 1 && m.rooks == 0 && bishops == 0 && m.knights == 0) {
        if (m.pawns == 1 && d.queens > 0) {
            found = RECOGNIZER_QUEEN_PAWN_AGAINST_QUEEN;
        } else if (m.pawns == 2 && d.queens > 0) {
            found = RECOGNIZER_QUEEN_TWO_PAWNS_AGAINST_QUEEN;
        }
    }
    // Two knights against pawns is the one class that would fail the general test below; it counts
    // as winning only through this return.
    if (found != RECOGNIZER_NONE) {
        if (recognizer != nullptr) *recognizer = found;
        return true;
    }
    // Apart from the recognised classes only a's own material matters: a pawn, rook or queen,
    // three knights, bishops on both colours, or bishop and knight.
    return m.pawns + m.queens + m.rooks > 0 || m.knights == MATERIAL_COUNT_CAP || (m.light && m.dark) ||
           (m.knights > 0 && bishops > 0);
}

int32_t getPawnChance(int32_t a, int32_t o) {
    const Material m = materialOf(a);
    const Material d = materialOf(o);
    const int32_t sacrifice = sacrificeOutcome(a, o);
    const int32_t n = pieceTotal(m);
    const int32_t defenderPieces = d.queens + d.rooks + bishopTotal(d);  // knights not counted
    // True when a has a bishop and the defender has one on a colour where a has none; a side with
    // bishops on both colours never qualifies.
    const bool opposite = bishopTotal(m) > 0 && ((d.light && !m.light) || (d.dark && !m.dark));
    if (n == 0) {
        if (m.pawns == 1) {
            if (defenderPieces > 0) return CHANCE_NONE;
            return d.knights > 0 ? CHANCE_LOW : CHANCE_FULL;
        }
        if (m.pawns == 2) return defenderPieces >= 2 ? CHANCE_SLIGHT : CHANCE_HALF;
        return CHANCE_FULL;
    }
    if (n == 1) {
        if (opposite) return m.pawns >= 2 ? CHANCE_HALF : CHANCE_NONE;
        if (m.pawns == 1) {
            if (m.queens == 1) {
                // Has to precede the next test, which two rooks would also pass with the much
                // higher chance 12.
                if (d.rooks >= 2) return CHANCE_TRACE;
                if (d.rooks + bishopTotal(d) + d.knights > 1) return CHANCE_GOOD;
            }
            // With no saving sacrifice this gives the full chance. Bishop and pawn against a
            // knight gives 4, because the bishop left after the knight takes the pawn cannot win.
            return chanceAfterSacrifice(sacrifice);
        }
        return CHANCE_FULL;
    }
    if (n == 2) {
        if (m.pawns == 1) {
            if (m.rooks == 2 && d.queens > 0) return CHANCE_SLIGHT;
            if (sacrifice != SACRIFICE_NONE) return chanceAfterSacrifice(sacrifice);
        }
        // Reached with one pawn only if no sacrifice helps. Rook, light bishop and pawn against
        // rook and dark bishop has already returned 2 above, as giving the bishop leaves a lone
        // extra bishop; with two pawns the same pieces get 12 here.
        if (m.queens == 0 && m.rooks <= 1 && d.rooks == m.rooks && opposite) return CHANCE_GOOD;
        return CHANCE_FULL;
    }
    return CHANCE_FULL;
}

int32_t getPiecesChance(int32_t a, int32_t o) {
    int32_t x = a;
    int32_t y = o;
    // From here on the counts are surpluses: queen and rook against rook is graded as a lone
    // queen.
    cancelEqualMaterial(&x, &y);
    const Material m = materialOf(x);
    const Material d = materialOf(y);
    const int32_t n = pieceTotal(m);
    const int32_t minors = bishopTotal(d) + d.knights;
    // Not reached from sideChance, which has already checked that the surplus can win; it covers
    // direct callers.
    if (n == 0) return CHANCE_NONE;
    if (n == 1) {
        if (m.queens == 1) {
            // A surplus queen keeps the full chance against a single rook, but drops to 1 when
            // another rook or a minor piece stands beside it.
            if ((d.rooks > 0 && d.rooks + minors > 1) || d.knights >= 2) return CHANCE_TRACE;
        } else if (m.rooks == 1) {
            if (d.queens > 0 || d.rooks > 0) return CHANCE_TRACE;
            if (minors == 1) return CHANCE_SLIGHT;
            if (minors >= 2) return CHANCE_TRACE;
        } else {
            return CHANCE_NONE;
        }
        return CHANCE_FULL;
    }
    if (m.light && m.dark) {
        if (d.rooks > 0) return CHANCE_SLIGHT;
        if (d.knights > 0) return CHANCE_HALF;
    }
    return CHANCE_FULL;
}

void initMaterialInfo() {
    // Black's fields of (w, b) are White's of (b, w): each side's chance is
    // worked out once.
    for (int32_t b = 0; b < MATERIAL_CODE_COUNT; b++) {
        for (int32_t w = 0; w < MATERIAL_CODE_COUNT; w++) {
            const SideChance white = sideChance(w, b);
            MaterialInfo* entry = &materialInfo[w + MATERIAL_CODE_COUNT * b];
            entry->chanceWhite = (uint8_t)white.chance;
            entry->recognizerWhite = white.recognizer;
        }
    }
    // A separate pass, because the exchanged entry may lie further on: entry 1 (w = 1, b = 0)
    // copies from entry 512, which the first pass fills only in its second outer round.
    for (int32_t b = 0; b < MATERIAL_CODE_COUNT; b++) {
        for (int32_t w = 0; w < MATERIAL_CODE_COUNT; w++) {
            const MaterialInfo* exchanged = &materialInfo[b + MATERIAL_CODE_COUNT * w];
            MaterialInfo* entry = &materialInfo[w + MATERIAL_CODE_COUNT * b];
            entry->chanceBlack = exchanged->chanceWhite;
            entry->recognizerBlack = exchanged->recognizerWhite;
        }
    }
}

int32_t getMaterialTableChance(const Position* position, int32_t leader) {
    const MaterialInfo* entry = &materialInfo[getMaterialInfoIndex(position)];
    const int32_t chance = leader == WHITE ? entry->chanceWhite : entry->chanceBlack;
    const int32_t recognizer = leader == WHITE ? entry->recognizerWhite : entry->recognizerBlack;
    if (recognizer == RECOGNIZER_NONE) return chance;
    // Codes hold no squares, so the recogniser gets the position itself. The smaller of the two
    // chances wins.
    const int32_t recognized = getRecognizerChance(position, recognizer, leader);
    return recognized < chance ? recognized : chance;
}

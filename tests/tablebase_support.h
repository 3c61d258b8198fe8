// Helpers of the tablebase tests: piece lists from text, table lookup by
// name, and a small legality test of positions given as piece lists.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "board/bitboard.h"
#include "tablebase/catalog.h"
#include "tablebase/index_calculators.h"
#include "tablebase/index_scheme.h"
#include "tablebase/tablebase.h"
#include "test_support.h"

namespace tbtest {

inline void ensureIndexTables() {
    ensureEngineReady();
    buildIndexTables();
    buildIndexLayouts();
}

inline int32_t tableIdOf(const char* name) {
    for (int32_t id = 1; id <= TABLE_COUNT; id++) {
        if (std::strcmp(tablebaseCatalog[id].name, name) == 0) return id;
    }
    return 0;
}

inline int32_t slotOfLetter(char letter) {
    switch (letter) {
        case 'K': return SLOT_KING;
        case 'Q': return SLOT_QUEEN;
        case 'R': return SLOT_ROOK;
        case 'B': return SLOT_BISHOP;
        case 'N': return SLOT_KNIGHT;
        default: return SLOT_PAWN;
    }
}

// "Ke1 Pe3 Pd2": like pieces fill their slots in the order given.
inline PieceSquareList listFromText(const char* text) {
    PieceSquareList list;
    for (int32_t& square : list.square) square = -1;
    std::istringstream words(text);
    std::string word;
    int32_t used[16] = {0};
    while (words >> word) {
        const int32_t base = slotOfLetter(word[0]);
        const int32_t slot = base == SLOT_KING ? SLOT_KING : base + used[base]++;
        list.square[slot] = squareFromText(word.c_str() + 1);
    }
    return list;
}

inline uint64_t indexOf(const char* table, int32_t side, const char* white, const char* black,
                        int32_t enPassant = TB_NO_EP, int32_t invert = 0) {
    ensureIndexTables();
    const int32_t id = tableIdOf(table);
    EXPECT_NE(id, 0) << table;
    const IndexCalculator calculator = tableCalculator(id, side);
    EXPECT_NE(calculator, nullptr) << table;
    if (calculator == nullptr) return 0;
    const PieceSquareList w = listFromText(white);
    const PieceSquareList b = listFromText(black);
    return calculator(&w, &b, enPassant, invert);
}

// A worked entry number: the men of each colour as listFromText reads them.
struct IndexCase {
    const char* table;
    int32_t side;
    const char* white;
    const char* black;
    const char* enPassant;  // nullptr: none
    uint64_t index;
};

inline void expectIndexes(const IndexCase* cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const IndexCase& c = cases[i];
        const int32_t ep = c.enPassant == nullptr ? TB_NO_EP : squareFromText(c.enPassant);
        EXPECT_EQ(indexOf(c.table, c.side, c.white, c.black, ep), c.index)
            << c.table << " side " << c.side << " " << c.white << " / " << c.black;
    }
}

}  // namespace tbtest

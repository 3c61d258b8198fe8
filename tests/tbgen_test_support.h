// Reading the solver's tables for positions of the engine.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "board/position.h"
#include "tbgen/solver.h"

namespace tbgen_test {

// Squares of a FEN position in the slot order of `table`; false when the
// men do not match the table's.
inline bool slotSquares(const SolvedMaterial& table, const Position& position, bool flip, int32_t* squares) {
    bool used[64] = {};
    for (int32_t i = 0; i < table.menCount; i++) {
        const int32_t color = flip ? opponentColor(table.color[i]) : table.color[i];
        const int32_t code = table.pieceType[i] | color;
        squares[i] = -1;
        for (int32_t s = 0; s < 64; s++) {
            if (!used[s] && position.board[s] == code) {
                used[s] = true;
                squares[i] = flip ? s ^ 56 : s;
                break;
            }
        }
        if (squares[i] < 0) return false;
    }
    return bitCount(position.allPieces) == table.menCount;
}

inline char letterOf(int32_t type) {
    switch (type) {
        case QUEEN: return 'q';
        case ROOK: return 'r';
        case BISHOP: return 'b';
        case KNIGHT: return 'n';
        default: return 'p';
    }
}

// The name of one side's material, strongest man first.
inline std::string sideName(const Position& position, int32_t color) {
    std::string name = "k";
    for (int32_t type : {QUEEN, ROOK, BISHOP, KNIGHT, PAWN}) {
        for (int32_t n = bitCount(position.piecesByCode[type | color]); n > 0; n--) name += letterOf(type);
    }
    return name;
}

// 1 when White's material is the stronger (more men, then the stronger man
// at the first difference), -1 when Black's is, 0 when alike.
inline int32_t strongerSide(const std::string& white, const std::string& black) {
    if (white.size() != black.size()) return white.size() > black.size() ? 1 : -1;
    const std::string order = "kqrbnp";
    for (size_t i = 0; i < white.size(); i++) {
        if (white[i] != black[i]) return order.find(white[i]) < order.find(black[i]) ? 1 : -1;
    }
    return 0;
}

// The solver's code for a position of the engine (en-passant square included).
inline uint8_t codeOfPosition(const Position& position) {
    const std::string white = sideName(position, WHITE), black = sideName(position, BLACK);
    const bool flip = strongerSide(white, black) < 0;
    const std::string name = flip ? black + white : white + black;
    SolvedMaterial table;
    EXPECT_EQ(solveMaterial(name.c_str(), &table), 0) << name;
    int32_t squares[SOLVER_MAX_MEN];
    EXPECT_TRUE(slotSquares(table, position, flip, squares)) << name;
    const int32_t side = flip ? opponentColor(position.activeColor) : position.activeColor;
    if (position.enPassantSquare != NO_SQUARE) {
        const int32_t ep = flip ? position.enPassantSquare ^ 56 : position.enPassantSquare;
        return solvedEnPassantCode(&table, side, squares, ep);
    }
    return solvedCode(&table, side, squares);
}

}  // namespace tbgen_test

// Helpers shared by the move generation, picker and perft tests: set-up
// from FEN, move texts, draining a picker list, and a plain move
// enumeration by board walking that shares no code with the generators.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/make_move.h"
#include "board/move_list.h"
#include "board/move_picker.h"
#include "board/position.h"
#include "search/history.h"
#include "search/variation.h"
#include "test_support.h"

namespace movegen_test {

// Puts one space between the texts and none at either end, because the separator is added only
// once text has grown; an empty list gives an empty string.
inline std::string movesText(const std::vector<Move>& moves) {
    std::string text;
    for (Move move : moves) {
        if (!text.empty()) text += ' ';
        text += moveText(move);
    }
    return text;
}

// Drops what lies above the low 16 bits, so two lists that differ only in the values attached to
// their moves compare equal. Order and duplicates stay.
inline std::vector<Move> lowHalves(const std::vector<Move>& moves) {
    std::vector<Move> result;
    for (Move move : moves) result.push_back(moveLow16(move));
    return result;
}

// For comparing lists whose order does not matter. Duplicates are kept, so a move that was
// generated twice still makes the lists differ.
inline std::vector<Move> sortedLowHalves(const std::vector<Move>& moves) {
    std::vector<Move> result = lowHalves(moves);
    std::sort(result.begin(), result.end());
    return result;
}

inline std::vector<Move> movesFromTexts(const std::vector<const char*>& texts) {
    std::vector<Move> result;
    for (const char* text : texts) result.push_back(moveFromText(text));
    return result;
}

// The result runs parallel to moves: entry i is the value carried by moves[i].
inline std::vector<int32_t> valuesOf(const std::vector<Move>& moves) {
    std::vector<int32_t> result;
    for (Move move : moves) result.push_back(moveSignedValue(move));
    return result;
}

// One picked move and the stage it came from.
struct PickedMove {
    Move move;
    // Read from the list right after the move was picked, before the next pick can change it.
    int32_t stage;
};

// Uses the list up: nextMove is called until it returns NO_MOVE, so a second drain needs a freshly
// set up list.
inline std::vector<PickedMove> drainWithStages(MoveList* list) {
    std::vector<PickedMove> picked;
    Move move;
    while ((move = nextMove(list)) != NO_MOVE) {
        picked.push_back({move, currentMoveStage(list)});
        // A picker that repeats itself would loop forever here. ADD_FAILURE only records the
        // failure, so the break is what ends the loop; the moves picked so far are still returned.
        if (picked.size() > 2 * MOVE_LIST_CAPACITY) {
            ADD_FAILURE() << "picker does not end";
            break;
        }
    }
    return picked;
}

inline std::vector<Move> drain(MoveList* list) {
    std::vector<Move> moves;
    for (const PickedMove& picked : drainWithStages(list)) moves.push_back(picked.move);
    return moves;
}

// A plain enumeration of the pseudo-legal moves (moves by the pieces' rules,
// castling with empty squares between king and rook and the right kept;
// the own king may be left in check), by walking the board square by square.
inline std::vector<Move> plainPseudoLegalMoves(const Position& position) {
    std::vector<Move> moves;
    const int32_t color = position.activeColor;
    // Does no bounds check; callers test onBoard first or know that the rank is in range.
    auto pieceAt = [&](int32_t file, int32_t rank) { return position.board[makeSquare(file, rank)]; };
    auto onBoard = [](int32_t file, int32_t rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; };
    // Bit 0 of a piece code is its colour. NO_PIECE is ruled out first, since its own low bit
    // would otherwise make empty squares count as one side's men.
    auto isOwn = [&](int32_t code) { return code != NO_PIECE && (code & 1) == color; };
    auto isEnemy = [&](int32_t code) { return code != NO_PIECE && (code & 1) != color; };
    auto addPawnMove = [&](int32_t from, int32_t to) {
        // Pawns only move forward, so testing both end ranks serves both colours. One step or
        // capture onto such a rank becomes four moves, one for each promotion piece.
        if (rankOf(to) == 0 || rankOf(to) == 7) {
            for (int32_t type : {QUEEN, ROOK, BISHOP, KNIGHT}) moves.push_back(packMove(from, to, type));
        } else {
            moves.push_back(packMove(from, to, 0));
        }
    };
    static const int32_t knightSteps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    static const int32_t kingSteps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    static const int32_t rookRays[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    static const int32_t bishopRays[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

    for (int32_t from = 0; from < 64; from++) {
        const int32_t code = position.board[from];
        if (!isOwn(code)) continue;
        const int32_t file = fileOf(from);
        const int32_t rank = rankOf(from);
        // The mask 14 keeps bits 1 to 3 and drops the colour bit, so one comparison serves both
        // sides.
        const int32_t type = code & 14;
        if (type == PAWN) {
            const int32_t forward = color == WHITE ? 1 : -1;
            const int32_t startRank = color == WHITE ? 1 : 6;
            if (onBoard(file, rank + forward) && pieceAt(file, rank + forward) == NO_PIECE) {
                addPawnMove(from, makeSquare(file, rank + forward));
                // Nested in the single-step test, so a pawn cannot jump over a man on the square
                // in front. From the start rank, two steps stay on the board.
                if (rank == startRank && pieceAt(file, rank + 2 * forward) == NO_PIECE) {
                    moves.push_back(packMove(from, makeSquare(file, rank + 2 * forward), 0));
                }
            }
            for (int32_t side : {-1, 1}) {
                if (!onBoard(file + side, rank + forward)) continue;
                const int32_t to = makeSquare(file + side, rank + forward);
                // The en passant square is empty, so isEnemy would refuse it and it has to be
                // compared by number.
                if (isEnemy(position.board[to]) || to == position.enPassantSquare) addPawnMove(from, to);
            }
        } else if (type == KNIGHT || type == KING) {
            const int32_t(*steps)[2] = type == KNIGHT ? knightSteps : kingSteps;
            for (int32_t i = 0; i < 8; i++) {
                const int32_t f = file + steps[i][0];
                const int32_t r = rank + steps[i][1];
                if (onBoard(f, r) && !isOwn(pieceAt(f, r))) moves.push_back(packMove(from, makeSquare(f, r), 0));
            }
        } else {
            // A queen collects both ray sets, a rook or bishop just its own four.
            std::vector<const int32_t*> rays;
            if (type == ROOK || type == QUEEN) {
                for (const auto& ray : rookRays) rays.push_back(ray);
            }
            if (type == BISHOP || type == QUEEN) {
                for (const auto& ray : bishopRays) rays.push_back(ray);
            }
            for (const int32_t* ray : rays) {
                for (int32_t f = file + ray[0], r = rank + ray[1]; onBoard(f, r); f += ray[0], r += ray[1]) {
                    const int32_t target = pieceAt(f, r);
                    // An own man ends the ray before its square is added; an enemy man ends it
                    // only after the capture has been added.
                    if (isOwn(target)) break;
                    moves.push_back(packMove(from, makeSquare(f, r), 0));
                    if (target != NO_PIECE) break;
                }
            }
        }
    }

    // Castling: the right, king and rook at home, the squares between empty.
    const int32_t home = color == WHITE ? 0 : 56;
    const int32_t shortRight = color == WHITE ? CASTLING_WHITE_SHORT : CASTLING_BLACK_SHORT;
    const int32_t longRight = color == WHITE ? CASTLING_WHITE_LONG : CASTLING_BLACK_LONG;
    const int32_t king = KING | color;
    const int32_t rook = ROOK | color;
    if (position.board[home + 4] == king) {
        // Attacked squares are not looked at here: castling out of, through or into check is left
        // for isLegalByMake to judge.
        if ((position.castlingRights & shortRight) && position.board[home + 7] == rook &&
            position.board[home + 5] == NO_PIECE && position.board[home + 6] == NO_PIECE) {
            moves.push_back(packMove(home + 4, home + 6, 0));
        }
        // The square next to the rook must be empty too, although the king does not cross it: for
        // White b1 as well as c1 and d1.
        if ((position.castlingRights & longRight) && position.board[home] == rook &&
            position.board[home + 1] == NO_PIECE && position.board[home + 2] == NO_PIECE &&
            position.board[home + 3] == NO_PIECE) {
            moves.push_back(packMove(home + 4, home + 2, 0));
        }
    }
    return moves;
}

// Whether the move is legal: made on a scratch record, it must not castle
// through an attacked square nor leave the mover's king attacked.
inline bool isLegalByMake(const Position& position, Move move) {
    // One record serves all calls, so ply and position are set anew each time. The caller's
    // position is copied and stays unchanged.
    static Variation scratch;
    scratch.ply = 0;
    scratch.currentPosition = position;
    const int castlingAttacked = makeMove(&scratch, move);
    // After the move the mover is the passive side, hence the passive-colour test. It has to run
    // before the move is taken back.
    const bool legal = castlingAttacked == 0 && passiveColorNotInCheck(&scratch.currentPosition) != 0;
    unmakeLastMove(&scratch);
    return legal;
}

// Keeps the order of the input but returns low halves, so attached values are lost.
inline std::vector<Move> legalOnly(const Position& position, const std::vector<Move>& moves) {
    std::vector<Move> result;
    for (Move move : moves) {
        if (isLegalByMake(position, move)) result.push_back(moveLow16(move));
    }
    return result;
}

// Expects the position before the move. The pawn test matters because another piece may step onto
// the en passant square without taking anything.
inline bool isCapture(const Position& position, Move move) {
    return position.board[moveTo(move)] != NO_PIECE ||
           (moveTo(move) == position.enPassantSquare && pieceIsPawn(position.board[moveFrom(move)]));
}

inline bool inCheck(const Position& position) { return activeColorNotInCheck(&position) == 0; }

// The position after move (made by the general make function).
inline Position positionAfter(const Position& position, Move move) {
    // Legality is not checked here; callers pass a move they already know to be legal if they need
    // a legal position.
    static Variation scratch;
    scratch.ply = 0;
    scratch.currentPosition = position;
    makeMove(&scratch, move);
    return scratch.currentPosition;
}

// A test-owned history table.
struct HistoryTable {
    std::vector<uint16_t> values = std::vector<uint16_t>(HISTORY_TABLE_SIZE, 0);
    // The pointer stays valid as long as the table lives and values is not resized.
    uint16_t* data() { return values.data(); }
};


// Visits every position along short random games from each start position:
// a fixed generator, so the same games every run; captures and promotions
// are preferred now and then, to reach sparse endings. Stops at a fatal failure.
template <typename Fens, typename Visit>
inline void visitRandomGames(const Fens& fens, int gamesPerStart, int maxPlies, uint32_t seed, Visit visit) {
    // Seeded once for all games: changing the start list or the game count also changes the games
    // that come later.
    std::mt19937 random(seed);
    for (const char* fen : fens) {
        for (int game = 0; game < gamesPerStart; game++) {
            Position position = positionFromFen(fen);
            std::string where = std::string("game from ") + fen + ":";
            for (int ply = 0; ply < maxPlies; ply++) {
                // Called before the test for the end of the game, so mates and stalemates are
                // visited too. The position after the last allowed ply is not.
                visit(position, where);
                // A fatal assertion inside visit only leaves visit itself, so the loops have to
                // look for it here.
                if (::testing::Test::HasFatalFailure()) return;
                const std::vector<Move> legal = legalOnly(position, plainPseudoLegalMoves(position));
                if (legal.empty() || position.halfMoveClock >= 100) break;
                std::vector<Move> forcing;
                for (Move move : legal) {
                    if (isCapture(position, move) || movePromotion(move) != 0) forcing.push_back(move);
                }
                // The generator is asked only when there is a forcing move; then about one choice
                // in three is limited to those moves.
                const std::vector<Move>& pool = !forcing.empty() && random() % 3 == 0 ? forcing : legal;
                // The pool cannot be empty: legal was checked above, and forcing is chosen only
                // when it has entries.
                const Move move = pool[random() % pool.size()];
                where += ' ';
                where += moveText(move);
                position = positionAfter(position, move);
            }
        }
    }
}

}  // namespace movegen_test

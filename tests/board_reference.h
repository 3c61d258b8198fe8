// Slow, table-free reference implementations of move enumeration, attacks and
// exchanges, written from the rules of chess on the board array alone, so
// that the engine's bitboard code can be checked against them.
#pragma once

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/make_move.h"
#include "board/position.h"
#include "search/variation.h"
#include "test_support.h"

namespace reference {

// Each pair is a file step and a rank step, in that order, as in the other step tables.
constexpr int32_t ROOK_DIRECTIONS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int32_t BISHOP_DIRECTIONS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
constexpr int32_t KNIGHT_STEPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int32_t KING_STEPS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int32_t PROMOTION_TYPES[4] = {QUEEN, ROOK, BISHOP, KNIGHT};

// Ask this before handing a pair to makeSquare, because callers use the result as an index into a
// board of 64 entries.
inline bool onBoard(int32_t file, int32_t rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Whether colour attacks square on this board (pieces as they stand).
inline bool attacks(const int32_t* board, int32_t square, int32_t color) {
    // Works outwards from the target instead of visiting all pieces. Knight and king steps are
    // symmetric, so whatever can be reached from here can also reach here.
    const int32_t f = fileOf(square), r = rankOf(square);
    for (const auto& d : KNIGHT_STEPS) {
        if (onBoard(f + d[0], r + d[1]) && board[makeSquare(f + d[0], r + d[1])] == (KNIGHT | color)) return true;
    }
    for (const auto& d : KING_STEPS) {
        if (onBoard(f + d[0], r + d[1]) && board[makeSquare(f + d[0], r + d[1])] == (KING | color)) return true;
    }
    // Pawns are the one asymmetric case: a white attacker stands one rank below its target, so e4
    // is attacked by white pawns on d3 and f3.
    const int32_t pawnRank = color == WHITE ? r - 1 : r + 1;
    for (int32_t df = -1; df <= 1; df += 2) {
        if (onBoard(f + df, pawnRank) && board[makeSquare(f + df, pawnRank)] == (PAWN | color)) return true;
    }
    for (int32_t kind = 0; kind < 2; kind++) {
        const auto& dirs = kind == 0 ? ROOK_DIRECTIONS : BISHOP_DIRECTIONS;
        const int32_t type = kind == 0 ? ROOK : BISHOP;
        for (const auto& d : dirs) {
            int32_t ff = f + d[0], rr = r + d[1];
            while (onBoard(ff, rr)) {
                const int32_t code = board[makeSquare(ff, rr)];
                if (code != NO_PIECE) {
                    // The first piece met decides the ray. If it is not a matching slider it
                    // blocks those behind it, whichever side it belongs to. Queens are accepted in
                    // both passes, which covers all eight directions.
                    if (pieceColor(code) == color && (pieceType(code) == type || pieceType(code) == QUEEN)) return true;
                    break;
                }
                ff += d[0];
                rr += d[1];
            }
        }
    }
    return false;
}

// Whether the piece on from attacks square (path through this board).
inline bool pieceAttacks(const int32_t* board, int32_t from, int32_t square) {
    const int32_t code = board[from];
    // Without the second test a king or a slider would count as attacking its own square, since
    // both differences are zero.
    if (code == NO_PIECE || from == square) return false;
    const int32_t df = fileOf(square) - fileOf(from), dr = rankOf(square) - rankOf(from);
    const int32_t adf = df < 0 ? -df : df, adr = dr < 0 ? -dr : dr;
    switch (pieceType(code)) {
        case KING:
            return adf <= 1 && adr <= 1;
        case KNIGHT:
            return (adf == 1 && adr == 2) || (adf == 2 && adr == 1);
        case PAWN:
            // The difference runs from pawn to target, so the sign is the reverse of the one in
            // attacks, which looks from the target back.
            return adf == 1 && dr == (pieceColor(code) == WHITE ? 1 : -1);
        default:
            break;
    }
    const bool straight = df == 0 || dr == 0;
    const bool diagonal = adf == adr;
    const int32_t type = pieceType(code);
    if (straight && type == BISHOP) return false;
    if (diagonal && type == ROOK) return false;
    // Only queen, rook and bishop get this far. Past this line the target is known to be on a
    // shared line, which the walk below needs in order to end.
    if (!straight && !diagonal) return false;
    // Reduces each difference to -1, 0 or 1. From a1 to d4 both are 1, so the walk tests b2 and c3
    // and stops at d4. The target's own occupant is not examined, so a piece also attacks, and
    // thereby defends, its own side's pieces.
    const int32_t sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
    for (int32_t f = fileOf(from) + sf, r = rankOf(from) + sr; makeSquare(f, r) != square; f += sf, r += sr) {
        if (board[makeSquare(f, r)] != NO_PIECE) return false;
    }
    return true;
}

// Set of squares of colour's pieces attacking square.
inline Bitboard attackerSet(const int32_t* board, int32_t square, int32_t color) {
    Bitboard result = 0;
    for (int32_t s = 0; s < 64; s++) {
        // Pins are ignored, and a slider behind another piece is left out until that piece is gone
        // from the board passed in.
        if (board[s] != NO_PIECE && pieceColor(board[s]) == color && pieceAttacks(board, s, square)) {
            result |= 1ULL << s;
        }
    }
    return result;
}

// The promotion is a piece type without colour, or 0 for none; playOnBoard adds the mover's
// colour.
inline void addMove(std::vector<Move>* moves, int32_t from, int32_t to, int32_t promotion) {
    moves->push_back(packMove(from, to, promotion));
}

// All pseudo-legal moves of the side to move: castling needs the rights and
// empty squares between king and rook, not safe squares.
inline std::vector<Move> pseudoLegalMoves(const Position* p) {
    std::vector<Move> moves;
    const int32_t us = p->activeColor;
    for (int32_t from = 0; from < 64; from++) {
        const int32_t code = p->board[from];
        if (code == NO_PIECE || pieceColor(code) != us) continue;
        const int32_t f = fileOf(from), r = rankOf(from);
        const int32_t type = pieceType(code);
        // Accepts any enemy piece, the king included, as these moves are only pseudo-legal.
        auto target = [&](int32_t to) {
            return p->board[to] == NO_PIECE || pieceColor(p->board[to]) != us;
        };
        if (type == KNIGHT || type == KING) {
            const auto& steps = type == KNIGHT ? KNIGHT_STEPS : KING_STEPS;
            for (const auto& d : steps) {
                if (!onBoard(f + d[0], r + d[1])) continue;
                const int32_t to = makeSquare(f + d[0], r + d[1]);
                if (target(to)) addMove(&moves, from, to, 0);
            }
            if (type == KING) {
                // This is the a-file square of the home rank, so the king starts at base + 4.
                // Black's short castling, for example, goes from 60 to 62.
                const int32_t base = us == WHITE ? 0 : 56;
                const int32_t shortRight = us == WHITE ? CASTLING_WHITE_SHORT : CASTLING_BLACK_SHORT;
                const int32_t longRight = us == WHITE ? CASTLING_WHITE_LONG : CASTLING_BLACK_LONG;
                // The rook itself is not looked up; the castling right stands for its presence.
                // Attacked squares are left to isLegal.
                if (from == base + 4 && (p->castlingRights & shortRight) && p->board[base + 5] == NO_PIECE &&
                    p->board[base + 6] == NO_PIECE) {
                    addMove(&moves, from, base + 6, 0);
                }
                if (from == base + 4 && (p->castlingRights & longRight) && p->board[base + 1] == NO_PIECE &&
                    p->board[base + 2] == NO_PIECE && p->board[base + 3] == NO_PIECE) {
                    addMove(&moves, from, base + 2, 0);
                }
            }
        } else if (type == PAWN) {
            const int32_t dir = us == WHITE ? 1 : -1;
            const int32_t startRank = us == WHITE ? 1 : 6;
            const int32_t lastRank = us == WHITE ? 7 : 0;
            // A move to the last rank becomes four moves, one for each promotion type, for pushes
            // and captures alike.
            auto addPawnMove = [&](int32_t to) {
                if (rankOf(to) == lastRank) {
                    for (int32_t t : PROMOTION_TYPES) addMove(&moves, from, to, t);
                } else {
                    addMove(&moves, from, to, 0);
                }
            };
            if (onBoard(f, r + dir) && p->board[makeSquare(f, r + dir)] == NO_PIECE) {
                addPawnMove(makeSquare(f, r + dir));
                // Nested in the single step, so a piece directly ahead stops both. No board check
                // is needed: from the start rank two ranks ahead always exist.
                if (r == startRank && p->board[makeSquare(f, r + 2 * dir)] == NO_PIECE) {
                    addMove(&moves, from, makeSquare(f, r + 2 * dir), 0);
                }
            }
            for (int32_t df = -1; df <= 1; df += 2) {
                if (!onBoard(f + df, r + dir)) continue;
                const int32_t to = makeSquare(f + df, r + dir);
                const bool enemy = p->board[to] != NO_PIECE && pieceColor(p->board[to]) != us;
                // The en passant target is an empty square, so the enemy test alone would miss
                // this capture.
                if (enemy || to == p->enPassantSquare) addPawnMove(to);
            }
        } else {
            for (int32_t kind = 0; kind < 2; kind++) {
                // A rook runs only the first pass and a bishop only the second, while a queen is
                // skipped by neither test and runs both.
                if (kind == 0 && type == BISHOP) continue;
                if (kind == 1 && type == ROOK) continue;
                const auto& dirs = kind == 0 ? ROOK_DIRECTIONS : BISHOP_DIRECTIONS;
                for (const auto& d : dirs) {
                    int32_t ff = f + d[0], rr = r + d[1];
                    while (onBoard(ff, rr)) {
                        const int32_t to = makeSquare(ff, rr);
                        if (p->board[to] != NO_PIECE) {
                            // An enemy piece gives a capture and ends the ray; an own piece ends
                            // it without a move.
                            if (pieceColor(p->board[to]) != us) addMove(&moves, from, to, 0);
                            break;
                        }
                        addMove(&moves, from, to, 0);
                        ff += d[0];
                        rr += d[1];
                    }
                }
            }
        }
    }
    return moves;
}

// Board after a pseudo-legal move, from the rules alone (no incremental code).
inline void playOnBoard(const Position* p, Move move, int32_t* board) {
    // Works on a copy, so the position stays as it was. The caller's array must have room for 64
    // entries.
    for (int32_t i = 0; i < 64; i++) board[i] = p->board[i];
    const int32_t from = moveFrom(move), to = moveTo(move);
    const int32_t code = board[from];
    board[to] = movePromotion(move) ? (movePromotion(move) | pieceColor(code)) : code;
    board[from] = NO_PIECE;
    // In an en passant capture the taken pawn is beside the mover, on the target's file but the
    // origin's rank: e5 to d6 clears d5.
    if (pieceIsPawn(code) && to == p->enPassantSquare) board[makeSquare(fileOf(to), rankOf(from))] = NO_PIECE;
    // A king moves two squares only when castling. For e1 to g1 (4 to 6) the rook goes from 7 to
    // 5; for e1 to c1 (4 to 2) it goes from 0 to 3.
    if (pieceIsKing(code) && (to - from == 2 || from - to == 2)) {
        const int32_t rookFrom = to > from ? from + 3 : from - 4;
        board[(from + to) / 2] = board[rookFrom];
        board[rookFrom] = NO_PIECE;
    }
}

// Returns -1 when there is no such king. isLegal and givesCheck pass the result straight on as a
// square, so their boards must hold the king they ask about.
inline int32_t kingOf(const int32_t* board, int32_t color) {
    for (int32_t s = 0; s < 64; s++) {
        if (board[s] == (KING | color)) return s;
    }
    return -1;
}

// Legal by the rules: own king safe afterwards, castling neither out of nor through check.
inline bool isLegal(const Position* p, Move move) {
    const int32_t us = p->activeColor, them = opponentColor(us);
    const int32_t from = moveFrom(move), to = moveTo(move);
    // Castling needs two extra tests on the board before the move, for the king's start and the
    // square it crosses. Its destination is covered by the general test below, with the rook
    // already moved.
    if (pieceIsKing(p->board[from]) && (to - from == 2 || from - to == 2)) {
        if (attacks(p->board, from, them) || attacks(p->board, (from + to) / 2, them)) return false;
    }
    int32_t board[64];
    playOnBoard(p, move, board);
    // Testing the finished board covers pins without special code, including en passant, where two
    // pawns leave the same rank at once.
    return !attacks(board, kingOf(board, us), them);
}

// Plays the whole move first, so discovered checks, checks by a promoted piece and checks by the
// castled rook all count. Whether the move is legal is not tested here.
inline bool givesCheck(const Position* p, Move move) {
    int32_t board[64];
    playOnBoard(p, move, board);
    return attacks(board, kingOf(board, opponentColor(p->activeColor)), p->activeColor);
}

// Keeps the order of pseudoLegalMoves, on which the choices in randomGamePositions depend. An
// empty result means mate or stalemate.
inline std::vector<Move> legalMoves(const Position* p) {
    std::vector<Move> result;
    for (Move m : pseudoLegalMoves(p)) {
        if (isLegal(p, m)) result.push_back(m);
    }
    return result;
}

// One line of a perft file; the counts stay empty if the line lists none.
struct PerftCase {
    std::string fen;
    std::vector<std::pair<int32_t, uint64_t>> counts;  // depth, nodes
};

// A file that cannot be opened and one without entries both give an empty list.
inline std::vector<PerftCase> readPerftFile(const std::string& name) {
    std::vector<PerftCase> cases;
    std::ifstream in(std::string(TARVOSK_TEST_DATA) + "/" + name);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        PerftCase c;
        // Without a semicolon the whole line becomes the FEN and the field loop is skipped.
        size_t semicolon = line.find(';');
        c.fen = line.substr(0, semicolon);
        while (!c.fen.empty() && c.fen.back() == ' ') c.fen.pop_back();
        // Each round reads the text between this semicolon and the next, or up to the line's end.
        // From ";D1 20 ;D2 400" it takes "D1 20 " and then "D2 400", giving the pairs 1, 20 and 2,
        // 400.
        while (semicolon != std::string::npos) {
            const size_t next = line.find(';', semicolon + 1);
            const std::string field = line.substr(semicolon + 1, next == std::string::npos ? std::string::npos
                                                                                           : next - semicolon - 1);
            int32_t depth = 0;
            unsigned long long nodes = 0;
            // A field that does not yield both numbers is passed over, and the rest of the line is
            // still read.
            if (sscanf(field.c_str(), "D%d %llu", &depth, &nodes) == 2) c.counts.push_back({depth, (uint64_t)nodes});
            semicolon = next;
        }
        cases.push_back(c);
    }
    return cases;
}

inline std::vector<std::string> perftFens() {
    std::vector<std::string> fens;
    for (const char* file : {"perft-standard.epd", "perft-special.epd"}) {
        for (const PerftCase& c : readPerftFile(file)) fens.push_back(c.fen);
    }
    return fens;
}

// Positions reached by short random games from every perft position,
// including the root positions themselves.
inline std::vector<Position> randomGamePositions(int32_t gamesPerFen, int32_t plies, uint32_t seed) {
    std::vector<Position> positions;
    // One generator serves all games in turn, so a seed repeats the same positions only while the
    // files, their order and the move order stay the same. Changing one game shifts the choices of
    // those after it.
    std::mt19937 random(seed);
    for (const std::string& fen : perftFens()) {
        for (int32_t game = 0; game < gamesPerFen; game++) {
            Variation v;
            // A FEN that is refused adds no position and draws no random number.
            if (setupFromFen(&v, fen.c_str()) != 0) continue;
            // The root is stored once per game, so it appears repeatedly when gamesPerFen is above
            // 1. Two games of 10 plies give at most 22 positions for a FEN.
            positions.push_back(v.currentPosition);
            for (int32_t ply = 0; ply < plies; ply++) {
                const std::vector<Move> moves = legalMoves(&v.currentPosition);
                if (moves.empty()) break;
                const Move m = moves[random() % moves.size()];
                makeMove(&v, m);
                // The variation is set up again from its own current position after each move, so
                // what is stored next is the position after that setup, not the one makeMove left.
                setupFromPosition(&v, &v.currentPosition);
                positions.push_back(v.currentPosition);
            }
        }
    }
    return positions;
}

}  // namespace reference

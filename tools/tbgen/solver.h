// Retrograde endgame solver (developer tool library): distance to mate for
// every legal position of an ending of up to four men, both sides to move.
//
// Rules: the real rules of chess without castling. Promotions go to queen,
// rook, bishop and knight; captures and promotions lead into smaller or other
// endings, which are solved too (recursively, once per process, cached).
// Checkmate and stalemate end the game; the fifty-move rule and repetition
// are not looked at (tablebase convention).
//
// En passant: an entry describes the position WITHOUT an en-passant right.
// When a double push lets the opponent capture en passant, the solver values
// that move by the position with the right (the entry's moves plus the
// capture), so the entries of the positions before the double push are
// exact. The values of the positions with the right are kept too and can be
// read with solvedEnPassantCode().
//
// Material names: "k", White's other men, "k", Black's other men, letters
// q r b n p (e.g. "kqkr", "kpk", "kbnk", "kpkp"). At most four men, at most
// two pawns. The men of a table are numbered by their place in the name:
// "kqkr" has slot 0 = white king, 1 = white queen, 2 = black king,
// 3 = black rook. Men of one kind (two bishops, two pawns) are distinct
// slots; both numberings of such a position hold the same value.
//
// Entry numbering: index = sq[0] + 64 sq[1] + 4096 sq[2] + 262144 sq[3]
// (as many terms as men), plus side-to-move x 64^men; squares a1 = 0 .. h8 = 63.
//
// Values: one byte per entry ("code"):
//   SOLVED_ILLEGAL (0)   not a legal position: two men on one square, a pawn
//                        on rank 1 or 8, or the side not to move in check
//                        (adjacent kings included);
//   SOLVED_DRAW (1)      draw;
//   SOLVED_DECIDED + d   decided in d plies with best play (d = distance to
//                        mate in plies): d odd, the side to move mates in d
//                        plies ((d + 1) / 2 moves); d even, the side to move
//                        is mated in d plies (d / 2 moves; d = 0: mated now).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t SOLVER_MAX_MEN = 4;
constexpr int32_t SOLVER_MAX_PAWNS = 2;
constexpr int32_t SOLVER_NAME_SIZE = 8;

constexpr uint8_t SOLVED_ILLEGAL = 0;
constexpr uint8_t SOLVED_DRAW = 1;
constexpr uint8_t SOLVED_DECIDED = 2;
// Largest distance in plies a code can hold.
constexpr int32_t SOLVED_MAX_PLIES = 255 - SOLVED_DECIDED;

// A solved table. The value array belongs to the solver's cache and stays
// valid until freeSolvedTables().
struct SolvedMaterial {
    char name[SOLVER_NAME_SIZE];     // as given to solveMaterial
    int32_t menCount;                 // 2..4
    int32_t color[SOLVER_MAX_MEN];    // WHITE / BLACK per slot
    int32_t pieceType[SOLVER_MAX_MEN];  // KING, QUEEN, ROOK, BISHOP, KNIGHT, PAWN per slot
    uint64_t sideSize;                // entries per side to move: 64^menCount
    const uint8_t* values;            // [2 * sideSize] codes
    const void* table;                // solver-internal (en-passant values)
};

// Solves the named material (and everything it leads into) unless it is in
// the cache already, and describes it in *out. 0 on success, -1 for a
// malformed or unsupported name (out untouched). Call it from one thread at
// a time; it runs its own work on up to four threads. A four-men table takes
// a few seconds and about 170 MB while it is solved, 32 MB once solved.
int solveMaterial(const char* name, SolvedMaterial* out);

// Frees every cached table; SolvedMaterial records become invalid.
void freeSolvedTables();

// Milliseconds the solver spent on the named material alone (its own
// retrograde run, not its sub-endings); -1 when it was not solved.
int64_t solvedMaterialTimeMs(const char* name);

inline uint64_t solvedIndex(const SolvedMaterial* table, int32_t side, const int32_t* squares) {
    uint64_t index = 0;
    for (int32_t i = table->menCount - 1; i >= 0; i--) index = index * 64 + (uint64_t)squares[i];
    return index + (uint64_t)side * table->sideSize;
}

// Inverse of solvedIndex for an index below 2 * sideSize.
inline void solvedSquaresOfIndex(const SolvedMaterial* table, uint64_t index, int32_t* side, int32_t* squares) {
    *side = index >= table->sideSize ? 1 : 0;
    uint64_t rest = index % table->sideSize;
    for (int32_t i = 0; i < table->menCount; i++) {
        squares[i] = (int32_t)(rest & 63);
        rest >>= 6;
    }
}

// Code of a position without en-passant right; squares by slot.
inline uint8_t solvedCode(const SolvedMaterial* table, int32_t side, const int32_t* squares) {
    return table->values[solvedIndex(table, side, squares)];
}

// Code of the position with an en-passant right on epSquare (the square the
// pawn skipped). When no pawn of the side to move can legally take there,
// the right changes nothing and this is solvedCode().
uint8_t solvedEnPassantCode(const SolvedMaterial* table, int32_t side, const int32_t* squares, int32_t epSquare);

inline bool solvedIsLegal(uint8_t code) { return code != SOLVED_ILLEGAL; }
inline bool solvedIsDecided(uint8_t code) { return code >= SOLVED_DECIDED; }
inline int32_t solvedPlies(uint8_t code) { return code - SOLVED_DECIDED; }
// +1 the side to move wins, -1 it loses, 0 draw (or illegal).
inline int32_t solvedResult(uint8_t code) {
    if (code < SOLVED_DECIDED) return 0;
    return (solvedPlies(code) & 1) ? 1 : -1;
}
// Moves to mate as tablebases count them: a win in (d + 1) / 2 moves, a loss
// in d / 2 moves; 0 for draws.
inline int32_t solvedMoves(uint8_t code) {
    if (code < SOLVED_DECIDED) return 0;
    const int32_t plies = solvedPlies(code);
    return (plies & 1) ? (plies + 1) / 2 : plies / 2;
}

// Calls visit for every legal entry (both sides to move, index order).
typedef void (*SolvedVisitor)(void* context, int32_t side, const int32_t* squares, uint8_t code);
void forEachSolvedPosition(const SolvedMaterial* table, SolvedVisitor visit, void* context);

// Longest win of the side to move `side`: its distance in plies (-1 when
// that side wins nowhere) and the squares of the first such entry.
int32_t solvedLongestWin(const SolvedMaterial* table, int32_t side, int32_t* squares);

// Counts of legal entries, wins, draws and losses for one side to move.
struct SolvedCounts {
    uint64_t legal;
    uint64_t wins;
    uint64_t draws;
    uint64_t losses;
};
void countSolved(const SolvedMaterial* table, int32_t side, SolvedCounts* counts);

// FEN of a board of 64 FEN letters (0 = empty square, a1 first) with `side`
// to move, no castling, no en-passant square, move 1.
void boardFen(const char* board, int32_t side, char* buffer, size_t size);
// FEN of an entry.
void solvedFen(const SolvedMaterial* table, int32_t side, const int32_t* squares, char* buffer, size_t size);

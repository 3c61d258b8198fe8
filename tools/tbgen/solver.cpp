// Retrograde analysis by levels of distance: level n holds the entries
// decided in exactly n plies. Every legal entry first counts its moves that
// are not yet known to lose (moves inside the table, plus moves into other
// endings that do not win for the opponent) and notes what its captures and
// promotions reach in the already solved endings. Then, level by level, the
// entries decided at that level are walked back one move (un-moves): a
// predecessor of a lost entry wins one ply later; a predecessor of a won entry
// loses one move of its count, and is lost when the count reaches zero.
#include "tbgen/solver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <unordered_map>
#include <vector>

#include "board/bitboard.h"
#include "board/types.h"

namespace {

constexpr uint8_t UNRESOLVED = SOLVED_DRAW;  // whatever is not decided at the end is a draw
constexpr uint8_t NO_EXIT_WIN = 255;
constexpr uint8_t STALEMATE = 255;  // move count of a stalemate: a draw, never revisited
constexpr int32_t PROMOTION_COUNT = 4;
constexpr int32_t PROMOTION_TYPES[PROMOTION_COUNT] = {QUEEN, ROOK, BISHOP, KNIGHT};
constexpr int32_t SOLVER_THREADS = 4;
constexpr uint64_t PARALLEL_MINIMUM = 16384;  // below this many items one thread does the job
// Queen 27 + rook 14 + king 8 un-moves, or fewer, for the men of one side.
constexpr int32_t MAX_UNMOVES = 64;
constexpr uint8_t WALKED = 254;  // exit-win mark of an entry whose un-moves were walked (never a real one: odd)
constexpr int32_t SQUARE_BITS = 6;
constexpr int32_t WHITE_PAWN_START_RANK = 1;
constexpr int32_t WHITE_PAWN_DOUBLE_RANK = 3;
constexpr int32_t BLACK_PAWN_START_RANK = 6;
constexpr int32_t BLACK_PAWN_DOUBLE_RANK = 4;
constexpr int32_t RANK_UP = 8;
constexpr int32_t FLIP_RANKS = 56;  // square ^ 56 mirrors the rank
constexpr int32_t FLIP_FILES = 7;   // square ^ 7 mirrors the file
// Board symmetries: bit 0 mirrors the files, bit 1 the ranks, bit 2 swaps
// files and ranks. Pawns allow only the file mirror.
constexpr int32_t PAWNLESS_SYMMETRIES = 8;
constexpr int32_t PAWN_SYMMETRIES = 2;
constexpr int32_t SYMMETRY_FILES = 1;
constexpr int32_t SYMMETRY_RANKS = 2;
constexpr int32_t SYMMETRY_DIAGONAL = 4;

struct Table;

// Where a capture and/or promotion leads: the ending, whether its colours are
// exchanged against ours, and which of our slots fills each of its slots.
struct Transition {
    const Table* table = nullptr;
    bool flip = false;
    int32_t slotOfChild[SOLVER_MAX_MEN] = {0, 0, 0, 0};
};

// A double push after which the opponent may take en passant. The position
// reached is the entry `child` plus that capture; its value is settled from
// the child's as the levels advance.
struct EnPassantRecord {
    uint32_t parent;
    uint32_t child;
    uint8_t exitCode;  // code after the capture (its side to move = the pusher)
    uint8_t done;
    uint8_t code;  // the value of the position with the right, once done
};

struct Table {
    std::string name;
    int32_t men = 0;
    int32_t color[SOLVER_MAX_MEN] = {0, 0, 0, 0};
    int32_t type[SOLVER_MAX_MEN] = {0, 0, 0, 0};
    int32_t kingSlot[2] = {0, 0};
    bool pawnsOfBothColors = false;
    int32_t symmetries = 1;  // board symmetries used to share the first pass
    uint64_t sideSize = 0;
    std::vector<uint8_t> values;
    std::unordered_map<uint32_t, uint8_t> enPassantCodes;  // by child entry index
    int64_t solveMs = -1;

    // Used while solving.
    Transition capture[SOLVER_MAX_MEN];
    Transition promote[SOLVER_MAX_MEN][PROMOTION_COUNT];
    Transition capturePromote[SOLVER_MAX_MEN][SOLVER_MAX_MEN][PROMOTION_COUNT];
};

std::map<std::string, std::unique_ptr<Table>> tableCache;

int32_t typeOfLetter(char letter) {
    switch (letter) {
        case 'k': return KING;
        case 'q': return QUEEN;
        case 'r': return ROOK;
        case 'b': return BISHOP;
        case 'n': return KNIGHT;
        case 'p': return PAWN;
        default: return NO_PIECE;
    }
}

char letterOfType(int32_t type) {
    switch (type) {
        case KING: return 'k';
        case QUEEN: return 'q';
        case ROOK: return 'r';
        case BISHOP: return 'b';
        case KNIGHT: return 'n';
        default: return 'p';
    }
}

// Strength order inside a side: king first, then queen .. pawn.
int32_t typeRank(int32_t type) {
    switch (type) {
        case KING: return 0;
        case QUEEN: return 1;
        case ROOK: return 2;
        case BISHOP: return 3;
        case KNIGHT: return 4;
        default: return 5;
    }
}

// Parses "k...k..." into slots; false for anything else.
bool parseName(const char* name, Table* table) {
    const size_t length = std::strlen(name);
    if (length < 2 || length > (size_t)SOLVER_MAX_MEN || name[0] != 'k') return false;
    int32_t color = WHITE, men = 0, pawns = 0, kings = 0;
    for (size_t i = 0; i < length; i++) {
        const int32_t type = typeOfLetter(name[i]);
        if (type == NO_PIECE) return false;
        if (type == KING) {
            if (i > 0) {
                if (color == BLACK) return false;
                color = BLACK;
            }
            table->kingSlot[color] = men;
            kings++;
        }
        if (type == PAWN) pawns++;
        table->color[men] = color;
        table->type[men] = type;
        men++;
    }
    if (kings != 2 || pawns > SOLVER_MAX_PAWNS) return false;
    table->name = name;
    table->men = men;
    table->sideSize = (uint64_t)1 << (SQUARE_BITS * men);
    bool whitePawn = false, blackPawn = false;
    for (int32_t i = 0; i < men; i++) {
        if (table->type[i] == PAWN) (table->color[i] == WHITE ? whitePawn : blackPawn) = true;
    }
    table->pawnsOfBothColors = whitePawn && blackPawn;
    // En-passant records are made per entry in the first pass, so tables that
    // can hold them run it over every entry.
    table->symmetries = table->pawnsOfBothColors ? 1 : (whitePawn || blackPawn) ? PAWN_SYMMETRIES : PAWNLESS_SYMMETRIES;
    return true;
}

const Table* obtainTable(const std::string& name);

struct ChildMan {
    int32_t color;
    int32_t type;
    int32_t parentSlot;
};

bool manBefore(const ChildMan& a, const ChildMan& b) {
    if (a.color != b.color) return a.color < b.color;
    return typeRank(a.type) < typeRank(b.type);
}

// -1 when White's men are weaker than Black's, 1 when stronger, 0 when alike:
// more men first, then the stronger piece at the first difference.
int32_t compareSides(const std::vector<ChildMan>& men) {
    std::vector<int32_t> ranks[2];
    for (const ChildMan& man : men) ranks[man.color].push_back(typeRank(man.type));
    for (auto& r : ranks) std::sort(r.begin(), r.end());
    if (ranks[WHITE].size() != ranks[BLACK].size()) return ranks[WHITE].size() > ranks[BLACK].size() ? 1 : -1;
    for (size_t i = 0; i < ranks[WHITE].size(); i++) {
        if (ranks[WHITE][i] != ranks[BLACK][i]) return ranks[WHITE][i] < ranks[BLACK][i] ? 1 : -1;
    }
    return 0;
}

// The canonical ending (stronger side as White) of a set of men.
Transition makeTransition(std::vector<ChildMan> men) {
    Transition transition;
    if (compareSides(men) < 0) {
        transition.flip = true;
        for (ChildMan& man : men) man.color = opponentColor(man.color);
    }
    std::stable_sort(men.begin(), men.end(), manBefore);
    std::string name;
    for (size_t i = 0; i < men.size(); i++) {
        name += letterOfType(men[i].type);
        transition.slotOfChild[i] = men[i].parentSlot;
    }
    transition.table = obtainTable(name);
    return transition;
}

void buildTransitions(Table* table) {
    for (int32_t mover = WHITE; mover <= BLACK; mover++) {
        for (int32_t c = -1; c < table->men; c++) {
            if (c >= 0 && (table->color[c] == mover || table->type[c] == KING)) continue;
            for (int32_t p = -1; p < table->men; p++) {
                if (p >= 0 && (table->color[p] != mover || table->type[p] != PAWN)) continue;
                if (c < 0 && p < 0) continue;
                for (int32_t k = 0; k < (p >= 0 ? PROMOTION_COUNT : 1); k++) {
                    std::vector<ChildMan> men;
                    for (int32_t i = 0; i < table->men; i++) {
                        if (i == c) continue;
                        men.push_back({table->color[i], i == p ? PROMOTION_TYPES[k] : table->type[i], i});
                    }
                    const Transition transition = makeTransition(men);
                    if (p < 0) {
                        table->capture[c] = transition;
                    } else if (c < 0) {
                        table->promote[p][k] = transition;
                    } else {
                        table->capturePromote[c][p][k] = transition;
                    }
                }
            }
        }
    }
}

inline Bitboard attacksOf(int32_t type, int32_t color, int32_t square, Bitboard occupancy) {
    switch (type) {
        case KING: return kingAttacks(square);
        case QUEEN: return queenAttacks(square, occupancy);
        case ROOK: return rookAttacks(square, occupancy);
        case BISHOP: return bishopAttacks(square, occupancy);
        case KNIGHT: return knightAttacks(square);
        default: return emptyBoardAttacks[PAWN | color][square];
    }
}

// Whether the live men of `color` attack `target`.
inline bool isAttacked(const Table& t, const int32_t* squares, uint32_t alive, Bitboard occupancy, int32_t target,
                       int32_t color) {
    for (int32_t i = 0; i < t.men; i++) {
        if (!((alive >> i) & 1) || t.color[i] != color) continue;
        if (attacksOf(t.type[i], color, squares[i], occupancy) & squareBit[target]) return true;
    }
    return false;
}

// The squares of an entry by slot; returns the set of squares they cover.
inline Bitboard squaresOfIndex(const Table& t, uint32_t index, int32_t* squares) {
    Bitboard occupancy = 0;
    for (int32_t i = 0; i < t.men; i++) {
        squares[i] = (int32_t)(index & 63);
        index >>= SQUARE_BITS;
        occupancy |= squareBit[squares[i]];
    }
    return occupancy;
}

inline uint32_t indexOf(const Table& t, int32_t side, const int32_t* squares) {
    uint32_t index = 0;
    for (int32_t i = t.men - 1; i >= 0; i--) index = (index << SQUARE_BITS) | (uint32_t)squares[i];
    return index + (uint32_t)side * (uint32_t)t.sideSize;
}

// Code of the position reached by a capture or promotion; sideToMove is the
// real colour to move there.
inline uint8_t lookupChild(const Transition& transition, const int32_t* squares, int32_t sideToMove) {
    const Table& child = *transition.table;
    int32_t childSquares[SOLVER_MAX_MEN];
    for (int32_t j = 0; j < child.men; j++) {
        const int32_t square = squares[transition.slotOfChild[j]];
        childSquares[j] = transition.flip ? square ^ FLIP_RANKS : square;
    }
    const int32_t side = transition.flip ? opponentColor(sideToMove) : sideToMove;
    return child.values[indexOf(child, side, childSquares)];
}

int32_t slotOnSquare(const Table& t, const int32_t* squares, uint32_t alive, int32_t square) {
    for (int32_t i = 0; i < t.men; i++) {
        if (((alive >> i) & 1) && squares[i] == square) return i;
    }
    return -1;
}

bool isPawnOnEdgeRank(const Table& t, const int32_t* squares) {
    for (int32_t i = 0; i < t.men; i++) {
        if (t.type[i] == PAWN && (rankOf(squares[i]) == 0 || rankOf(squares[i]) == 7)) return true;
    }
    return false;
}

// After pawn `pusher` has just made a double push (position `squares`, the
// opponent `side` to move): whether the opponent can take it en passant
// legally, and if so the code of the position after the capture.
bool enPassantCapture(const Table& t, const int32_t* squares, int32_t side, int32_t pusher, uint8_t* exitCode) {
    if (!t.pawnsOfBothColors) return false;
    const int32_t to = squares[pusher];
    const int32_t skipped = t.color[pusher] == WHITE ? to - RANK_UP : to + RANK_UP;
    for (int32_t e = 0; e < t.men; e++) {
        if (t.type[e] != PAWN || t.color[e] != side) continue;
        if (rankOf(squares[e]) != rankOf(to) || std::abs(fileOf(squares[e]) - fileOf(to)) != 1) continue;
        int32_t after[SOLVER_MAX_MEN];
        std::memcpy(after, squares, sizeof(after));
        after[e] = skipped;
        const uint32_t alive = ((1u << t.men) - 1) & ~(1u << pusher);
        Bitboard occupancy = 0;
        for (int32_t i = 0; i < t.men; i++) {
            if ((alive >> i) & 1) occupancy |= squareBit[after[i]];
        }
        if (isAttacked(t, after, alive, occupancy, after[t.kingSlot[side]], opponentColor(side))) return false;
        if (exitCode) *exitCode = lookupChild(t.capture[pusher], after, opponentColor(side));
        return true;
    }
    return false;
}

inline int32_t transformSquare(int32_t square, int32_t symmetry) {
    if (symmetry & SYMMETRY_DIAGONAL) square = ((square & 7) << 3) | (square >> 3);
    if (symmetry & SYMMETRY_FILES) square ^= FLIP_FILES;
    if (symmetry & SYMMETRY_RANKS) square ^= FLIP_RANKS;
    return square;
}

// The smallest index among the symmetric images of an entry: the one entry
// of its class that the first pass works out.
inline uint32_t canonicalIndex(const Table& t, uint32_t index, const int32_t* squares) {
    uint32_t best = index;
    const uint32_t sideBase = index >= t.sideSize ? (uint32_t)t.sideSize : 0;
    for (int32_t symmetry = 1; symmetry < t.symmetries; symmetry++) {
        uint32_t image = 0;
        for (int32_t i = t.men - 1; i >= 0; i--) {
            image = (image << SQUARE_BITS) | (uint32_t)transformSquare(squares[i], symmetry);
        }
        best = std::min(best, image + sideBase);
    }
    return best;
}

// The code and the move count of an entry side by side: the walk back reads
// both for every predecessor, and one memory line serves both.
struct Cell {
    uint8_t value;
    uint8_t count;
};

struct WorkArrays {
    std::vector<Cell> cells;
    std::vector<uint8_t> exitWin;
    std::vector<uint8_t> exitLoss;
};

void failInternal(const Table& t, const char* what) {
    std::fprintf(stderr, "tarvosk-tbgen: internal error in %s: %s\n", t.name.c_str(), what);
    std::exit(3);
}

// First pass over the entries [begin, end): legality, move counts and what
// the exits into other endings give.
void initialiseRange(Table* table, WorkArrays* work, uint32_t begin, uint32_t end,
                     std::vector<EnPassantRecord>* records) {
    const Table& t = *table;
    const uint32_t allAlive = (1u << t.men) - 1;
    int32_t squares[SOLVER_MAX_MEN];
    int32_t moved[SOLVER_MAX_MEN];
    for (uint32_t index = begin; index < end; index++) {
        const int32_t side = index >= t.sideSize ? BLACK : WHITE;
        const Bitboard occupancy = squaresOfIndex(t, index, squares);
        if (__builtin_popcountll(occupancy) != t.men || isPawnOnEdgeRank(t, squares)) continue;
        if (canonicalIndex(t, index, squares) != index) continue;
        const int32_t enemy = opponentColor(side);
        if (isAttacked(t, squares, allAlive, occupancy, squares[t.kingSlot[enemy]], side)) continue;
        work->cells[index].value = UNRESOLVED;

        Bitboard own = 0;
        for (int32_t i = 0; i < t.men; i++) {
            if (t.color[i] == side) own |= squareBit[squares[i]];
        }
        const Bitboard enemyKingBit = squareBit[squares[t.kingSlot[enemy]]];
        int32_t legalMoves = 0, count = 0;
        int32_t exitWin = NO_EXIT_WIN, exitLoss = 0;

        // Tries one move of slot i to `to` (capturing slot `captured` or -1,
        // promoting to PROMOTION_TYPES[promotion] or none for -1).
        auto tryMove = [&](int32_t i, int32_t to, int32_t captured, int32_t promotion, bool doublePush) {
            std::memcpy(moved, squares, sizeof(moved));
            moved[i] = to;
            const uint32_t alive = captured >= 0 ? allAlive & ~(1u << captured) : allAlive;
            const Bitboard after = (occupancy & ~squareBit[squares[i]]) | squareBit[to];
            if (isAttacked(t, moved, alive, after, moved[t.kingSlot[side]], enemy)) return;
            legalMoves++;
            if (captured < 0 && promotion < 0) {
                count++;
                uint8_t epCode;
                if (doublePush && enPassantCapture(t, moved, enemy, i, &epCode)) {
                    records->push_back({index, indexOf(t, enemy, moved), epCode, 0, UNRESOLVED});
                }
                return;
            }
            const Transition& transition = captured < 0    ? t.promote[i][promotion]
                                           : promotion < 0 ? t.capture[captured]
                                                           : t.capturePromote[captured][i][promotion];
            const uint8_t code = lookupChild(transition, moved, enemy);
            if (code == SOLVED_ILLEGAL) failInternal(t, "a legal move reached an illegal entry");
            if (code == SOLVED_DRAW) {
                count++;
                return;
            }
            const int32_t plies = solvedPlies(code) + 1;
            if (plies > SOLVED_MAX_PLIES) failInternal(t, "distance beyond the code range");
            if (plies & 1) {
                count++;
                exitWin = std::min(exitWin, plies);
            } else {
                exitLoss = std::max(exitLoss, plies);
            }
        };

        for (int32_t i = 0; i < t.men; i++) {
            if (t.color[i] != side) continue;
            const int32_t from = squares[i];
            if (t.type[i] != PAWN) {
                Bitboard targets = attacksOf(t.type[i], side, from, occupancy) & ~own & ~enemyKingBit;
                int32_t to;
                while ((to = popHighestSquare(&targets)) >= 0) {
                    const int32_t captured = (occupancy & squareBit[to]) ? slotOnSquare(t, squares, allAlive, to) : -1;
                    tryMove(i, to, captured, -1, false);
                }
                continue;
            }
            const int32_t forward = side == WHITE ? RANK_UP : -RANK_UP;
            const int32_t lastRank = side == WHITE ? 7 : 0;
            auto tryPawnMove = [&](int32_t to, int32_t captured) {
                if (rankOf(to) == lastRank) {
                    for (int32_t k = 0; k < PROMOTION_COUNT; k++) tryMove(i, to, captured, k, false);
                } else {
                    tryMove(i, to, captured, -1, false);
                }
            };
            const int32_t ahead = from + forward;
            if (!(occupancy & squareBit[ahead])) {
                tryPawnMove(ahead, -1);
                const int32_t startRank = side == WHITE ? WHITE_PAWN_START_RANK : BLACK_PAWN_START_RANK;
                if (rankOf(from) == startRank && !(occupancy & squareBit[ahead + forward])) {
                    tryMove(i, ahead + forward, -1, -1, true);
                }
            }
            Bitboard captures = emptyBoardAttacks[PAWN | side][from] & occupancy & ~own & ~enemyKingBit;
            int32_t to;
            while ((to = popHighestSquare(&captures)) >= 0) tryPawnMove(to, slotOnSquare(t, squares, allAlive, to));
        }

        if (legalMoves == 0) {
            if (isAttacked(t, squares, allAlive, occupancy, squares[t.kingSlot[side]], enemy)) {
                work->cells[index].value = SOLVED_DECIDED;  // mated now
            } else {
                work->cells[index].count = STALEMATE;
            }
            continue;
        }
        work->cells[index].count = (uint8_t)count;
        work->exitWin[index] = (uint8_t)exitWin;
        work->exitLoss[index] = (uint8_t)exitLoss;
    }
}

// Second pass: every other entry takes the results of its class's first.
void copySymmetricRange(Table* table, WorkArrays* work, uint32_t begin, uint32_t end) {
    const Table& t = *table;
    int32_t squares[SOLVER_MAX_MEN];
    for (uint32_t index = begin; index < end; index++) {
        const Bitboard occupancy = squaresOfIndex(t, index, squares);
        if (__builtin_popcountll(occupancy) != t.men) continue;
        const uint32_t canonical = canonicalIndex(t, index, squares);
        if (canonical == index) continue;
        work->cells[index] = work->cells[canonical];
        work->exitWin[index] = work->exitWin[canonical];
        work->exitLoss[index] = work->exitLoss[canonical];
    }
}

// Entries scheduled by one thread during one level: most for the next
// level, the rest (losses that wait for a longer exit) for later ones.
struct LevelOutput {
    std::vector<uint32_t> next;
    std::vector<std::pair<int32_t, uint32_t>> later;
};

// During a level the threads share the entries: every access that another
// thread may make at the same time goes through an atomic reference.
template <typename T>
inline std::atomic_ref<T> shared(T& value) {
    return std::atomic_ref<T>(value);
}

// A move from `predecessor` reaches an entry decided at `level`: a lost one
// makes the predecessor a win; a won one takes a move off its count.
inline void reachPredecessor(WorkArrays* work, LevelOutput* out, uint32_t predecessor,
                             int32_t level) {
    if (shared(work->cells[predecessor].value).load(std::memory_order_relaxed) != UNRESOLVED) return;
    if ((level & 1) == 0) {
        uint8_t expected = UNRESOLVED;
        if (shared(work->cells[predecessor].value)
                .compare_exchange_strong(expected, (uint8_t)(SOLVED_DECIDED + level + 1), std::memory_order_relaxed)) {
            out->next.push_back(predecessor);
        }
        return;
    }
    // Each move of the predecessor is counted once and taken off once, so the
    // thread that takes the last one alone settles the loss.
    if (shared(work->cells[predecessor].count).fetch_sub(1, std::memory_order_relaxed) != 1) return;
    const int32_t lossLevel = std::max(level + 1, (int32_t)work->exitLoss[predecessor]);
    work->exitLoss[predecessor] = (uint8_t)lossLevel;
    if (lossLevel == level + 1) {
        shared(work->cells[predecessor].value).store((uint8_t)(SOLVED_DECIDED + level + 1), std::memory_order_relaxed);
        out->next.push_back(predecessor);
    } else {
        out->later.push_back({lossLevel, predecessor});
    }
}

// Un-moves of the side that just moved into `index` (decided at `level`).
void walkBack(Table* table, WorkArrays* work, LevelOutput* out, uint32_t index, int32_t level) {
    const Table& t = *table;
    const int32_t side = index >= t.sideSize ? BLACK : WHITE;
    const int32_t mover = opponentColor(side);
    int32_t squares[SOLVER_MAX_MEN];
    const Bitboard occupancy = squaresOfIndex(t, index, squares);
    const uint32_t base = index - (uint32_t)side * (uint32_t)t.sideSize + (uint32_t)mover * (uint32_t)t.sideSize;
    // The predecessors are gathered first and their cells fetched ahead:
    // they lie far apart, and waiting for each in turn dominates the run.
    uint32_t predecessors[MAX_UNMOVES];
    int32_t predecessorCount = 0;
    auto reach = [&](int32_t i, int32_t from) {
        const uint32_t predecessor =
            base + (uint32_t)(((int64_t)from - squares[i]) * ((int64_t)1 << (SQUARE_BITS * i)));
        __builtin_prefetch(&work->cells[predecessor], 1);
        predecessors[predecessorCount++] = predecessor;
    };

    for (int32_t i = 0; i < t.men; i++) {
        if (t.color[i] != mover) continue;
        const int32_t to = squares[i];
        if (t.type[i] != PAWN) {
            Bitboard sources = attacksOf(t.type[i], mover, to, occupancy) & ~occupancy;
            int32_t from;
            while ((from = popHighestSquare(&sources)) >= 0) reach(i, from);
            continue;
        }
        const int32_t backward = mover == WHITE ? -RANK_UP : RANK_UP;
        const int32_t from = to + backward;
        if (occupancy & squareBit[from]) continue;
        const int32_t startRank = mover == WHITE ? WHITE_PAWN_START_RANK : BLACK_PAWN_START_RANK;
        const int32_t doubleRank = mover == WHITE ? WHITE_PAWN_DOUBLE_RANK : BLACK_PAWN_DOUBLE_RANK;
        if (mover == WHITE ? rankOf(from) >= startRank : rankOf(from) <= startRank) reach(i, from);
        if (rankOf(to) == doubleRank && !(occupancy & squareBit[from + backward])) {
            // A double push that allows en passant reaches another position
            // than this entry; its record settles the parent.
            if (!enPassantCapture(t, squares, side, i, nullptr)) reach(i, from + backward);
        }
    }
    for (int32_t k = 0; k < predecessorCount; k++) reachPredecessor(work, out, predecessors[k], level);
}

// The value of a position with an en-passant right, from the entry without
// it and the capture's result, as far as it is known at `level`.
bool settleEnPassant(const WorkArrays* work, EnPassantRecord* record, int32_t level) {
    const uint8_t childCode = work->cells[record->child].value;
    const bool known = childCode >= SOLVED_DECIDED && solvedPlies(childCode) <= level;
    const bool childWins = known && (solvedPlies(childCode) & 1);
    const bool childLoses = known && !(solvedPlies(childCode) & 1);
    bool settled = false;
    if (record->exitCode == SOLVED_DRAW) {
        settled = childWins;
    } else {
        const int32_t plies = solvedPlies(record->exitCode) + 1;
        if (plies & 1) {
            settled = childWins || level == plies;
        } else {
            settled = childWins || (childLoses && level >= plies);
        }
    }
    if (settled) record->code = (uint8_t)(SOLVED_DECIDED + level);
    return settled;
}

// Splits [0, total) into one range per thread; small jobs run on one.
template <typename Work>
void runOnThreads(uint64_t total, Work work) {
    const uint64_t threads = total < PARALLEL_MINIMUM ? 1 : (uint64_t)SOLVER_THREADS;
    if (threads == 1) {
        work(0, 0, (uint32_t)total);
        return;
    }
    std::vector<std::thread> pool;
    for (uint64_t k = 0; k < threads; k++) {
        const uint32_t begin = (uint32_t)(total * k / threads);
        const uint32_t end = (uint32_t)(total * (k + 1) / threads);
        pool.emplace_back([=]() { work(k, begin, end); });
    }
    for (std::thread& thread : pool) thread.join();
}

void solveTable(Table* table) {
    buildTransitions(table);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t total = 2 * table->sideSize;
    WorkArrays work;
    work.cells.assign(total, Cell{SOLVED_ILLEGAL, 0});
    work.exitWin.assign(total, NO_EXIT_WIN);
    work.exitLoss.assign(total, 0);

    std::vector<std::vector<EnPassantRecord>> recordParts(SOLVER_THREADS);
    runOnThreads(total, [&](uint64_t part, uint32_t begin, uint32_t end) {
        initialiseRange(table, &work, begin, end, &recordParts[part]);
    });
    if (table->symmetries > 1) {
        runOnThreads(total, [&](uint64_t, uint32_t begin, uint32_t end) {
            copySymmetricRange(table, &work, begin, end);
        });
    }
    std::vector<EnPassantRecord> records;
    for (auto& part : recordParts) records.insert(records.end(), part.begin(), part.end());

    std::vector<std::vector<uint32_t>> buckets(SOLVED_MAX_PLIES + 2);
    for (uint32_t index = 0; index < total; index++) {
        if (work.cells[index].value == SOLVED_DECIDED) {
            buckets[0].push_back(index);
            continue;
        }
        if (work.cells[index].value != UNRESOLVED || work.cells[index].count == STALEMATE) continue;
        if (work.exitWin[index] != NO_EXIT_WIN) buckets[work.exitWin[index]].push_back(index);
        if (work.cells[index].count == 0) buckets[work.exitLoss[index]].push_back(index);
    }

    std::vector<LevelOutput> outputs(SOLVER_THREADS);
    auto collect = [&](int32_t level) {
        for (LevelOutput& out : outputs) {
            std::vector<uint32_t>& next = buckets[level + 1];
            next.insert(next.end(), out.next.begin(), out.next.end());
            for (const auto& entry : out.later) buckets[entry.first].push_back(entry.second);
            out.next.clear();
            out.later.clear();
        }
    };
    for (int32_t level = 0; level < SOLVED_MAX_PLIES; level++) {
        std::vector<uint32_t>& bucket = buckets[level];
        // Entries whose exits decide them at this level.
        runOnThreads(bucket.size(), [&](uint64_t, uint32_t begin, uint32_t end) {
            for (uint32_t k = begin; k < end; k++) {
                const uint32_t index = bucket[k];
                if (work.cells[index].value != UNRESOLVED) continue;
                if (work.exitWin[index] == level || (work.cells[index].count == 0 && work.exitLoss[index] == level)) {
                    shared(work.cells[index].value).store((uint8_t)(SOLVED_DECIDED + level), std::memory_order_relaxed);
                }
            }
        });
        // Walk back from every entry decided at this level, once each (an
        // entry may stand in a bucket twice).
        runOnThreads(bucket.size(), [&](uint64_t part, uint32_t begin, uint32_t end) {
            for (uint32_t k = begin; k < end; k++) {
                const uint32_t index = bucket[k];
                if (shared(work.cells[index].value).load(std::memory_order_relaxed) != SOLVED_DECIDED + level) continue;
                if (shared(work.exitWin[index]).exchange(WALKED, std::memory_order_relaxed) == WALKED) continue;
                walkBack(table, &work, &outputs[part], index, level);
            }
        });
        std::vector<uint32_t>().swap(bucket);
        collect(level);
        for (EnPassantRecord& record : records) {
            if (record.done || !settleEnPassant(&work, &record, level)) continue;
            record.done = 1;
            reachPredecessor(&work, &outputs[0], record.parent, level);
        }
        collect(level);
    }
    if (!buckets[SOLVED_MAX_PLIES].empty()) failInternal(*table, "distance beyond the code range");
    table->values.resize(total);
    for (uint64_t index = 0; index < total; index++) table->values[index] = work.cells[index].value;
    for (const EnPassantRecord& record : records) table->enPassantCodes[record.child] = record.code;
    table->solveMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

const Table* obtainTable(const std::string& name) {
    auto found = tableCache.find(name);
    if (found != tableCache.end()) return found->second.get();
    auto table = std::make_unique<Table>();
    if (!parseName(name.c_str(), table.get())) return nullptr;
    solveTable(table.get());
    const Table* result = table.get();
    tableCache[name] = std::move(table);
    return result;
}

}  // namespace

int solveMaterial(const char* name, SolvedMaterial* out) {
    Table probe;
    if (name == nullptr || !parseName(name, &probe)) return -1;
    initDistanceTables();
    initBitboardModule();
    const Table* table = obtainTable(name);
    if (table == nullptr) return -1;
    std::memset(out, 0, sizeof(*out));
    std::snprintf(out->name, sizeof(out->name), "%s", table->name.c_str());
    out->menCount = table->men;
    for (int32_t i = 0; i < table->men; i++) {
        out->color[i] = table->color[i];
        out->pieceType[i] = table->type[i];
    }
    out->sideSize = table->sideSize;
    out->values = table->values.data();
    out->table = table;
    return 0;
}

void freeSolvedTables() { tableCache.clear(); }

int64_t solvedMaterialTimeMs(const char* name) {
    auto found = tableCache.find(name);
    return found == tableCache.end() ? -1 : found->second->solveMs;
}

uint8_t solvedEnPassantCode(const SolvedMaterial* material, int32_t side, const int32_t* squares, int32_t epSquare) {
    const Table& t = *static_cast<const Table*>(material->table);
    const uint32_t index = (uint32_t)solvedIndex(material, side, squares);
    const int32_t pusherSquare = side == BLACK ? epSquare + RANK_UP : epSquare - RANK_UP;
    for (int32_t i = 0; i < t.men; i++) {
        if (t.type[i] != PAWN || t.color[i] == side || squares[i] != pusherSquare) continue;
        auto found = t.enPassantCodes.find(index);
        if (found != t.enPassantCodes.end()) return found->second;
    }
    return material->values[index];
}

void forEachSolvedPosition(const SolvedMaterial* table, SolvedVisitor visit, void* context) {
    int32_t squares[SOLVER_MAX_MEN];
    int32_t side;
    for (uint64_t index = 0; index < 2 * table->sideSize; index++) {
        const uint8_t code = table->values[index];
        if (code == SOLVED_ILLEGAL) continue;
        solvedSquaresOfIndex(table, index, &side, squares);
        visit(context, side, squares, code);
    }
}

int32_t solvedLongestWin(const SolvedMaterial* table, int32_t side, int32_t* squares) {
    int32_t best = -1;
    uint64_t bestIndex = 0;
    const uint64_t begin = (uint64_t)side * table->sideSize;
    for (uint64_t index = begin; index < begin + table->sideSize; index++) {
        const uint8_t code = table->values[index];
        if (solvedResult(code) > 0 && solvedPlies(code) > best) {
            best = solvedPlies(code);
            bestIndex = index;
        }
    }
    if (best >= 0) {
        int32_t s;
        solvedSquaresOfIndex(table, bestIndex, &s, squares);
    }
    return best;
}

void countSolved(const SolvedMaterial* table, int32_t side, SolvedCounts* counts) {
    std::memset(counts, 0, sizeof(*counts));
    const uint64_t begin = (uint64_t)side * table->sideSize;
    for (uint64_t index = begin; index < begin + table->sideSize; index++) {
        const uint8_t code = table->values[index];
        if (code == SOLVED_ILLEGAL) continue;
        counts->legal++;
        const int32_t result = solvedResult(code);
        if (result > 0) {
            counts->wins++;
        } else if (result < 0) {
            counts->losses++;
        } else {
            counts->draws++;
        }
    }
}

void solvedFen(const SolvedMaterial* table, int32_t side, const int32_t* squares, char* buffer, size_t size) {
    char board[64];
    std::memset(board, 0, sizeof(board));
    for (int32_t i = 0; i < table->menCount; i++) {
        const char letter = letterOfType(table->pieceType[i]);
        board[squares[i]] = table->color[i] == WHITE ? (char)(letter - 'a' + 'A') : letter;
    }
    boardFen(board, side, buffer, size);
}

void boardFen(const char* board, int32_t side, char* buffer, size_t size) {
    std::string text;
    for (int32_t rank = 7; rank >= 0; rank--) {
        int32_t empty = 0;
        for (int32_t file = 0; file < 8; file++) {
            const char c = board[makeSquare(file, rank)];
            if (c == 0) {
                empty++;
                continue;
            }
            if (empty > 0) text += (char)('0' + empty);
            empty = 0;
            text += c;
        }
        if (empty > 0) text += (char)('0' + empty);
        if (rank > 0) text += '/';
    }
    text += side == WHITE ? " w - - 0 1" : " b - - 0 1";
    std::snprintf(buffer, size, "%s", text.c_str());
}

// A search record outside the thread slots with its own tables, for the
// tests of the evaluation and the searches; and FEN helpers.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/make_move.h"
#include "evaluation/evaluation.h"
#include "search/hashtable.h"
#include "search/history.h"
#include "search/root_search.h"
#include "search/search.h"
#include "search/variation.h"
#include "test_support.h"

namespace searchtest {

constexpr int32_t TEST_HASHTABLE_EXPONENT = 16;

// The pawn and king safety tables are arrays inside the object, so it is created on the heap
// rather than on a test's stack. The main table's entries are set up separately by
// allocateHashtable.
struct SearchTables {
    Hashtable hashtable;
    PawnHashInfo pawnTable[PAWN_HASHTABLE_SIZE];
    KingSafetyHashInfo kingSafetyTable[KING_SAFETY_HASHTABLE_SIZE];
    HistoryTables history;
};

// Built on the first call and kept until the program ends. Every record prepared by
// setupSearchRecord points at this one set, so preparing a second record clears the tables the
// first one is using.
inline SearchTables* searchTables() {
    static SearchTables* tables = [] {
        SearchTables* created = new SearchTables();
        initHashtable(&created->hashtable);
        allocateHashtable(&created->hashtable, TEST_HASHTABLE_EXPONENT);
        return created;
    }();
    return tables;
}

// The same record comes back on each call, with whatever the previous test left in it; call
// setupSearchRecord before relying on its state.
inline Variation* testVariation() {
    static Variation* variation = new Variation();
    return variation;
}

// Sets the record up at fen as a node of the given ply (0 = the root) of an
// iteration after the first, with cleared tables, no handler, no limits.
inline void setupSearchRecord(Variation* v, const char* fen, int32_t ply = 0) {
    ensureEngineReady();
    // A failed ASSERT returns from this helper only. The calling test runs on, with a record whose
    // tables and limits were not set here.
    ASSERT_EQ(setupFromFen(v, fen), 0) << fen;
    SearchTables* tables = searchTables();
    v->hashtable = &tables->hashtable;
    // The tables are emptied on every call, so an entry a test wants the search to find must be
    // stored after the setup.
    resetHashtable(v->hashtable);
    v->pawnHashtable = tables->pawnTable;
    resetPawnHashtable(v->pawnHashtable);
    v->kingSafetyHashtable = tables->kingSafetyTable;
    resetKingSafetyHashtable(v->kingSafetyHashtable);
    v->historyValue = tables->history.value;
    v->historyTotalCount = tables->history.totalCount;
    v->historyHitCount = tables->history.hitCount;
    // Both resets receive only the record, so the three history pointers above have to be in place
    // first.
    resetHistoryValues(v);
    resetHistoryCounts(v);
    v->handleSearchEvent = nullptr;
    v->searchStatus = SEARCH_STATUS_RUNNING;
    v->terminateRequest = 0;
    v->ponderMode = 0;
    v->timeTarget = 0;
    v->timeLimit = 0;
    v->startTime = 0;
    v->clockStart = 0;
    v->iteration = 2;
    v->bestMove = NO_MOVE;
    v->selDepth = 0;
    v->lastScore = 0;
    v->threadNumber = 0;
    v->pv.length = 0;
    // Keys of the search plies above the node: none (the position is the first on its path).
    for (int32_t i = KEY_HISTORY_OFFSET; i < KEY_HISTORY_SIZE; i++) v->keyHistory[i] = 0;
    v->ply = ply;
    // The check state of a node is kept in the record of the ply before it: a setup at ply 3 fills
    // plyRecord[2]. The root has no such predecessor, and index -1 must not be touched.
    if (ply > 0) v->plyRecord[ply - 1].inCheck = activeColorNotInCheck(&v->currentPosition) ? 0 : 1;
    // The limits are global, not part of the record. A test that wants a depth or node limit sets
    // it after this call.
    searchLimits = SearchLimits{0, 0};
}

inline int32_t staticValue(Variation* v) {
    return evaluatePosition(&v->currentPosition, v->pawnHashtable, v->kingSafetyHashtable);
}

// The same position with colours exchanged and the board mirrored rank for rank.
inline std::string mirrorFen(const std::string& fen) {
    std::string fields[6];
    int32_t count = 0;
    for (char c : fen) {
        if (c == ' ') {
            // Moving on only from a filled field makes repeated spaces count as one. The index
            // stops at 5, the last field.
            if (!fields[count].empty() && count < 5) count++;
            continue;
        }
        fields[count] += c;
    }
    std::string ranks[8];
    int32_t rank = 0;
    for (char c : fields[0]) {
        if (c == '/') {
            rank++;
        } else {
            // Digits have no case and pass through unchanged, so runs of empty squares survive the
            // colour swap.
            ranks[rank] += (char)(std::isupper((unsigned char)c) ? std::tolower((unsigned char)c)
                                                                 : std::toupper((unsigned char)c));
        }
    }
    std::string board;
    // FEN lists the eighth rank first, so writing the ranks from last to first flips the board.
    // Files keep their order.
    for (int32_t r = 7; r >= 0; r--) {
        board += ranks[r];
        if (r > 0) board += '/';
    }
    std::string side = fields[1] == "w" ? "b" : "w";
    std::string castling;
    if (fields[2] == "-" || fields[2].empty()) {
        castling = "-";
    } else {
        for (char c : std::string("KQkq")) {
            const char mirrored = (char)(std::isupper((unsigned char)c) ? std::tolower((unsigned char)c)
                                                                        : std::toupper((unsigned char)c));
            // A right is kept when the other colour had it: "Kq" becomes "Qk", already in the
            // usual KQkq order.
            if (fields[2].find(mirrored) != std::string::npos) castling += c;
        }
    }
    std::string enPassant = fields[3].empty() ? std::string("-") : fields[3];
    // Reflects the rank digit: for d6, '1' + ('8' - '6') gives '3', so d3. A lone "-" is left as
    // it is.
    if (enPassant.size() == 2) enPassant[1] = (char)('1' + ('8' - enPassant[1]));
    const std::string parts[] = {board, side, castling, enPassant, fields[4].empty() ? std::string("0") : fields[4],
                                 fields[5].empty() ? std::string("1") : fields[5]};
    std::string result;
    for (const std::string& part : parts) {
        if (!result.empty()) result.push_back(' ');
        result.append(part);
    }
    return result;
}

// Positions for property tests: short random games (a fixed generator, so
// the same list every run) from openings, middlegames and endgames.
inline std::vector<std::string> samplePositions(int32_t gamesPerSeed, int32_t pliesPerGame) {
    static const char* const seeds[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
        "2r1nrk1/p2q1ppp/bp1p4/n1pPp3/P1P1P3/2PBB1N1/4QPPP/R4RK1 w - - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "8/k7/3p4/p2P1p2/P2P1P2/8/8/K7 w - - 0 1",
        "4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - - 0 1",
        "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 1 5",
    };
    ensureEngineReady();
    static Variation* walker = new Variation();
    // The zeroed history keeps earlier searches from influencing the move order. That matters
    // because moves are picked by their index in the list.
    static uint16_t* noHistory = new uint16_t[HISTORY_TABLE_SIZE]();
    std::vector<std::string> positions;
    // The generator restarts on each call but runs on across games and seeds, so games from one
    // seed can differ. Changing either parameter also changes the games of later seeds.
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    char buffer[FEN_BUFFER_SIZE];
    for (const char* seed : seeds) {
        for (int32_t game = 0; game < gamesPerSeed; game++) {
            setupFromFen(walker, seed);
            walker->historyValue = noHistory;
            positions.push_back(writeFen(&walker->currentPosition, buffer));
            for (int32_t ply = 0; ply < pliesPerGame; ply++) {
                MoveList moves;
                walker->ply = 0;
                getLegalMoves(walker, &moves);
                // Mate or stalemate ends the game early. With 2 games of 10 plies the eight seeds
                // give at most 8 * 2 * 11 = 176 positions, duplicates included.
                if (moves.moveCount == 0) break;
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                // The upper bits are used because the low bits of such a generator, taken modulo
                // 2^64, repeat after short periods.
                const Move move = moves.moves[(state >> 33) % (uint64_t)moves.moveCount];
                setupFromPosition(walker, &walker->currentPosition);
                makeMove(walker, move);
                Position next = walker->currentPosition;
                setupFromPosition(walker, &next);
                positions.push_back(writeFen(&walker->currentPosition, buffer));
            }
        }
    }
    return positions;
}

}  // namespace searchtest

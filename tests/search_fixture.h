// A search record outside the thread slots with its own tables, for the
// tests of the evaluation and the searches; and FEN helpers.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "board/attacks.h"
#include "board/fen.h"
#include "evaluation/evaluation.h"
#include "search/hashtable.h"
#include "search/history.h"
#include "search/root_search.h"
#include "search/search.h"
#include "search/variation.h"
#include "test_support.h"

namespace searchtest {

constexpr int32_t TEST_HASHTABLE_EXPONENT = 16;

struct SearchTables {
    Hashtable hashtable;
    PawnHashInfo pawnTable[PAWN_HASHTABLE_SIZE];
    KingSafetyHashInfo kingSafetyTable[KING_SAFETY_HASHTABLE_SIZE];
    HistoryTables history;
};

inline SearchTables* searchTables() {
    static SearchTables* tables = [] {
        SearchTables* created = new SearchTables();
        initHashtable(&created->hashtable);
        allocateHashtable(&created->hashtable, TEST_HASHTABLE_EXPONENT);
        return created;
    }();
    return tables;
}

inline Variation* testVariation() {
    static Variation* variation = new Variation();
    return variation;
}

// Sets the record up at fen as a node of the given ply (0 = the root) of an
// iteration after the first, with cleared tables, no handler, no limits.
inline void setupSearchRecord(Variation* v, const char* fen, int32_t ply = 0) {
    ensureEngineReady();
    ASSERT_EQ(setupFromFen(v, fen), 0) << fen;
    SearchTables* tables = searchTables();
    v->hashtable = &tables->hashtable;
    resetHashtable(v->hashtable);
    v->pawnHashtable = tables->pawnTable;
    resetPawnHashtable(v->pawnHashtable);
    v->kingSafetyHashtable = tables->kingSafetyTable;
    resetKingSafetyHashtable(v->kingSafetyHashtable);
    v->historyValue = tables->history.value;
    v->historyTotalCount = tables->history.totalCount;
    v->historyHitCount = tables->history.hitCount;
    resetHistoryValues(v);
    resetHistoryCounts(v);
    v->handleSearchEvent = nullptr;
    v->searchStatus = SEARCH_STATUS_RUNNING;
    v->terminateRequest = 0;
    v->ponderMode = 0;
    v->timeTarget = 0;
    v->timeLimit = 0;
    v->startTime = 0;
    v->iteration = 2;
    v->bestMove = NO_MOVE;
    v->selDepth = 0;
    v->lastScore = 0;
    v->threadNumber = 0;
    v->pv.length = 0;
    v->ply = ply;
    if (ply > 0) v->plyRecord[ply - 1].inCheck = activeColorNotInCheck(&v->currentPosition) ? 0 : 1;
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
            ranks[rank] += (char)(std::isupper((unsigned char)c) ? std::tolower((unsigned char)c)
                                                                 : std::toupper((unsigned char)c));
        }
    }
    std::string board;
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
            if (fields[2].find(mirrored) != std::string::npos) castling += c;
        }
    }
    std::string enPassant = fields[3];
    if (enPassant.size() == 2) enPassant[1] = (char)('1' + ('8' - enPassant[1]));
    if (enPassant.empty()) enPassant = "-";
    std::string result = board + " " + side + " " + castling + " " + enPassant;
    result += " " + (fields[4].empty() ? std::string("0") : fields[4]);
    result += " " + (fields[5].empty() ? std::string("1") : fields[5]);
    return result;
}

// Coordinate text as the protocol writes it: e2e4, e7e8q.
inline std::string moveText(Move move) {
    std::string text;
    const int32_t squares[2] = {moveFrom(move), moveTo(move)};
    for (int32_t square : squares) {
        text += (char)('a' + fileOf(square));
        text += (char)('1' + rankOf(square));
    }
    switch (movePromotion(move)) {
        case QUEEN: text += 'q'; break;
        case ROOK: text += 'r'; break;
        case BISHOP: text += 'b'; break;
        case KNIGHT: text += 'n'; break;
        default: break;
    }
    return text;
}

}  // namespace searchtest

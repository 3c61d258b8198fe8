/*
 * Turns search state into the text lines a UCI front end reads. Search events enter through
 * onSearchEvent, which locks the protocol, stamps the time and picks the senders. These build
 * their text with the format functions and pass it to sendLine, the one place that writes to
 * standard output. The senders share infoText, ponderScratch and protocolState, so they rely on
 * their caller holding the protocol mutex. A finished search ends in sendBestMove, unless it is
 * pondering or infinite, when the move is held back.
 */
#include "protocol/uci_replies.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/attacks.h"
#include "board/make_move.h"
#include "protocol/uci.h"
#include "search/coordination.h"
#include "search/hashtable.h"
#include "search/variation.h"
#include "util/io.h"
#include "util/tools.h"

namespace {

constexpr int32_t MATE_DISTANCE_BASE = 30001;
constexpr int32_t MATED_DISTANCE_BASE = 30000;
constexpr double MS_PER_SECOND = 1000.0;
// Floor for the divisor of the nodes per second: 500 nodes at 0 ms are reported as 500000 per
// second, not as a division by zero.
constexpr double MIN_ELAPSED_SECONDS = 0.001;
constexpr double PERMILL = 1000.0;
constexpr const char* NULL_MOVE_TEXT = "0000";

// Only touched under the protocol mutex.
char infoText[INFO_TEXT_SIZE];
Variation ponderScratch;

int64_t elapsedMs(const Variation* variation) { return variation->timestamp - variation->startTime; }

// Quiet for the first 500 ms, so that short searches do not flood the front end with root moves.
void sendCurrentMoveLine(Variation* variation) {
    if (elapsedMs(variation) < CURRENT_MOVE_DELAY_MS) return;
    char move[UCI_MOVE_TEXT_SIZE];
    sendLine("info depth %d seldepth %d currmove %s currmovenumber %d", variation->iteration,
             variation->selDepth, formatUciMove(variation->currentMove, move), variation->currentMoveNumber);
}

void sendStatisticsLine(Variation* variation) {
    const double elapsed = (double)elapsedMs(variation);
    const uint64_t nodes = getTotalNodeCount();
    double seconds = elapsed / MS_PER_SECOND;
    if (seconds < MIN_ELAPSED_SECONDS) seconds = MIN_ELAPSED_SECONDS;
    const Hashtable* table = variation->hashtable;
    double hashfull = 0.0;
    // Without a table, or with one of size 0, the fill stays 0 and the division is skipped.
    // Otherwise it is in permill: 250 entries used of 1000 give 250.
    if (table != nullptr && table->tableSize != 0) {
        hashfull = (double)table->entriesUsed.load(std::memory_order_relaxed) * PERMILL / (double)table->tableSize;
        // Threads that take the same entry each count it, so the count can pass
        // the table's size; the protocol's figure ends at 1000.
        if (hashfull > PERMILL) hashfull = PERMILL;
    }
    sendLine("info time %0.f nodes %lld nps %.0f hashfull %.0f tbhits %lu", elapsed, (long long)nodes,
             (double)nodes / seconds, hashfull, (unsigned long)variation->tbHits);
}

}  // namespace

void sendLine(const char* format, ...) {
    char buffer[SEND_LINE_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    // A longer text is cut to 4095 characters. The newline is written separately, so even a cut
    // line ends properly.
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    std::fputs(buffer, stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is normally block-buffered; without the flush the front end could wait for
    // a reply still held here.
    std::fflush(stdout);
}

// Returns the caller's buffer, so the call can stand directly among the arguments of sendLine.
char* formatUciMove(Move move, char* buffer) {
    const int32_t from = moveFrom(move);
    const int32_t to = moveTo(move);
    int32_t length = 0;
    buffer[length++] = (char)('a' + fileOf(from));
    buffer[length++] = (char)('1' + rankOf(from));
    buffer[length++] = (char)('a' + fileOf(to));
    buffer[length++] = (char)('1' + rankOf(to));
    const int32_t promotion = movePromotion(move);
    // The protocol spells promotion pieces in lower case.
    if (promotion != 0 && pieceLetter[promotion] != '\0') {
        // The cast matters because tolower is undefined for negative char values other than EOF.
        buffer[length++] = (char)std::tolower((unsigned char)pieceLetter[promotion]);
    }
    buffer[length] = '\0';
    return buffer;
}

char* formatUciScore(int32_t value, char* buffer) {
    if (value >= -MATE_SCORE_TEXT_LIMIT && value <= MATE_SCORE_TEXT_LIMIT) {
        std::snprintf(buffer, SCORE_TEXT_SIZE, "cp %d", value);
    } else if (value > 0) {
        // Plies become full moves, rounded up for the side that mates: 29999 gives (30001 - 29999)
        // / 2 = 1, and 29997 gives 2.
        std::snprintf(buffer, SCORE_TEXT_SIZE, "mate %d", (MATE_DISTANCE_BASE - value) / 2);
    } else if (value + MATED_DISTANCE_BASE >= 2) {
        // The side being mated counts from 30000: -29998 gives 2 / 2, so "mate -1", and -29996
        // gives "mate -2".
        std::snprintf(buffer, SCORE_TEXT_SIZE, "mate -%d", (value + MATED_DISTANCE_BASE) / 2);
    } else {
        // Mated on the board: no move left, not "mate -0".
        std::snprintf(buffer, SCORE_TEXT_SIZE, "mate 0");
    }
    return buffer;
}

char* formatPvText(const Variation* variation, char* buffer, int32_t size) {
    int32_t length = 0;
    buffer[0] = '\0';
    int32_t count = variation->pv.length;
    if (count > PV_PRINT_MOVES) count = PV_PRINT_MOVES;
    if (count > PV_CAPACITY) count = PV_CAPACITY;
    for (int32_t i = 0; i < count; i++) {
        const Move move = (Move)variation->pv.moves[i];
        if (move == NO_MOVE) break;
        char text[UCI_MOVE_TEXT_SIZE];
        formatUciMove(move, text);
        const int32_t needed = (int32_t)std::strlen(text) + (i > 0 ? 1 : 0);
        // Stops at a whole move, never inside one; ">=" keeps a byte for the NUL. Eight
        // five-letter moves with seven blanks need 47 characters.
        if (length + needed >= size) break;
        if (i > 0) buffer[length++] = ' ';
        std::memcpy(buffer + length, text, std::strlen(text) + 1);
        length += (int32_t)std::strlen(text);
    }
    return buffer;
}

// With force set the line goes out at once; otherwise it is dropped during the first 250 ms. Each
// line sent raises pvPrintCount, which the statistics event checks.
void sendPvInfo(Variation* variation, int force) {
    if (!force && elapsedMs(variation) < PV_LINE_DELAY_MS) return;
    char pvText[PV_TEXT_SIZE];
    char score[SCORE_TEXT_SIZE];
    formatPvText(variation, pvText, PV_TEXT_SIZE);
    formatUciScore(variation->pv.value, score);
    // "pv" takes the rest of an info line, so it has to come last.
    const int written =
        std::snprintf(infoText, sizeof(infoText), "info depth %d seldepth %d time %.0f nodes %lld score %s tbhits %lu",
                      variation->iteration, variation->selDepth, (double)elapsedMs(variation),
                      (long long)getSearchNodeCount(variation), score, (unsigned long)variation->tbHits);
    // snprintf returns the length it wanted, not what it wrote. At 256 or more the remaining size
    // would wrap around to a huge value, so the moves are left out then.
    if (pvText[0] != '\0' && written > 0 && written < (int)sizeof(infoText)) {
        std::snprintf(infoText + written, sizeof(infoText) - (size_t)written, " pv %s", pvText);
    }
    sendLine("%s", infoText);
    variation->pvPrintCount = variation->pvPrintCount + 1;
}

void sendNoBestMove() {
    sendLine("bestmove %s", NULL_MOVE_TEXT);
    protocolState.bestMoveSent = 1;
}

void sendBestMove(Variation* variation) {
    sendPvInfo(variation, 1);
    const Move best = variation->bestMove;
    // The move word also carries a score, so only its low 16 bits are compared and tested.
    // Legality is judged at the root, where the move will be played.
    if (moveLow16(best) != NO_MOVE && moveIsLegal(&variation->startPosition, moveLow16(best))) {
        protocolState.rootVariation.lastScore = moveSignedValue(best);
        char bestText[UCI_MOVE_TEXT_SIZE];
        formatUciMove(best, bestText);
        const Move ponder = variation->pv.length > 1 ? (Move)variation->pv.moves[1] : NO_MOVE;
        // The reply from the pv is legal only after the best move, so that move is first made on a
        // scratch copy, leaving the search's own variation alone. A reply that fails the test is
        // left out and the best move goes alone.
        setupFromPosition(&ponderScratch, &variation->startPosition);
        makeMove(&ponderScratch, moveLow16(best));
        if (ponder != NO_MOVE && moveIsLegal(&ponderScratch.currentPosition, ponder)) {
            char ponderText[UCI_MOVE_TEXT_SIZE];
            sendLine("bestmove %s ponder %s", bestText, formatUciMove(ponder, ponderText));
        } else {
            sendLine("bestmove %s", bestText);
        }
        unmakeLastMove(&ponderScratch);
    } else {
        // A front end waits for a reply to every "go", also without a move to play.
        sendLine("bestmove %s", NULL_MOVE_TEXT);
    }
    protocolState.bestMoveSent = 1;
}

// Holds the lock for the whole report, so lines from the command loop cannot mix in. The mutex is
// not recursive: a caller must not hold it already.
int onSearchEvent(int32_t event, Variation* variation) {
    lockProtocol();
    // The search takes the clock only at its time checks, some nodes apart,
    // so its timestamp can be far behind (startTime + 1 before the first
    // check). Each report stamps the moment it is made; a move held back
    // after the finish keeps the search's own end as its time.
    variation->timestamp = wallClockMs();
    switch (event) {
        case EVENT_SEARCH_FINISHED:
            // A pondering or infinite search keeps its move until "ponderhit" or "stop".
            if (!protocolState.pondering && !protocolState.infinite) sendBestMove(variation);
            // Cleared also when the move is held back; bestMoveSent is then left as it was. The
            // pondering flag may only be cleared after the test above has read it, or a held move
            // would go out early.
            protocolState.searchRunning = 0;
            protocolState.pondering = 0;
            break;
        case EVENT_NEW_PV:
            sendPvInfo(variation, 1);
            break;
        case EVENT_CURRENT_MOVE:
            sendCurrentMoveLine(variation);
            break;
        case EVENT_STATISTICS:
            sendStatisticsLine(variation);
            sendCurrentMoveLine(variation);
            // Gives the front end a first line when no pv has been printed yet; later ones come
            // from the pv and refresh events.
            if (variation->pvPrintCount == 0) sendPvInfo(variation, 0);
            break;
        case EVENT_INFO_REFRESH:
            sendPvInfo(variation, 0);
            break;
        default:
            break;
    }
    unlockProtocol();
    return 0;
}

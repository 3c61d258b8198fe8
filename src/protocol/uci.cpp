#include "protocol/uci.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "board/fen.h"
#include "protocol/uci_entry.h"
#include "protocol/uci_replies.h"
#include "search/coordination.h"
#include "search/hashtable.h"
#include "tablebase/registration.h"
#include "util/option_values.h"
#include "util/tools.h"

ProtocolState protocolState;

namespace {

constexpr const char* ENGINE_NAME = "Tarvosk ";
constexpr const char* ENGINE_VERSION = "1.3.4 XW Linux";
constexpr const char* ENGINE_AUTHOR = "Velkmar";
constexpr int32_t MAX_HASH_MEGABYTES = 4096;
constexpr int32_t MIN_THREADS = 1;
constexpr int32_t MAX_THREADS = 4;
constexpr int32_t DEFAULT_THREADS = 1;
constexpr int32_t DEFAULT_HASH_MEGABYTES = 16;
constexpr int32_t DEFAULT_TABLEBASE_CACHE = 4;
constexpr int32_t MIN_TABLEBASE_CACHE = 1;
constexpr int32_t MAX_TABLEBASE_CACHE = 64;
constexpr int32_t MIN_THREAT_LIMIT = 1;
constexpr int32_t MAX_THREAT_LIMIT = 1100;
// How long "quit" lets a stopped search finish before the process ends anyway.
constexpr int64_t QUIT_GRACE_MS = 1000;
constexpr useconds_t QUIT_POLL_US = 1000;

enum OptionType : int32_t { OPTION_SPIN, OPTION_STRING, OPTION_CHECK };

enum OptionAction : int32_t {
    ACTION_HASH,
    ACTION_TABLEBASE_PATH,
    ACTION_TABLEBASE_CACHE,
    ACTION_IGNORED,
    ACTION_THREADS,
    ACTION_VALUE,
    ACTION_THREAT_LIMIT
};

struct UciOption {
    const char* name;
    OptionType type;
    OptionAction action;
    const char* textDefault;  // string and check options
    int32_t defaultValue;
    // Announced bounds; for ACTION_VALUE they follow from the default.
    int32_t minValue;
    int32_t maxValue;
    std::atomic<int32_t>* value;  // ACTION_VALUE and ACTION_THREAT_LIMIT
};

// The one declaration of the engine's options: the "uci" listing and
// "setoption" both walk this table, in this order.
const UciOption UCI_OPTIONS[] = {
    {"Hash", OPTION_SPIN, ACTION_HASH, nullptr, DEFAULT_HASH_MEGABYTES, MIN_HASH_MEGABYTES, MAX_HASH_MEGABYTES,
     nullptr},
    {"NalimovPath", OPTION_STRING, ACTION_TABLEBASE_PATH, "<empty>", 0, 0, 0, nullptr},
    {"NalimovCache", OPTION_SPIN, ACTION_TABLEBASE_CACHE, nullptr, DEFAULT_TABLEBASE_CACHE, MIN_TABLEBASE_CACHE,
     MAX_TABLEBASE_CACHE, nullptr},
    {"Ponder", OPTION_CHECK, ACTION_IGNORED, "true", 0, 0, 0, nullptr},
    {"Number Of Threads", OPTION_SPIN, ACTION_THREADS, nullptr, DEFAULT_THREADS, MIN_THREADS, MAX_THREADS,
     nullptr},
    {"Value Pawn Opening", OPTION_SPIN, ACTION_VALUE, nullptr, DEFAULT_VALUE_PAWN_OPENING, 0, 0, &valuePawnOpening},
    {"Value Pawn Endgame", OPTION_SPIN, ACTION_VALUE, nullptr, DEFAULT_VALUE_PAWN_ENDGAME, 0, 0, &valuePawnEndgame},
    {"Value Knight Opening", OPTION_SPIN, ACTION_VALUE, nullptr, DEFAULT_VALUE_KNIGHT_OPENING, 0, 0,
     &valueKnightOpening},
    {"Value Knight Endgame", OPTION_SPIN, ACTION_VALUE, nullptr, DEFAULT_VALUE_KNIGHT_ENDGAME, 0, 0,
     &valueKnightEndgame},
    {"Value Bishop Opening", OPTION_SPIN, ACTION_VALUE, nullptr, DEFAULT_VALUE_BISHOP_OPENING, 0, 0,
     &valueBishopOpening},
    {"Value Bishop Endgame", OPTION_SPIN, ACTION_VALUE, nullptr, DEFAULT_VALUE_BISHOP_ENDGAME, 0, 0,
     &valueBishopEndgame},
    {"Value Rook Opening", OPTION_SPIN, ACTION_VALUE, nullptr, DEFAULT_VALUE_ROOK_OPENING, 0, 0, &valueRookOpening},
    {"Value Rook Endgame", OPTION_SPIN, ACTION_VALUE, nullptr, DEFAULT_VALUE_ROOK_ENDGAME, 0, 0, &valueRookEndgame},
    {"Value Queen Opening", OPTION_SPIN, ACTION_VALUE, nullptr, DEFAULT_VALUE_QUEEN_OPENING, 0, 0,
     &valueQueenOpening},
    {"Value Queen Endgame", OPTION_SPIN, ACTION_VALUE, nullptr, DEFAULT_VALUE_QUEEN_ENDGAME, 0, 0,
     &valueQueenEndgame},
    {"Value Bishop pair Opening", OPTION_SPIN, ACTION_VALUE, nullptr, DEFAULT_VALUE_BISHOP_PAIR_OPENING, 0, 0,
     &valueBishopPairOpening},
    {"Value Bishop pair Endgame", OPTION_SPIN, ACTION_VALUE, nullptr, DEFAULT_VALUE_BISHOP_PAIR_ENDGAME, 0, 0,
     &valueBishopPairEndgame},
    // Announced with the queen values' maximum, though it accepts up to MAX_THREAT_LIMIT.
    {"Threat Limit", OPTION_SPIN, ACTION_THREAT_LIMIT, nullptr, DEFAULT_THREAT_LIMIT, MIN_THREAT_LIMIT, 0,
     &threatLimit},
};
constexpr int32_t UCI_OPTION_COUNT = (int32_t)(sizeof(UCI_OPTIONS) / sizeof(UCI_OPTIONS[0]));

int32_t optionMinimum(const UciOption& option) {
    return option.action == ACTION_VALUE ? scaleByPercent(option.defaultValue, -OPTION_VALUE_PERCENT)
                                         : option.minValue;
}

int32_t optionMaximum(const UciOption& option) {
    if (option.action == ACTION_VALUE) return scaleByPercent(option.defaultValue, OPTION_VALUE_PERCENT);
    if (option.action == ACTION_THREAT_LIMIT) return scaleByPercent(DEFAULT_VALUE_QUEEN_OPENING, OPTION_VALUE_PERCENT);
    return option.maxValue;
}

// Bounded copy of length characters into a 256-byte field.
void copyToken(char* out, const char* first, size_t length) {
    if (length > (size_t)(UCI_TOKEN_SIZE - 1)) length = UCI_TOKEN_SIZE - 1;
    std::memcpy(out, first, length);
    out[length] = '\0';
}

bool isWhiteSpace(char c) { return std::isspace((unsigned char)c) != 0; }

bool hasWord(const char* line, const char* word) { return findWord(line, word) != nullptr; }

// "NalimovCache" passes its number on unclamped: 0 leaves no cache.
void rebuildTablebasePath(const char* path) { setTablebasePath(path); }
void rebuildTablebaseCache(int32_t megabytes) { setTablebaseCache((uint32_t)megabytes); }

void announceOptions() {
    for (int32_t i = 0; i < UCI_OPTION_COUNT; i++) {
        const UciOption& option = UCI_OPTIONS[i];
        switch (option.type) {
            case OPTION_SPIN:
                announceSpinOption(option.name, option.defaultValue, optionMinimum(option), optionMaximum(option));
                break;
            case OPTION_STRING:
                sendLine("option name %s type string default %s", option.name, option.textDefault);
                break;
            case OPTION_CHECK:
                sendLine("option name %s type check default %s", option.name, option.textDefault);
                break;
        }
    }
}

void handleUci() {
    sendLine("id name %s%s", ENGINE_NAME, ENGINE_VERSION);
    sendLine("id author %s", ENGINE_AUTHOR);
    announceOptions();
    sendLine("uciok");
}

// The clearing a new game needs, when one is due and no search runs: a
// manager sends "ucinewgame" and "isready" and starts the clock only at
// "readyok", so a large table costs no clock here.
void settleNewGame() {
    if (protocolState.searchRunning || readNewGameFlag() == 0) return;
    clearSearchTables();
    writeNewGameFlag(0);
}

void markNewGame() {
    writeNewGameFlag(1);
    protocolState.rootVariation.lastScore = 0;
    settleNewGame();
}

bool optionsPending(const PendingOptions& pending) {
    return pending.hashPending || pending.threadsPending || pending.tablebasePathPending ||
           pending.tablebaseCachePending;
}

// "readyok" waits for what the last search left to do after its answer (the
// clearing after a mate search), for a new game's clearing and for an option
// set during the search: a manager starts its clock at "readyok", so none of
// this may fall into the next "go". During a search it comes at once, unless
// the search was asked to stop and an option waits for it: such a search ends
// within moments, and its last lines come first.
void handleIsready() {
    ProtocolState& state = protocolState;
    if (state.searchRunning && optionsPending(state.pendingOptions) &&
        getFirstThreadVariation()->terminateRequest.load() != 0) {
        // Its finish event needs the mutex to send its last lines.
        unlockProtocol();
        waitForSearchThreads();
        lockProtocol();
    }
    if (!state.searchRunning) {
        waitForSearchThreads();
        applyPendingOptions();
        settleNewGame();
    }
    sendLine("readyok");
}

bool clockWordPresent(const char* line) {
    static const char* const CLOCK_WORDS[] = {"wtime", "btime", "winc", "binc", "movestogo"};
    for (const char* word : CLOCK_WORDS) {
        if (hasWord(line, word)) return true;
    }
    return false;
}

int32_t boundedToInt32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return (int32_t)value;
}

// Clock texts beyond what the 32-bit clock fields hold are taken at their
// bounds; a negative time left would read as a fixed time per move.
int32_t clockValue(const char* line, const char* keyword, int64_t defaultValue) {
    const int64_t value = keywordValue(line, keyword, defaultValue);
    if (value < 0) return 0;
    if (value > INT32_MAX) return INT32_MAX;
    return (int32_t)value;
}

void fillMoveTime(const char* line) {
    ProtocolState& state = protocolState;
    state.timeMode = TIME_MODE_CLOCK;
    const int32_t moveTime = clockValue(line, "movetime", DEFAULT_MOVETIME_MS);
    for (int32_t color = WHITE; color <= BLACK; color++) {
        state.timeControl[color].timeLeft = -1;
        state.timeControl[color].increment = moveTime;
    }
}

void fillClocks(const char* line) {
    ProtocolState& state = protocolState;
    state.timeMode = TIME_MODE_CLOCK;
    state.timeControl[WHITE].timeLeft = clockValue(line, "wtime", DEFAULT_CLOCK_MS);
    state.timeControl[WHITE].increment = clockValue(line, "winc", 0);
    state.timeControl[BLACK].timeLeft = clockValue(line, "btime", DEFAULT_CLOCK_MS);
    state.timeControl[BLACK].increment = clockValue(line, "binc", 0);
    // A FEN may carry any 32-bit move number and "movestogo" any count: the
    // sums are taken in 64 bits and held at the bounds of the fields.
    const int64_t moveNumber = state.rootVariation.currentPosition.moveNumber;
    const int64_t movesToGo = clockValue(line, "movestogo", 0);
    for (int32_t color = WHITE; color <= BLACK; color++) {
        state.timeControl[color].movesPlayed = boundedToInt32(moveNumber - 1);
        state.timeControl[color].movesPerPeriod = movesToGo > 0 ? boundedToInt32(movesToGo + moveNumber - 1) : 0;
    }
}

// The first search that is not yet joined ends; its finish event needs the
// mutex to send its last lines, so the mutex is given up meanwhile.
void stopAndJoinSearch() {
    ProtocolState& state = protocolState;
    if (state.searchRunning) {
        state.pondering = 0;
        state.infinite = 0;
        stopSearch();
        unlockProtocol();
        waitForSearchThreads();
        lockProtocol();
    } else {
        // Its finish event has run, so no thread of it takes the mutex any more.
        waitForSearchThreads();
    }
}

void handleGo(const char* line) {
    ProtocolState& state = protocolState;
    // A manager's clock runs from "go": so does the search's.
    state.rootVariation.clockStart = wallClockMs();
    stopAndJoinSearch();
    // A move held back for "stop" or "ponderhit" still belongs to its own "go".
    if (!state.bestMoveSent) sendBestMove(getFirstThreadVariation());
    state.infinite = 0;
    applyPendingOptions();
    settleNewGame();
    if (!state.positionValid || setupFromGame(&state.rootVariation, &state.currentGame) != 0) {
        sendNoBestMove();
        return;
    }
    state.searchRunning = 1;
    state.rootVariation.bestMove = NO_MOVE;
    state.searchSide = state.rootVariation.currentPosition.activeColor;
    fillSearchLimits(line);
    const uint8_t ponder = hasWord(line, "ponder") ? 1 : 0;
    state.rootVariation.ponderMode = ponder;
    state.pondering = ponder;
    state.infinite = hasWord(line, "infinite") ? 1 : 0;
    state.bestMoveSent = 0;
    startSearch(&state.searchTask, &state.timeControl[state.searchSide], state.timeMode, &state.limits);
}

void handleStop() {
    ProtocolState& state = protocolState;
    if (state.searchRunning) {
        state.pondering = 0;
        state.infinite = 0;
        stopSearch();
    } else if (!state.bestMoveSent) {
        state.infinite = 0;
        sendBestMove(getFirstThreadVariation());
    } else {
        sendLine("readyok");
    }
}

void handlePonderhit() {
    ProtocolState& state = protocolState;
    if (state.pondering) {
        state.pondering = 0;
        Variation* first = getFirstThreadVariation();
        if (first->ponderTimeOut && !first->scoreDropping) {
            requestSearchStop(nullptr);
        } else {
            clearPonderFlags();
        }
    } else if (!state.searchRunning && !state.bestMoveSent && !state.infinite) {
        // A pondering search that ended by itself kept its move for this moment.
        sendBestMove(getFirstThreadVariation());
    }
}

// Leaves the process: a stopped search normally ends within moments and is
// joined; one that does not is not waited for.
void leaveLoop() {
    ProtocolState& state = protocolState;
    lockProtocol();
    const bool running = state.searchRunning != 0;
    if (running) {
        state.pondering = 0;
        state.infinite = 0;
        stopSearch();
    }
    unlockProtocol();
    const int64_t deadline = wallClockMs() + QUIT_GRACE_MS;
    for (;;) {
        lockProtocol();
        const bool finished = state.searchRunning == 0;
        unlockProtocol();
        if (finished) break;
        if (wallClockMs() >= deadline) {
            std::fflush(stdout);
            _exit(0);
        }
        usleep(QUIT_POLL_US);
    }
    waitForSearchThreads();
}

// Option texts come from outside: a number beyond int32 saturates instead of overflowing.
int32_t parseOptionNumber(const char* text) {
    const long long n = std::strtoll(text, nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return (int32_t)n;
}

}  // namespace

int32_t scaleByPercent(int32_t value, int32_t percent) { return value * (100 + percent) / 100; }

void announceSpinOption(const char* name, int32_t defaultValue, int32_t minValue, int32_t maxValue) {
    sendLine("option name %s type spin default %d min %d max %d", name, defaultValue, minValue, maxValue);
}

int64_t keywordValue(const char* line, const char* keyword, int64_t defaultValue) {
    const char* hit = findWord(line, keyword);
    if (hit == nullptr) return defaultValue;
    char token[UCI_TOKEN_SIZE];
    nextToken(hit + std::strlen(keyword), token);
    return std::strtoll(token, nullptr, 10);
}

int32_t nextToken(const char* text, char* out) {
    int32_t position = 0;
    while (text[position] != '\0' && isWhiteSpace(text[position])) position++;
    const int32_t start = position;
    while (text[position] != '\0' && !isWhiteSpace(text[position])) position++;
    copyToken(out, text + start, (size_t)(position - start));
    return position;
}

Move parseUciMove(const char* token) {
    for (int32_t i = 0; i < 4; i++) {
        if (token[i] == '\0') return NO_MOVE;
    }
    const char fromFile = (char)std::tolower((unsigned char)token[0]);
    const char toFile = (char)std::tolower((unsigned char)token[2]);
    if (fromFile < 'a' || fromFile > 'h' || toFile < 'a' || toFile > 'h') return NO_MOVE;
    if (token[1] < '1' || token[1] > '8' || token[3] < '1' || token[3] > '8') return NO_MOVE;
    const int32_t from = (fromFile - 'a') + 8 * (token[1] - '1');
    const int32_t to = (toFile - 'a') + 8 * (token[3] - '1');
    int32_t promotion = 0;
    switch (token[4]) {
        case 'b': case 'B': promotion = BISHOP; break;
        case 'n': case 'N': promotion = KNIGHT; break;
        case 'q': case 'Q': promotion = QUEEN; break;
        case 'r': case 'R': promotion = ROOK; break;
        default: break;
    }
    return packMove(from, to, promotion);
}

int32_t clampOptionValue(const char* text, int32_t minValue, int32_t defaultValue, int32_t maxValue) {
    const int32_t n = parseOptionNumber(text);
    if (n == 0 && minValue > 0) return defaultValue;
    if (n < minValue) return minValue;
    if (n > maxValue) return maxValue;
    return n;
}

int32_t clampValueOption(const char* text, int32_t defaultValue) {
    return clampOptionValue(text, scaleByPercent(defaultValue, -OPTION_VALUE_PERCENT), defaultValue,
                            scaleByPercent(defaultValue, OPTION_VALUE_PERCENT));
}

void splitSetOption(const char* line, char* name, char* value) {
    name[0] = '\0';
    value[0] = '\0';
    const char* nameWord = findWord(line, "name");
    const char* valueWord = findWord(line, "value");
    if (nameWord == nullptr || valueWord == nullptr || valueWord < nameWord) return;
    const char* first = nameWord + std::strlen("name") + 1;
    const char* last = valueWord - 1;  // one past the name's last character
    if (last > first) copyToken(name, first, (size_t)(last - first));
    nextToken(valueWord + std::strlen("value"), value);
}

int initXboardModule() {
    ProtocolState& state = protocolState;
    for (int32_t color = WHITE; color <= BLACK; color++) {
        state.timeControl[color].movesPerPeriod = 0;
        state.timeControl[color].increment = 0;
        state.timeControl[color].movesPlayed = 0;
        state.timeControl[color].timeLeft = INITIAL_TIME_LEFT_MS;
    }
    state.timeMode = TIME_MODE_CLOCK;
    state.searchSide = WHITE;
    state.searchRunning = 0;
    state.pondering = 0;
    state.infinite = 0;
    state.bestMoveSent = 1;
    state.positionValid = 1;
    initGame(&state.currentGame);
    state.rootVariation.handleSearchEvent = onSearchEvent;
    state.rootVariation.timeLimit = INITIAL_TIME_LIMIT_MS;
    state.rootVariation.ponderMode = 0;
    state.rootVariation.lastScore = 0;
    state.rootVariation.bestMove = NO_MOVE;
    state.searchTask.type = TASK_SEARCH;
    state.searchTask.variation = &state.rootVariation;
    state.previousMoveCount = INITIAL_PREVIOUS_MOVE_COUNT;
    writeNewGameFlag(0);
    std::memset(&state.pendingOptions, 0, sizeof(state.pendingOptions));
    return 0;
}

void lockProtocol() { protocolState.protocolMutex.lock(); }
void unlockProtocol() { protocolState.protocolMutex.unlock(); }

void handlePosition(const char* line) {
    ProtocolState& state = protocolState;
    GameRecord* game = &state.currentGame;
    resetGame(game);
    state.positionValid = 1;
    const char* fenWord = findWord(line, "fen");
    // Moves follow the position: a "moves" before "fen" is not the move list.
    const char* movesWord = findWord(fenWord != nullptr ? fenWord : line, "moves");
    if (fenWord != nullptr) {
        const char* first = fenWord + std::strlen("fen");
        const char* last = movesWord != nullptr ? movesWord - 1 : line + std::strlen(line);
        copyToken(game->fen, first, last > first ? (size_t)(last - first) : 0);
        trimString(game->fen);
        copyToken(game->setup, "1", 1);
        static Variation check;
        if (setupFromGame(&check, game) != 0) state.positionValid = 0;
    }
    if (movesWord == nullptr) return;
    int32_t count = 0;
    if (state.positionValid) {
        const char* scan = movesWord + std::strlen("moves");
        char token[UCI_TOKEN_SIZE];
        for (;;) {
            const int32_t consumed = nextToken(scan, token);
            if (token[0] == '\0') break;
            if (appendMove(game, parseUciMove(token)) != 0) break;
            count++;
            scan += consumed;
        }
    }
    if (count < state.previousMoveCount - 1) markNewGame();
    state.previousMoveCount = count;
}

void fillSearchLimits(const char* line) {
    ProtocolState& state = protocolState;
    SearchTask& task = state.searchTask;
    task.type = TASK_SEARCH;
    task.variation = &state.rootVariation;
    const bool depthWord = hasWord(line, "depth");
    const bool nodesWord = hasWord(line, "nodes");
    // A limit word with no usable number still ends the search by itself.
    state.limits.depth = 0;
    state.limits.nodes = 0;
    if (depthWord) {
        const int64_t depth = keywordValue(line, "depth", 0);
        state.limits.depth = depth < 1 ? 1 : (depth > MAX_DEPTH ? MAX_DEPTH : (int32_t)depth);
    }
    if (nodesWord) {
        const int64_t nodes = keywordValue(line, "nodes", 0);
        state.limits.nodes = nodes < 1 ? 1 : (uint64_t)nodes;
    }
    if (depthWord || nodesWord) {
        // The depth or node limit ends the search; clock words limit it too.
        if (hasWord(line, "movetime")) {
            fillMoveTime(line);
        } else if (clockWordPresent(line)) {
            fillClocks(line);
        } else {
            state.timeMode = TIME_MODE_UNLIMITED;
        }
    } else if (hasWord(line, "mate")) {
        task.type = TASK_MATE_SEARCH;
        // The mate search cuts any depth to what it can hold; the text's own
        // number is only kept from wrapping into a negative one.
        task.mateDepth = boundedToInt32(keywordValue(line, "mate", 1));
        state.timeMode = TIME_MODE_UNLIMITED;
    } else if (hasWord(line, "movetime")) {
        fillMoveTime(line);
    } else if (hasWord(line, "infinite")) {
        state.timeMode = TIME_MODE_UNLIMITED;
    } else {
        fillClocks(line);
    }
}

void handleSetOption(const char* line) {
    ProtocolState& state = protocolState;
    PendingOptions& pending = state.pendingOptions;
    char name[UCI_TOKEN_SIZE];
    char value[UCI_TOKEN_SIZE];
    splitSetOption(line, name, value);
    const UciOption* option = nullptr;
    for (int32_t i = 0; i < UCI_OPTION_COUNT; i++) {
        if (std::strcmp(name, UCI_OPTIONS[i].name) == 0) {
            option = &UCI_OPTIONS[i];
            break;
        }
    }
    if (option == nullptr) return;
    switch (option->action) {
        case ACTION_HASH: {
            int32_t megabytes = parseOptionNumber(value);
            if (megabytes < MIN_HASH_MEGABYTES) megabytes = MIN_HASH_MEGABYTES;
            if (megabytes > MAX_HASH_MEGABYTES) megabytes = MAX_HASH_MEGABYTES;
            pending.hashPending = 1;
            pending.hashMegabytes = megabytes;
            break;
        }
        case ACTION_TABLEBASE_PATH: {
            // Directory lists are not cut to the token size: the whole word
            // after "value" is kept.
            const char* valueWord = findWord(line, "value");
            const char* first = valueWord != nullptr ? valueWord + std::strlen("value") : "";
            while (*first != '\0' && isWhiteSpace(*first)) first++;
            std::free(pending.tablebasePath);
            pending.tablebasePath = copyPrefixUntil(first, " \t\r\n\v\f");
            pending.tablebasePathPending = 1;
            break;
        }
        case ACTION_TABLEBASE_CACHE:
            pending.tablebaseCachePending = 1;
            pending.tablebaseCacheMegabytes = parseOptionNumber(value);
            break;
        case ACTION_THREADS:
            pending.threadsPending = 1;
            pending.threads = clampOptionValue(value, MIN_THREADS, DEFAULT_THREADS, MAX_THREADS);
            break;
        case ACTION_VALUE:
            writeOption(*option->value, clampValueOption(value, option->defaultValue));
            break;
        case ACTION_THREAT_LIMIT:
            writeOption(*option->value,
                        clampOptionValue(value, MIN_THREAT_LIMIT, DEFAULT_THREAT_LIMIT, MAX_THREAT_LIMIT));
            break;
        case ACTION_IGNORED:
            break;
    }
    // Without a search in flight (its finish event has run) the threads can be
    // joined at once and the change made now.
    if (!state.searchRunning) {
        waitForSearchThreads();
        applyPendingOptions();
    }
}

void applyPendingOptions() {
    PendingOptions& pending = protocolState.pendingOptions;
    if (pending.hashPending) {
        pending.hashPending = 0;
        setHashtableSize((uint32_t)pending.hashMegabytes);
    }
    if (pending.threadsPending) {
        pending.threadsPending = 0;
        setNumberOfThreads(pending.threads);
    }
    if (pending.tablebasePathPending) {
        pending.tablebasePathPending = 0;
        rebuildTablebasePath(pending.tablebasePath);
        std::free(pending.tablebasePath);
        pending.tablebasePath = nullptr;
    }
    if (pending.tablebaseCachePending) {
        pending.tablebaseCachePending = 0;
        rebuildTablebaseCache(pending.tablebaseCacheMegabytes);
    }
}

int handleUciLine(char* line) {
    lockProtocol();
    // The command word ends at the first white space outside braces.
    static char word[UCI_LINE_SIZE];
    int32_t length = 0;
    int32_t braceDepth = 0;
    while (line[length] != '\0' && length < UCI_LINE_SIZE - 1) {
        const char c = line[length];
        if (c == '{') braceDepth++;
        if (c == '}' && braceDepth > 0) braceDepth--;
        if (braceDepth == 0 && isWhiteSpace(c)) break;
        word[length++] = c;
    }
    word[length] = '\0';
    trimString(word);
    int quit = 0;
    if (std::strcmp(word, "uci") == 0) {
        handleUci();
    } else if (std::strcmp(word, "isready") == 0) {
        handleIsready();
    } else if (std::strcmp(word, "ucinewgame") == 0) {
        markNewGame();
    } else if (std::strcmp(word, "setoption") == 0) {
        handleSetOption(line);
    } else if (std::strcmp(word, "position") == 0) {
        handlePosition(line);
    } else if (std::strcmp(word, "stop") == 0) {
        handleStop();
    } else if (std::strcmp(word, "ponderhit") == 0) {
        handlePonderhit();
    } else if (std::strcmp(word, "go") == 0) {
        handleGo(line);
    } else if (std::strcmp(word, "quit") == 0) {
        quit = 1;
    }
    unlockProtocol();
    return quit;
}

void uciLoop() {
    std::signal(SIGINT, SIG_IGN);
    static char line[UCI_LINE_SIZE];
    while (std::fgets(line, sizeof(line), stdin) != nullptr) {
        trimString(line);
        if (handleUciLine(line)) break;
    }
    // "quit" and the end of input both stop a search that still runs.
    leaveLoop();
}

int runUciLoop() {
    uciLoop();
    return 0;
}

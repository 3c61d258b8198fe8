// The search record: the position being searched with one ply record per
// ply, its principal variation, its tables, clocks, counters and flags. The
// make functions work on it; the search and the front end fill it.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/ply_record.h"
#include "board/position.h"
#include "board/types.h"

// Tables of the evaluation and the search, reached through the record.
struct Hashtable;
struct PawnHashInfo;
struct KingSafetyHashInfo;
struct Variation;

// A value that one thread writes and another polls. Relaxed ordering is all
// the pollers need; the wrapper keeps Variation copyable as a whole record
// (thread slots are filled by copying the set-up record). Read-modify-write
// operations are a load and a store, not atomic: each field has one writer.
template <typename T>
struct RelaxedAtomic {
    std::atomic<T> value;

    RelaxedAtomic() noexcept : value(T()) {}
    RelaxedAtomic(T initial) noexcept : value(initial) {}
    RelaxedAtomic(const RelaxedAtomic& other) noexcept : value(other.load()) {}
    RelaxedAtomic& operator=(const RelaxedAtomic& other) noexcept {
        store(other.load());
        return *this;
    }
    RelaxedAtomic& operator=(T newValue) noexcept {
        store(newValue);
        return *this;
    }
    T load() const noexcept { return value.load(std::memory_order_relaxed); }
    void store(T newValue) noexcept { value.store(newValue, std::memory_order_relaxed); }
    operator T() const noexcept { return load(); }
    T operator++() noexcept {
        const T next = (T)(load() + 1);
        store(next);
        return next;
    }
    T operator+=(T amount) noexcept {
        const T next = (T)(load() + amount);
        store(next);
        return next;
    }
};

constexpr int32_t PV_CAPACITY = PLY_RECORD_COUNT;
// Entries 0..99 of keyHistory hold game positions before the root.
constexpr int32_t GAME_KEY_HISTORY_SIZE = KEY_HISTORY_OFFSET;
// Called by the search on the record's own thread; the result is ignored.
typedef int (*SearchEventHandler)(int32_t event, Variation* variation);

struct PrincipalVariation {
    uint16_t moves[PV_CAPACITY];
    int32_t length;
    int32_t value;
};

// Pointers start out null so that a fresh record never reaches a stray
// table or handler; everything else is filled by the set-up functions.
struct Variation {
    int32_t ply = 0;
    int32_t iteration;
    int32_t selDepth;
    int32_t numberOfMoves;
    int32_t currentMoveNumber;
    Move currentMove;
    Move bestMove;
    Position currentPosition;
    Position startPosition;
    PlyRecord plyRecord[PLY_RECORD_COUNT];
    PrincipalVariation pv;
    Hashtable* hashtable = nullptr;
    PawnHashInfo* pawnHashtable = nullptr;
    KingSafetyHashInfo* kingSafetyHashtable = nullptr;
    uint64_t keyHistory[KEY_HISTORY_SIZE];
    // Read by the other threads for the task's node total and the statistics.
    RelaxedAtomic<uint64_t> nodeCount;
    uint16_t* historyValue = nullptr;
    uint16_t* historyTotalCount = nullptr;
    uint16_t* historyHitCount = nullptr;
    int64_t startTime;
    int64_t timeTarget;
    int64_t timeLimit;
    int64_t finishTime;
    int64_t timestamp;
    int64_t startTimeProcess;
    int64_t finishTimeProcess;
    uint64_t tbHits;
    SearchEventHandler handleSearchEvent = nullptr;
    // Polled across threads: written by the search and the main thread.
    RelaxedAtomic<int32_t> searchStatus;
    int32_t drawScore[2];
    uint8_t easyMove;
    uint8_t bestMoveChanged;
    RelaxedAtomic<uint8_t> terminateRequest;
    RelaxedAtomic<uint8_t> ponderMode;
    RelaxedAtomic<uint8_t> ponderTimeOut;
    RelaxedAtomic<uint8_t> scoreDropping;
    // A mate search that a stop request ends (MateSearchStop).
    uint8_t mateSearchStop;
    int32_t previousIterationValue;
    int32_t lastScore;
    int64_t pvPrintCount;
    int32_t threadNumber;
    // Wall-clock ms of the command that started the search, 0 = none: the
    // search's clock then runs from there, not from the moment its thread got
    // going, which on a busy machine can be milliseconds later.
    int64_t clockStart = 0;
};

/*
 * Implements in-place text editing, a growable heap text, number and name formatting for reports,
 * and two millisecond clocks. The formatters write into a buffer the caller provides and return
 * that same buffer, so a call can stand directly as a printf argument. Growable texts keep a
 * pointer to their terminating NUL, which lets an append start there without scanning the text.
 * Running out of memory ends the program, so no function here reports it to its caller.
 */
#include "util/tools.h"

#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int32_t MAX_DECIMAL_DIGITS = 20;
constexpr int32_t DIGITS_PER_GROUP = 3;
constexpr int32_t MATE_TEXT_LIMIT = 29500;
constexpr int32_t MATE_DISTANCE_BASE = 30001;
constexpr int32_t MATED_DISTANCE_BASE = 30000;
constexpr int64_t SECONDS_PER_HOUR = 3600;
constexpr int64_t SECONDS_PER_MINUTE = 60;
constexpr int64_t MINUTES_PER_HOUR = 60;
constexpr int64_t MS_PER_SECOND = 1000;
constexpr int64_t NS_PER_MS = 1000000;
constexpr int64_t US_PER_MS = 1000;
constexpr int64_t NS_PER_US = 1000;
// A process clock that keeps failing is not worth spinning on forever.
constexpr int32_t PROCESS_CLOCK_RETRIES = 1000;

// The cast matters because isspace is undefined for negative values, which bytes above 127 become
// where char is signed.
inline bool isWhiteSpace(char c) { return std::isspace((unsigned char)c) != 0; }

// No caller can go on without the memory, so running out ends the program.
void* allocateOrExit(size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) {
        std::printf("*** Cannot allocate %lu bytes of memory\n", (unsigned long)size);
        std::fflush(stdout);
        std::exit(1);
    }
    return block;
}

}  // namespace

const char* findWord(const char* text, const char* word) {
    const size_t length = std::strlen(word);
    const char* rest = text;
    for (;;) {
        const char* hit = std::strstr(rest, word);
        if (hit == nullptr) return nullptr;
        // For the word "go", the text "xgo go" gives a first hit at index 1, which fails here
        // because 'x' precedes it; the second hit, at 4, passes.
        const bool startsWord = hit == text || isWhiteSpace(hit[-1]);
        const char after = hit[length];
        if (startsWord && (after == '\0' || isWhiteSpace(after))) return hit;
        // The hit touches the end of the text, so no later one can fit.
        if (after == '\0') return nullptr;
        // Skipping the character after the hit loses nothing for a word without white space, and
        // since that character is not the NUL, rest stays inside the text.
        rest = hit + length + 1;
        if (std::strlen(rest) < length) return nullptr;
    }
}

char* findWord(char* text, const char* word) {
    return const_cast<char*>(findWord(static_cast<const char*>(text), word));
}

void trimString(char* text) {
    if (text[0] == '\0') return;
    size_t lead = 0;
    while (text[lead] != '\0' && isWhiteSpace(text[lead])) lead++;
    // The + 1 moves the NUL too. For an all-blank text only the NUL moves, and the loop below has
    // nothing to do.
    if (lead > 0) std::memmove(text, text + lead, std::strlen(text + lead) + 1);
    for (char* p = text + std::strlen(text); p > text && isWhiteSpace(p[-1]); p--) p[-1] = '\0';
}

char* copyPrefixUntil(const char* text, const char* stopSet) {
    const size_t count = std::strcspn(text, stopSet);
    char* copy = static_cast<char*>(allocateOrExit(count + 1));
    std::memcpy(copy, text, count);
    copy[count] = '\0';
    return copy;
}

// White space is replaced one for one, so the length stays the same and no memory is needed. With
// width 10, "hello brave world" breaks at index 5, then "brave world" breaks at its own index 5.
// The search starts at index width, not width - 1, because the newline itself does not count
// towards the line.
void wrapText(char* text, uint32_t width) {
    char* lineStart = text;
    while (std::strlen(lineStart) > width) {
        char* brk = lineStart + width;
        while (brk > lineStart && !isWhiteSpace(*brk)) brk--;
        if (!isWhiteSpace(*brk)) {
            // The word is longer than a line: it stays whole and breaks after it.
            brk = lineStart + width;
            while (*brk != '\0' && !isWhiteSpace(*brk)) brk++;
            if (*brk == '\0') return;
        }
        *brk = '\n';
        lineStart = brk + 1;
    }
}

DynamicString stringCreate() {
    DynamicString string;
    string.start = static_cast<char*>(allocateOrExit(STRING_INITIAL_CAPACITY));
    string.start[0] = '\0';
    string.end = string.start;
    string.capacity = STRING_INITIAL_CAPACITY;
    return string;
}

DynamicString stringCreateFromRange(const char* first, const char* last) {
    // Both ends are included: for three characters last - first is 2, so size is 4 with the NUL.
    // An empty range is passed as last = first - 1. The range must hold no NUL, or end would lie
    // past the first one.
    const uint32_t size = (uint32_t)(last - first + 2);
    DynamicString string;
    string.start = static_cast<char*>(allocateOrExit(size));
    std::strncpy(string.start, first, size - 1);
    string.start[size - 1] = '\0';
    string.end = string.start + size - 1;
    string.capacity = size;
    return string;
}

// The text must not point into the string's own buffer, since realloc may move that block.
DynamicString* stringAppend(DynamicString* string, const char* text) {
    const size_t length = std::strlen(text);
    const size_t used = (size_t)(string->end - string->start);
    const size_t needed = used + length + 1;
    if (needed > string->capacity) {
        // The bound keeps twice the needed size within the 32-bit capacity.
        if (needed > UINT32_MAX / 2) {
            std::printf("*** Cannot allocate %lu bytes of memory\n", (unsigned long)needed);
            std::fflush(stdout);
            std::exit(1);
        }
        // Doubling keeps repeated appends cheap: 200 characters in 256 bytes plus 100 more need
        // 301, so the capacity becomes 602.
        const uint32_t capacity = (uint32_t)(2 * needed);
        char* block = static_cast<char*>(std::realloc(string->start, capacity));
        if (block == nullptr) {
            std::printf("*** Cannot allocate %lu bytes of memory\n", (unsigned long)capacity);
            std::fflush(stdout);
            std::exit(1);
        }
        string->start = block;
        // The old end pointer is invalid once the block has moved, so it is rebuilt from the saved
        // length.
        string->end = block + used;
        string->capacity = capacity;
    }
    std::memcpy(string->end, text, length + 1);
    string->end += length;
    return string;
}

DynamicString* stringAppendFormat(DynamicString* string, const char* format, ...) {
    char buffer[STRING_FORMAT_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    // A longer result is cut to 8191 characters and the NUL.
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    return stringAppend(string, buffer);
}

char* formatThousands(uint64_t value, char* buffer) {
    char digits[MAX_DECIMAL_DIGITS + 1];
    const int32_t count = std::snprintf(digits, sizeof(digits), "%" PRIu64, value);
    // The length is known first, so the digits can be filled in from the right: 1234567 has 7
    // digits and 6 / 3 = 2 commas, 9 characters in all. Using count - 1 avoids a comma in front of
    // 123456.
    const int32_t length = count + (count - 1) / DIGITS_PER_GROUP;
    int32_t out = length;
    buffer[out] = '\0';
    for (int32_t i = count - 1, taken = 0; i >= 0; i--) {
        buffer[--out] = digits[i];
        taken++;
        if (taken % DIGITS_PER_GROUP == 0 && i > 0) buffer[--out] = ',';
    }
    return buffer;
}

char* formatScore(int32_t value, char* buffer) {
    // 29999 and 29998 both give "#1", 29997 gives "#2"; on the other side -29998 gives "-#1". The
    // limit itself, 29500, still prints as "295.00".
    if (value > MATE_TEXT_LIMIT) {
        std::snprintf(buffer, SCORE_BUFFER_SIZE, "#%d", (MATE_DISTANCE_BASE - value) / 2);
    } else if (value < -MATE_TEXT_LIMIT) {
        std::snprintf(buffer, SCORE_BUFFER_SIZE, "-#%d", (value + MATED_DISTANCE_BASE) / 2);
    } else {
        std::snprintf(buffer, SCORE_BUFFER_SIZE, "%.2f", value / 100.0);
    }
    return buffer;
}

char* formatReportName(const char* name, char* buffer) {
    static constexpr char ELLIPSIS[] = "...";
    constexpr size_t ELLIPSIS_LENGTH = sizeof(ELLIPSIS) - 1;
    constexpr size_t LIMIT = (size_t)REPORT_NAME_BUFFER_SIZE - 1;
    const size_t length = std::strlen(name);
    if (length <= LIMIT) {
        std::memcpy(buffer, name, length + 1);
        return buffer;
    }
    // Keeps the last 508 bytes, which with the dots and the NUL fill the 512-byte buffer. Skipping
    // continuation bytes can only shorten the tail.
    const char* tail = name + length - (LIMIT - ELLIPSIS_LENGTH);
    while (((unsigned char)*tail & 0xC0) == 0x80) tail++;  // a UTF-8 continuation byte
    std::memcpy(buffer, ELLIPSIS, ELLIPSIS_LENGTH);
    std::memcpy(buffer + ELLIPSIS_LENGTH, tail, std::strlen(tail) + 1);
    return buffer;
}

char* formatClockTime(int64_t seconds, char* buffer) {
    std::snprintf(buffer, CLOCK_TIME_BUFFER_SIZE, "%02" PRId64 ":%02" PRId64 ":%02" PRId64,
                  seconds / SECONDS_PER_HOUR, (seconds / SECONDS_PER_MINUTE) % MINUTES_PER_HOUR,
                  seconds % SECONDS_PER_MINUTE);
    return buffer;
}

// This clock follows changes to the system time, so a difference between two calls can jump.
int64_t wallClockMs() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (int64_t)now.tv_sec * MS_PER_SECOND + (int64_t)now.tv_nsec / NS_PER_MS;
}

// Processor time adds up over all threads, so with several busy threads it runs faster than the
// wall clock.
int64_t processClockMs() {
    struct timespec used;
    for (int32_t attempt = 0; attempt < PROCESS_CLOCK_RETRIES; attempt++) {
        if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) == 0) {
            const int64_t ticks = (int64_t)used.tv_sec * MS_PER_SECOND * US_PER_MS +
                                  (int64_t)used.tv_nsec / NS_PER_US;
            return ticks / US_PER_MS;
        }
    }
    // Without a process clock the monotonic clock still gives usable durations.
    clock_gettime(CLOCK_MONOTONIC, &used);
    return (int64_t)used.tv_sec * MS_PER_SECOND + (int64_t)used.tv_nsec / NS_PER_MS;
}

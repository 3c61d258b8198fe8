// Text helpers, the growable text and the two millisecond clocks.
#pragma once

#include <cstdint>

// Size of the local buffer into which stringAppendFormat formats.
constexpr int32_t STRING_FORMAT_BUFFER_SIZE = 8192;
// Capacity of a fresh DynamicString.
constexpr uint32_t STRING_INITIAL_CAPACITY = 256;
// Buffer sizes callers must provide.
constexpr int32_t THOUSANDS_BUFFER_SIZE = 27;
constexpr int32_t SCORE_BUFFER_SIZE = 16;
constexpr int32_t CLOCK_TIME_BUFFER_SIZE = 64;
// A file name in a report line: at most this many bytes with the NUL, so that
// the line's counts always fit the report buffer beside it.
constexpr int32_t REPORT_NAME_BUFFER_SIZE = 512;

// A growable, NUL-terminated text on the heap. The owner frees `start`
// with free(); there is no destroy operation. Invariant: length + 1 <= capacity.
struct DynamicString {
    char* start;
    char* end;  // the terminating NUL
    uint32_t capacity;
};

// Pointer to the first whole-word occurrence of word in text, or null.
const char* findWord(const char* text, const char* word);
char* findWord(char* text, const char* word);
// Removes leading and trailing white space in place.
void trimString(char* text);
// New heap text (free() it): text up to its first character found in stopSet.
char* copyPrefixUntil(const char* text, const char* stopSet);
// Turns white space into newlines so that lines stay within width where possible.
void wrapText(char* text, uint32_t width);

DynamicString stringCreate();
// Holds first..last inclusive; capacity = length + 1.
DynamicString stringCreateFromRange(const char* first, const char* last);
DynamicString* stringAppend(DynamicString* string, const char* text);
DynamicString* stringAppendFormat(DynamicString* string, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Decimal text with ',' between groups of three digits (buffer >= 27 bytes).
char* formatThousands(uint64_t value, char* buffer);
// Pawns with two decimals, or "#n" / "-#n" for mate distances.
char* formatScore(int32_t value, char* buffer);
// "hh:mm:ss", hours without an upper bound.
char* formatClockTime(int64_t seconds, char* buffer);
// The name itself when it fits REPORT_NAME_BUFFER_SIZE, else "..." and its
// end (the file's own name), cut on a character boundary of UTF-8 text.
char* formatReportName(const char* name, char* buffer);

// Wall-clock time in milliseconds.
int64_t wallClockMs();
// Processor time of the whole process in milliseconds.
int64_t processClockMs();

// Opening value in the low 16 bits, endgame value in the high 16 bits,
// added and subtracted as one integer.
#pragma once

#include "board/types.h"

inline constexpr PackedValue V(int32_t opening, int32_t endgame) {
    return (PackedValue)((uint32_t)opening + (uint32_t)endgame * 65536u);
}
inline constexpr int32_t getOpeningValue(PackedValue value) {
    return (int16_t)(uint16_t)((uint32_t)value & 0xFFFFu);
}
inline constexpr int32_t getEndgameValue(PackedValue value) {
    return (int32_t)((int64_t)value + 32768) >> 16;
}

// A writer of compressed table files for the tests: raw blocks, the empty
// code, a fixed-length code over all 1024 symbols and a skewed code whose
// longest codes pass the decoder's primary table.
#pragma once

#include <cstdint>
#include <vector>

#include "tablebase/compressed_file.h"

namespace tbtest {

enum class CodeKind { Empty, FixedLength, Skewed };

class BitWriter {
public:
    void write(uint64_t value, int32_t bits) {
        for (int32_t i = bits - 1; i >= 0; i--) {
            if (used == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= (uint8_t)(0x80 >> used);
            used = (used + 1) & 7;
        }
    }
    std::vector<uint8_t> bytes;

private:
    int32_t used = 0;
};

constexpr int32_t ENCODER_BLOCK_BITS = 13;
constexpr int32_t ENCODER_BLOCK_SIZE = 1 << ENCODER_BLOCK_BITS;

// Code lengths of the 1024 symbols for each code kind.
inline std::vector<int32_t> codeLengths(CodeKind kind) {
    std::vector<int32_t> lengths(SYMBOL_COUNT, 0);
    if (kind == CodeKind::FixedLength) {
        for (int32_t& length : lengths) length = 10;
    } else if (kind == CodeKind::Skewed) {
        // Literals 0..12 get lengths 1..13, then three matches at distance slot 0.
        for (int32_t s = 0; s <= 12; s++) lengths[s] = s + 1;
        lengths[256 + 0] = 14;
        lengths[256 + 15] = 15;
        lengths[256 + 31] = 15;
    }
    return lengths;
}

// Canonical codes as the decoder assigns them.
inline std::vector<uint32_t> canonicalCodes(const std::vector<int32_t>& lengths) {
    int32_t count[32] = {0};
    for (int32_t length : lengths) {
        if (length > 0) count[length]++;
    }
    uint32_t next[33] = {0};
    uint32_t code = 0;
    for (int32_t length = 1; length <= 31; length++) {
        code = (code + (uint32_t)count[length - 1]) << 1;
        next[length] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); s++) {
        if (lengths[s] > 0) codes[s] = next[lengths[s]]++;
    }
    return codes;
}

// The 1024 lengths through the run code and the count code (both fixed
// 6-bit codes here), repeats used wherever three or more lengths agree.
inline void writeCodeLengths(BitWriter* out, const std::vector<int32_t>& lengths, CodeKind kind) {
    if (kind == CodeKind::Empty) {
        out->write(1, 1);
        return;
    }
    out->write(0, 1);
    out->write(0, 1);  // the auxiliary lengths follow in the plain form
    out->write(3, 5);  // three bits a length
    for (int32_t i = 0; i < 128; i++) out->write(6, 3);
    size_t i = 0;
    while (i < lengths.size()) {
        size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == lengths[i]) run++;
        if (run < 3) {
            out->write((uint64_t)lengths[i], 6);
            i++;
            continue;
        }
        uint64_t g = run - 2;
        out->write((uint64_t)(32 + lengths[i]), 6);
        if (g <= 32) {
            out->write(g, 6);
        } else {
            int32_t k = 0;
            while (((uint64_t)2 << k) + 31 <= g) k++;
            if (k > 9) k = 9;
            const uint64_t first = ((uint64_t)1 << k) + 31;
            const uint64_t most = ((uint64_t)2 << k) + 30;
            if (g > most) g = most;
            out->write((uint64_t)(32 + k), 6);
            out->write(g - first, k);
        }
        i += (size_t)(g + 2);
    }
}

inline void writeLength(BitWriter* out, const std::vector<int32_t>& lengths, const std::vector<uint32_t>& codes,
                        int32_t symbol) {
    out->write(codes[symbol], lengths[symbol]);
}

// The stream of one block, or an empty vector when the code cannot hold it.
inline std::vector<uint8_t> encodeBlock(const uint8_t* data, int32_t size, CodeKind kind,
                                        const std::vector<int32_t>& lengths, const std::vector<uint32_t>& codes) {
    BitWriter out;
    if (kind == CodeKind::Empty) {
        for (int32_t i = 0; i < size; i++) {
            if (data[i] != 0) return {};
        }
        out.write(0, 8);
        return out.bytes;
    }
    int32_t i = 0;
    while (i < size) {
        // Distance slot d holds distance d + 1; the skewed code only has slot 0.
        const int32_t slots = kind == CodeKind::Skewed ? 1 : MATCH_DISTANCES;
        int32_t bestLength = 0;
        int32_t bestSlot = 0;
        for (int32_t slot = 0; slot < slots; slot++) {
            const int32_t distance = slot + 1;
            if (distance > i) break;
            int32_t length = 0;
            while (i + length < size && data[i + length] == data[i + length - distance]) length++;
            if (length > bestLength) {
                bestLength = length;
                bestSlot = slot;
            }
        }
        if (kind == CodeKind::Skewed) {
            // Only lengths 1 and 16..17 have a symbol.
            if (bestLength >= 16) {
                bestLength = bestLength >= 17 ? 17 : 16;
            } else if (bestLength >= 1) {
                bestLength = 1;
            }
        }
        if (bestLength >= 2 || (kind == CodeKind::Skewed && bestLength == 1 && data[i] > 12)) {
            int32_t m;
            uint64_t extra = 0;
            int32_t extraBits = 0;
            if (bestLength <= 15) {
                m = bestLength - 1;
            } else {
                int32_t k = 1;
                while (k < 17 && ((int64_t)2 << k) + 14 <= bestLength) k++;
                if (bestLength > ((int64_t)2 << k) + 13) bestLength = (int32_t)(((int64_t)2 << k) + 13);
                m = k + 14;
                extra = (uint64_t)(bestLength - (1 << k) - 14);
                extraBits = k;
            }
            const int32_t symbol = 256 + bestSlot * 32 + m;
            if (lengths[symbol] == 0) return {};
            writeLength(&out, lengths, codes, symbol);
            out.write(extra, extraBits);
            i += bestLength;
            continue;
        }
        if (lengths[data[i]] == 0) return {};
        writeLength(&out, lengths, codes, data[i]);
        i++;
    }
    if (out.bytes.empty()) out.write(0, 8);
    return out.bytes;
}

inline void putBigEndian32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    (*bytes)[at] = (uint8_t)(value >> 24);
    (*bytes)[at + 1] = (uint8_t)(value >> 16);
    (*bytes)[at + 2] = (uint8_t)(value >> 8);
    (*bytes)[at + 3] = (uint8_t)value;
}

// The fixed header fields and the unread block index of blockCount blocks.
inline std::vector<uint8_t> headerStart(uint32_t blockCount) {
    std::vector<uint8_t> file(FIXED_HEADER_SIZE, 0);
    for (int32_t i = 0; i < SIGNATURE_TEXT_LENGTH; i++) file[i] = (uint8_t)COMPRESSED_SIGNATURE_TEXT[i];
    file[SIGNATURE_TEXT_LENGTH] = '\r';
    file[SIGNATURE_TEXT_LENGTH + 1] = '\n';
    file[70] = ENCODER_BLOCK_BITS;
    file[71] = MATCH_DISTANCES;
    putBigEndian32(&file, 72, blockCount);
    for (int32_t i = 0; i < 4; i++) file[76 + i] = HEADER_MAGIC[i];
    file.resize(file.size() + (size_t)BLOCK_INDEX_BYTES * blockCount, 0);
    return file;
}

// Rewrites the header checksum after a test changed header bytes.
inline void fixChecksum(std::vector<uint8_t>* file) {
    const uint32_t header = ((uint32_t)(*file)[64] << 24) | ((uint32_t)(*file)[65] << 16) |
                            ((uint32_t)(*file)[66] << 8) | (*file)[67];
    if (header < 84 || header > file->size()) return;
    putBigEndian32(file, header - 4, computeChecksum(file->data(), header - 4));
}

// A whole compressed file of data; blocks the code cannot hold, or that
// would not shrink, are stored raw (and so are all when rawOnly).
inline std::vector<uint8_t> encodeCompressed(const std::vector<uint8_t>& data, CodeKind kind, bool rawOnly = false) {
    const std::vector<int32_t> lengths = codeLengths(kind);
    const std::vector<uint32_t> codes = canonicalCodes(lengths);
    const uint32_t blockCount = (uint32_t)((data.size() + ENCODER_BLOCK_SIZE - 1) / ENCODER_BLOCK_SIZE);
    std::vector<std::vector<uint8_t>> blocks;
    for (uint32_t b = 0; b < blockCount; b++) {
        const size_t start = (size_t)b * ENCODER_BLOCK_SIZE;
        const int32_t size = (int32_t)std::min<size_t>(ENCODER_BLOCK_SIZE, data.size() - start);
        std::vector<uint8_t> stream;
        if (!rawOnly) stream = encodeBlock(data.data() + start, size, kind, lengths, codes);
        if (stream.empty() || stream.size() >= (size_t)size) {
            stream.assign(data.begin() + (long)start, data.begin() + (long)start + size);
        }
        blocks.push_back(stream);
    }
    BitWriter sizes;
    for (const auto& block : blocks) sizes.write(block.size() & (ENCODER_BLOCK_SIZE - 1), ENCODER_BLOCK_BITS);
    const size_t lastSize = data.size() - (size_t)(blockCount - 1) * ENCODER_BLOCK_SIZE;
    sizes.write(lastSize & (ENCODER_BLOCK_SIZE - 1), ENCODER_BLOCK_BITS);
    for (int32_t d = 0; d < MATCH_DISTANCES; d++) sizes.write((uint64_t)d + 1, ENCODER_BLOCK_BITS);
    BitWriter lengthStream;
    writeCodeLengths(&lengthStream, lengths, kind);

    std::vector<uint8_t> file = headerStart(blockCount);
    file.insert(file.end(), sizes.bytes.begin(), sizes.bytes.end());
    file.insert(file.end(), lengthStream.bytes.begin(), lengthStream.bytes.end());
    file.resize(file.size() + 4, 0);
    putBigEndian32(&file, 64, (uint32_t)file.size());
    fixChecksum(&file);
    for (const auto& block : blocks) file.insert(file.end(), block.begin(), block.end());
    return file;
}

}  // namespace tbtest

namespace tbtest {

// A compressed file of size zero bytes without building the data: every
// block is one byte under the empty code.
inline std::vector<uint8_t> encodeZeroFile(uint64_t size) {
    const uint64_t blockCount = (size + ENCODER_BLOCK_SIZE - 1) / ENCODER_BLOCK_SIZE;
    BitWriter sizes;
    for (uint64_t b = 0; b < blockCount; b++) sizes.write(1, ENCODER_BLOCK_BITS);
    const uint64_t lastSize = size - (blockCount - 1) * ENCODER_BLOCK_SIZE;
    sizes.write(lastSize & (ENCODER_BLOCK_SIZE - 1), ENCODER_BLOCK_BITS);
    for (int32_t d = 0; d < MATCH_DISTANCES; d++) sizes.write((uint64_t)d + 1, ENCODER_BLOCK_BITS);
    std::vector<uint8_t> file = headerStart((uint32_t)blockCount);
    file.insert(file.end(), sizes.bytes.begin(), sizes.bytes.end());
    file.push_back(0x80);  // the empty code
    file.resize(file.size() + 4, 0);
    putBigEndian32(&file, 64, (uint32_t)file.size());
    fixChecksum(&file);
    file.resize(file.size() + (size_t)blockCount, 0);
    return file;
}

}  // namespace tbtest

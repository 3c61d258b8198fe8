// Build step: turns a binary file of little-endian 64-bit words into a C++
// source that defines them as a constant array.
//
//   tarvosk-embed-words INPUT OUTPUT HEADER SYMBOL SIZE_CONSTANT
//
// The output includes HEADER (which declares SYMBOL[SIZE_CONSTANT]) and
// asserts at compile time that the file held exactly that many words.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int WORD_BYTES = 8;
constexpr int WORDS_PER_LINE = 4;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: tarvosk-embed-words INPUT OUTPUT HEADER SYMBOL SIZE_CONSTANT\n");
        return 2;
    }
    std::FILE* input = std::fopen(argv[1], "rb");
    if (input == nullptr) {
        std::fprintf(stderr, "tarvosk-embed-words: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes;
    unsigned char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), input)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(input);
    if (bytes.size() % WORD_BYTES != 0) {
        std::fprintf(stderr, "tarvosk-embed-words: %s is not a whole number of 64-bit words\n", argv[1]);
        return 1;
    }
    std::FILE* output = std::fopen(argv[2], "w");
    if (output == nullptr) {
        std::fprintf(stderr, "tarvosk-embed-words: cannot write %s\n", argv[2]);
        return 1;
    }
    const size_t words = bytes.size() / WORD_BYTES;
    std::fprintf(output, "// Generated from %s by tarvosk-embed-words; do not edit.\n", argv[1]);
    std::fprintf(output, "#include \"%s\"\n\n", argv[3]);
    std::fprintf(output, "static_assert(%s == %zu, \"data file and declared size differ\");\n\n", argv[5], words);
    std::fprintf(output, "const uint64_t %s[%s] = {\n", argv[4], argv[5]);
    for (size_t w = 0; w < words; w++) {
        uint64_t value = 0;
        for (int b = WORD_BYTES - 1; b >= 0; b--) value = (value << 8) | bytes[w * WORD_BYTES + b];
        std::fprintf(output, "%s0x%016llxULL,%s", w % WORDS_PER_LINE == 0 ? "    " : " ", (unsigned long long)value,
                     w % WORDS_PER_LINE == WORDS_PER_LINE - 1 || w + 1 == words ? "\n" : "");
    }
    std::fprintf(output, "};\n");
    if (std::fclose(output) != 0) {
        std::fprintf(stderr, "tarvosk-embed-words: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

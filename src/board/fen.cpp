#include "board/fen.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/io.h"

// Indexed by the character as an unsigned byte; any character that is not a piece letter holds
// NO_PIECE, which is how the parser detects bad input.
int32_t fenPieceCode[256];
// The reverse table, indexed by piece code; codes without a piece hold NUL.
char fenLetter[16];

namespace {

int32_t fenTablesBuilt = 0;

constexpr int32_t FILE_COUNT = 8;
constexpr int32_t RANK_SEPARATORS = 7;
// Square number of a8. Squares run from a1 = 0 by file and then by rank, while FEN starts with the
// top rank.
constexpr int32_t TOP_RANK_BASE = 56;
constexpr int32_t MAX_MEN_PER_SIDE = 16;
constexpr int32_t MAX_CASTLING_RIGHTS = 15;
constexpr int32_t LOG_BOARD_BUFFER_SIZE = 1032;
constexpr int32_t MOVE_TEXT_BUFFER_SIZE = 128;
// Ranks count from 0, so the third rank is 2 and the sixth is 5.
constexpr int32_t RANK_THREE = 2;
constexpr int32_t RANK_SIX = 5;

constexpr char FEN_BLANK = ' ';

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipBlanks(const char* p) {
    while (*p == FEN_BLANK) p++;
    return p;
}

// The value of the run of digits at text, held at the int32 maximum: a
// count from the text is never negative and never wraps.
int32_t digitsValue(const char* text) {
    int64_t value = 0;
    for (const char* p = text; isDigit(*p); p++) {
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return (int32_t)value;
}

// Zero doubles as the answer for a character that is no castling letter, including NUL, and
// readFen uses it to refuse the field.
int32_t castlingBitOf(char c) {
    switch (c) {
        case 'K': return CASTLING_WHITE_SHORT;
        case 'Q': return CASTLING_WHITE_LONG;
        case 'k': return CASTLING_BLACK_SHORT;
        case 'q': return CASTLING_BLACK_LONG;
        default: return 0;
    }
}

// Whether the side to move attacks the king of the other side.
bool sideNotToMoveInCheck(const Position* position) {
    // Attacks are traced outward from the king: a piece attacks the king exactly when the king's
    // square, seen with that piece's movement, reaches it. Queens count on both kinds of line. The
    // bitboards and kingSquare must be filled in already.
    const int32_t attacker = position->activeColor;
    const int32_t square = position->kingSquare[opponentColor(attacker)];
    const Bitboard occupancy = position->allPieces;
    const Bitboard* pieces = position->piecesByCode;
    const Bitboard straight = pieces[ROOK | attacker] | pieces[QUEEN | attacker];
    const Bitboard diagonal = pieces[BISHOP | attacker] | pieces[QUEEN | attacker];
    if (rookAttacks(square, occupancy) & straight) return true;
    if (bishopAttacks(square, occupancy) & diagonal) return true;
    if (knightAttacks(square) & pieces[KNIGHT | attacker]) return true;
    if (kingAttacks(square) & pieces[KING | attacker]) return true;
    // The attacking pawns stand where a pawn of the defending colour on the king's square would capture.
    return (emptyBoardAttacks[PAWN | opponentColor(attacker)][square] & pieces[PAWN | attacker]) != 0;
}

}  // namespace

void initFenModule() {
    if (fenTablesBuilt) return;
    for (int32_t index = 0; index < 256; index++) fenPieceCode[index] = NO_PIECE;
    // The order has to match the consecutive piece codes from WHITE_KING to BLACK_QUEEN, with each
    // white letter directly followed by its black one.
    const char letters[] = "KkRrNnBbPpQq";
    for (int32_t code = 0; code < 16; code++) fenLetter[code] = '\0';
    for (int32_t code = WHITE_KING; code <= BLACK_QUEEN; code++) {
        const char letter = letters[code - WHITE_KING];
        // Without the cast, a character above 127 could become a negative index where char is
        // signed.
        fenPieceCode[(unsigned char)letter] = code;
        fenLetter[code] = letter;
    }
    fenTablesBuilt = 1;
}

int charInSet(const char* set, char c) {
    // strchr also finds the terminator of the set, so NUL would count as a member without this
    // test. readFen relies on it to refuse a text that ends before the side to move.
    if (c == '\0') return 0;
    return std::strchr(set, c) != nullptr ? 1 : 0;
}

// Returns the index of the first character after the placement, or -1. The board is emptied first,
// so squares passed over by digits need no writing; pieces placed before an error stay on the
// board.
int readPiecePlacement(const char* fen, Position* position) {
    initFenModule();
    for (int32_t square = 0; square < 64; square++) position->board[square] = NO_PIECE;
    if (fen[0] == '\0') return -1;

    int32_t base = TOP_RANK_BASE;
    int32_t file = 0;
    int32_t separatorsLeft = RANK_SEPARATORS;
    int32_t index = 0;
    for (; fen[index] != '\0' && fen[index] != FEN_BLANK; index++) {
        const char c = fen[index];
        if (c == '/') {
            // A placement never has more than eight ranks; an eighth '/' would leave the board.
            if (separatorsLeft == 0) return -1;
            // The next rank down starts eight squares lower, 56 to 48 to 40 and so on. A rank may
            // end early, and its remaining squares stay empty.
            base -= FILE_COUNT;
            file = 0;
            separatorsLeft--;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
            // A rank of more than eight squares is no board at all.
            if (file > FILE_COUNT) return -1;
        } else {
            const int32_t code = fenPieceCode[(unsigned char)c];
            if (code == NO_PIECE) return -1;
            if (file >= FILE_COUNT) return -1;
            // In "4P3" on the fourth rank, base is 24 and the digit moves file to 4, so the pawn
            // lands on 28, e4. File is then 5, and the 3 brings it to 8.
            position->board[base + file] = code;
            file++;
        }
    }
    // Together with the test inside the loop, this demands exactly seven separators.
    if (separatorsLeft != 0) return -1;
    return index;
}

int readFen(const char* fen, Position* position) {
    initFenModule();
    const int32_t placementEnd = readPiecePlacement(fen, position);
    if (placementEnd < 0) return -1;
    const char* p = skipBlanks(fen + placementEnd);

    // Side to move; a placement that ended the text leaves NUL here.
    if (!charInSet("bw", *p)) return -1;
    position->activeColor = *p == 'w' ? WHITE : BLACK;
    p = skipBlanks(p + 1);

    // Castling. Rights are bits, so a letter given twice still names one right.
    int32_t rights = 0;
    position->castlingRights = 0;
    for (;;) {
        const char c = *p;
        if (c == '-') {
            rights = 0;
        } else if (castlingBitOf(c) != 0) {
            rights |= castlingBitOf(c);
        } else {
            return -1;
        }
        position->castlingRights = (uint8_t)rights;
        p++;
        if (*p == FEN_BLANK) break;
    }

    // En passant: the square is tested against the board only when the position is completed.
    p = skipBlanks(p);
    if (*p == '-') {
        position->enPassantSquare = NO_SQUARE;
        p++;
    } else if (*p >= 'a' && *p <= 'h' && (p[1] == '3' || p[1] == '6')) {
        position->enPassantSquare = (*p - 'a') + FILE_COUNT * (p[1] - '1');
        p += 2;
    } else {
        return -1;
    }

    // Half-move clock: set from its digits even when the field turns out
    // malformed after them. A field that does not start with a digit, a sign
    // included, reads as 0: no negative count may reach the repetition and
    // fifty-move arithmetic.
    p = skipBlanks(p);
    position->halfMoveClock = digitsValue(p);
    if (!isDigit(*p)) return -1;
    while (isDigit(*p)) p++;
    if (*p != FEN_BLANK) return -1;

    // Move number: leading white space and a '+' are allowed; a text that is
    // no non-negative number gives 0.
    while (*p != '\0' && std::isspace((unsigned char)*p)) p++;
    if (*p == '+') p++;
    position->moveNumber = digitsValue(p);

    // A well-formed text may still describe a board the engine's tables cannot hold.
    Position scratch = *position;
    completePosition(&scratch);
    if (!positionIsSupported(&scratch)) return -1;
    return 0;
}

// Needs a completed position, since it reads the bitboards as well as the board. The order
// matters: exactly one king a side is established before the final check test looks up a king's
// square.
int positionIsSupported(const Position* position) {
    if (position->activeColor != WHITE && position->activeColor != BLACK) return 0;
    // The four rights are single bits, so 15 is all of them; makeMove uses the value as an index
    // into a key table.
    if (position->castlingRights > MAX_CASTLING_RIGHTS) return 0;
    for (int32_t square = 0; square < 64; square++) {
        const int32_t code = position->board[square];
        if (code != NO_PIECE && (code < WHITE_KING || code > BLACK_QUEEN)) return 0;
    }
    for (int32_t color = WHITE; color <= BLACK; color++) {
        if (bitCount(position->piecesByCode[KING | color]) != 1) return 0;
        if (bitCount(position->piecesOfColor[color]) > MAX_MEN_PER_SIDE) return 0;
    }
    const Bitboard pawns = position->piecesByCode[WHITE_PAWN] | position->piecesByCode[BLACK_PAWN];
    if (pawns & (rankMask[0] | rankMask[FILE_COUNT - 1])) return 0;
    const int32_t epSquare = position->enPassantSquare;
    if (epSquare != NO_SQUARE) {
        if (epSquare < 0 || epSquare > 63) return 0;
        if (rankOf(epSquare) != RANK_THREE && rankOf(epSquare) != RANK_SIX) return 0;
    }
    if (sideNotToMoveInCheck(position)) return 0;
    return 1;
}

char* writeFen(const Position* position, char* buffer) {
    initFenModule();
    char* out = buffer;
    for (int32_t rank = FILE_COUNT - 1; rank >= 0; rank--) {
        int32_t run = 0;
        for (int32_t file = 0; file < FILE_COUNT; file++) {
            const int32_t code = position->board[makeSquare(file, rank)];
            if (code == NO_PIECE) {
                run++;
                continue;
            }
            // Empty squares are counted and written as one digit just before the next piece; a run
            // that reaches the h-file is written after the loop. A rank with one pawn on e gives
            // "4", "P" and then "3".
            if (run > 0) *out++ = (char)('0' + run);
            run = 0;
            *out++ = fenLetter[code & 15];
        }
        if (run > 0) *out++ = (char)('0' + run);
        if (rank > 0) *out++ = '/';
    }
    *out++ = FEN_BLANK;
    *out++ = position->activeColor == WHITE ? 'w' : 'b';
    *out++ = FEN_BLANK;
    const int32_t rights = position->castlingRights;
    if (rights == 0) {
        *out++ = '-';
    } else {
        if (rights & CASTLING_WHITE_SHORT) *out++ = 'K';
        if (rights & CASTLING_WHITE_LONG) *out++ = 'Q';
        if (rights & CASTLING_BLACK_SHORT) *out++ = 'k';
        if (rights & CASTLING_BLACK_LONG) *out++ = 'q';
    }
    *out++ = FEN_BLANK;
    if (position->enPassantSquare == NO_SQUARE) {
        *out++ = '-';
    } else {
        squareName(position->enPassantSquare, out);
        // squareName also wrote a NUL in the third place; advancing by two lets the counters
        // overwrite it.
        out += 2;
    }
    // At most 81 characters come before this point: 71 for the placement, 3 for the side, 4 for
    // castling, 1 blank and 2 for the en-passant square. The 47 bytes left hold two 32-bit numbers
    // with their blanks.
    const size_t used = (size_t)(out - buffer);
    std::snprintf(out, FEN_BUFFER_SIZE - used, " %i %i", position->halfMoveClock, position->moveNumber);
    return buffer;
}

// Needs three bytes. Square 28 has file 4 and rank 3 and becomes "e4".
char* squareName(int32_t square, char* buffer) {
    buffer[0] = (char)('a' + fileOf(square));
    buffer[1] = (char)('1' + rankOf(square));
    buffer[2] = '\0';
    return buffer;
}

// Gives "e2-e4", or "e7-e8=" followed by the piece letter for a promotion, so the buffer needs at
// least eight bytes. The promotion is a piece type without colour, and 0 means none.
char* formatCoordinateMove(Move move, char* buffer) {
    char from[3];
    char to[3];
    squareName(moveFrom(move), from);
    squareName(moveTo(move), to);
    const int32_t promotion = movePromotion(move);
    if (promotion != 0) {
        std::sprintf(buffer, "%s-%s=%c", from, to, pieceLetter[promotion]);
    } else {
        std::sprintf(buffer, "%s-%s", from, to);
    }
    return buffer;
}

// Eight lines of eight symbols and a newline make 72 characters; the 13 of the closing text and
// its NUL bring that to the 86 of BOARD_TEXT_SIZE.
char* formatBoard(const Position* position, char* buffer) {
    char* out = buffer;
    for (int32_t rank = FILE_COUNT - 1; rank >= 0; rank--) {
        for (int32_t file = 0; file < FILE_COUNT; file++) {
            *out++ = pieceSymbol[position->board[makeSquare(file, rank)] & 15];
        }
        *out++ = '\n';
    }
    std::strcpy(out, position->activeColor == WHITE ? "White to move" : "Black to move");
    return buffer;
}

void logBoard(const Position* position) {
    char buffer[LOG_BOARD_BUFFER_SIZE];
    formatBoard(position, buffer);
    logReport("%s\n", buffer);
}

void haltAndWait() {
    logMessage("\nProgram halted. Hit RETURN to continue.");
    // The prompt has no newline at its end, so output still buffered in stdout could stay unseen
    // while getchar waits.
    std::fflush(stdout);
    (void)std::getchar();
}

void logBoardAndHalt(const Position* position) {
    logBoard(position);
    haltAndWait();
}

void logMoveValue(Move move) {
    char buffer[MOVE_TEXT_BUFFER_SIZE];
    formatCoordinateMove(move, buffer);
    logMessage("%s (%d)\n", buffer, moveSignedValue(move));
}

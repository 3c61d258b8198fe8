#include "protocol/san.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "board/attacks.h"
#include "board/bitboard.h"
#include "board/fen.h"
#include "board/make_move.h"
#include "board/move_list.h"
#include "search/root_search.h"
#include "search/variation.h"

namespace {

// Check and annotation marks end the move's own letters; nothing but more
// of them may follow before the token ends.
constexpr const char* SAN_MARKS = "+#!?";
// Castling is written with letters or, in files typed by hand, with zeros;
// any other text is no castling, so that a glued mark or a typing slip is not
// read as the other castling.
constexpr const char* KINGSIDE_CASTLINGS[] = {"O-O", "0-0"};
constexpr const char* QUEENSIDE_CASTLINGS[] = {"O-O-O", "0-0-0"};
constexpr int32_t NO_PROMOTION = -1;
// Squares are numbered rank by rank, so one rank forward is +8 for White and -8 for Black.
constexpr int32_t PAWN_STEP = 8;
constexpr int32_t FILE_G = 6;
constexpr int32_t NO_HINT = -1;

bool isFileLetter(char c) { return c >= 'a' && c <= 'h'; }
bool isRankDigit(char c) { return c >= '1' && c <= '8'; }
bool onBoard(int32_t square) { return square >= 0 && square < 64; }
bool isMark(char c) { return charInSet(SAN_MARKS, c); }

// NO_SQUARE unless the text starts with a square on the board. The rank is
// read only after a file, so a text shorter than a square is not read past
// its end.
int32_t squareOfText(const char* text) {
    if (!isFileLetter(text[0]) || !isRankDigit(text[1])) return NO_SQUARE;
    return makeSquare(text[0] - 'a', text[1] - '1');
}

// NO_PROMOTION for a letter that names no piece a pawn may become.
int32_t promotionOfLetter(char letter) {
    switch (std::toupper((unsigned char)letter)) {
        case 'Q': return QUEEN;
        case 'R': return ROOK;
        case 'B': return BISHOP;
        case 'N': return KNIGHT;
        default: return NO_PROMOTION;
    }
}

bool isOneOf(const char* text, const char* const (&choices)[2]) {
    for (const char* choice : choices) {
        if (std::strcmp(text, choice) == 0) return true;
    }
    return false;
}

}  // namespace

bool endsMoveToken(char c) { return std::isspace((unsigned char)c) || charInSet(TOKEN_END_CHARACTERS, c); }

char sanPieceLetter[16];

// Both colours share the capital letter. moveToSan also indexes the table by bare type, which
// needs one of the two colour codes to add no bits to it.
int initPgnModule() {
    std::memset(sanPieceLetter, 0, sizeof(sanPieceLetter));
    const struct {
        int32_t type;
        char letter;
    } letters[] = {{KING, 'K'}, {ROOK, 'R'}, {KNIGHT, 'N'}, {BISHOP, 'B'}, {PAWN, 'P'}, {QUEEN, 'Q'}};
    for (const auto& entry : letters) {
        sanPieceLetter[entry.type | WHITE] = entry.letter;
        sanPieceLetter[entry.type | BLACK] = entry.letter;
    }
    return 0;
}

Move parseSanMove(const char* token, const Position* position) {
    char text[SAN_TOKEN_SIZE];
    int32_t length = 0;
    while (length < SAN_TOKEN_SIZE - 1) {
        const char c = token[length];
        if (c == '\0' || isMark(c) || endsMoveToken(c)) break;
        text[length++] = c;
    }
    text[length] = '\0';
    // A token is one move and its marks, or no move at all: letters glued
    // after it, or a text too long for any move, would otherwise be lost.
    const char* rest = token + length;
    while (isMark(*rest)) rest++;
    if (*rest != '\0' && !endsMoveToken(*rest)) return NO_MOVE;
    switch (text[0]) {
        case 'K': return parseSanPieceMove(position, text, KING);
        case 'Q': return parseSanPieceMove(position, text, QUEEN);
        case 'R': return parseSanPieceMove(position, text, ROOK);
        case 'B': return parseSanPieceMove(position, text, BISHOP);
        case 'N': return parseSanPieceMove(position, text, KNIGHT);
        case 'O':
        case '0': return parseSanCastling(position, text);
        default: break;
    }
    if (isFileLetter(text[0])) return parseSanPawnMove(position, text);
    return NO_MOVE;
}

Move parseSanCastling(const Position* position, const char* text) {
    const bool kingside = isOneOf(text, KINGSIDE_CASTLINGS);
    if (!kingside && !isOneOf(text, QUEENSIDE_CASTLINGS)) return NO_MOVE;
    const int32_t color = position->activeColor;
    const int32_t from = color == WHITE ? E1 : E8;
    // Castling moves the king; a rook or queen on its square that could make
    // the same two steps is no castling.
    if (position->board[from] != (KING | color)) return NO_MOVE;
    const int32_t to = color == WHITE ? (kingside ? G1 : C1) : (kingside ? G8 : C8);
    return packMove(from, to, 0);
}

Move parseSanPieceMove(const Position* position, const char* text, int32_t pieceType) {
    const int32_t length = (int32_t)std::strlen(text);
    if (length < 3) return NO_MOVE;
    const int32_t target = squareOfText(text + length - 2);
    if (target == NO_SQUARE) return NO_MOVE;
    // Between the piece letter and the target: at most a file hint, then at
    // most a rank hint, then at most a capture mark, in that order.
    const int32_t targetAt = length - 2;
    int32_t at = 1;
    int32_t fileHint = NO_HINT;
    int32_t rankHint = NO_HINT;
    if (at < targetAt && isFileLetter(text[at])) fileHint = text[at++] - 'a';
    if (at < targetAt && isRankDigit(text[at])) rankHint = text[at++] - '1';
    if (at < targetAt && text[at] == 'x') at++;
    if (at != targetAt) return NO_MOVE;
    const int32_t color = position->activeColor;
    if (fileHint != NO_HINT && rankHint != NO_HINT) {
        // The square names the mover outright; it must be the piece written.
        const int32_t from = makeSquare(fileHint, rankHint);
        if (position->board[from] != (pieceType | color)) return NO_MOVE;
        return packMove(from, target, 0);
    }
    Bitboard candidates = attackersOfSquare(position, target, color, position->allPieces) &
                          position->piecesByCode[pieceType | color];
    if (fileHint != NO_HINT) {
        candidates &= fileMask[fileHint];
    } else if (rankHint != NO_HINT) {
        candidates &= rankMask[rankHint];
    }
    if (candidates == 0) return NO_MOVE;
    // A text that fits the legal moves of two pieces names neither of them.
    // Without any legal one, the lowest candidate's move is left to the
    // caller's legality test, which refuses it.
    Move chosen = NO_MOVE;
    Move lowest = NO_MOVE;
    int32_t from;
    while ((from = popHighestSquare(&candidates)) >= 0) {
        const Move move = packMove(from, target, 0);
        lowest = move;
        if (!moveIsLegal(position, move)) continue;
        if (chosen != NO_MOVE) return NO_MOVE;
        chosen = move;
    }
    return chosen != NO_MOVE ? chosen : lowest;
}

Move parseSanPawnMove(const Position* position, const char* text) {
    // A file, optionally 'x' and the target's file, the target's rank, then
    // optionally '=' and the promotion piece; nothing else.
    if (!isFileLetter(text[0])) return NO_MOVE;
    const bool capture = text[1] == 'x';
    const char* square = capture ? text + 2 : text;
    const int32_t target = squareOfText(square);
    if (target == NO_SQUARE) return NO_MOVE;
    const char* after = square + 2;
    int32_t promotion = 0;
    if (after[0] == '=') {
        promotion = promotionOfLetter(after[1]);
        if (promotion == NO_PROMOTION) return NO_MOVE;
        after += 2;
    }
    if (after[0] != '\0') return NO_MOVE;
    const int32_t color = position->activeColor;
    const int32_t step = color == WHITE ? PAWN_STEP : -PAWN_STEP;
    int32_t from;
    if (capture) {
        from = makeSquare(text[0] - 'a', rankOf(target)) - step;
    } else {
        from = target - step;
        if (onBoard(from) && position->board[from] == NO_PIECE) from -= step;
    }
    // A pawn text moves a pawn, never the piece that stands behind its square.
    if (!onBoard(from) || position->board[from] != (PAWN | color)) return NO_MOVE;
    return packMove(from, target, promotion);
}

int32_t sanDisambiguation(Variation* variation, Move move) {
    const Position* position = &variation->currentPosition;
    const int32_t from = moveFrom(move);
    const int32_t to = moveTo(move);
    const int32_t piece = position->board[from];
    // Other pieces of the same kind and colour that reach the target; the mover itself is masked
    // out.
    Bitboard rivals = attackersOfSquare(position, to, position->activeColor, position->allPieces) &
                      position->piecesByCode[piece] & squareClearMask[from];
    int32_t bits = 0;
    int32_t square;
    while ((square = popHighestSquare(&rivals)) >= 0) {
        // A pinned rival cannot make the move, so it forces no hint.
        if (!moveIsLegal(position, packMove(square, to, movePromotion(move)))) continue;
        // Bits add up over all rivals. For a queen going h4-e1 with others on e4 and h1, one
        // shares the rank and the other the file, giving 7 and the full square "Qh4e1".
        bits |= SAN_RIVAL;
        if (fileOf(square) == fileOf(from)) bits |= SAN_RIVAL_ON_FILE;
        if (rankOf(square) == rankOf(from)) bits |= SAN_RIVAL_ON_RANK;
    }
    return bits;
}

char* moveToSan(Variation* variation, Move move, char* buffer) {
    Position* position = &variation->currentPosition;
    const int32_t from = moveFrom(move);
    const int32_t to = moveTo(move);
    char fromName[3];
    char toName[3];
    squareName(from, fromName);
    squareName(to, toName);
    if (!moveIsLegal(position, move)) {
        std::snprintf(buffer, SAN_TEXT_SIZE, "(illegal move: %s-%s)", fromName, toName);
        return buffer;
    }
    const char* checkMark = "";
    makeMove(variation, move);
    // After makeMove the side to move is the opponent, so this asks whether the move gives check.
    // Legal replies are counted only then, so stalemate gets no mark.
    if (!activeColorNotInCheck(&variation->currentPosition)) {
        MoveList legalMoves;
        getLegalMoves(variation, &legalMoves);
        checkMark = legalMoves.moveCount == 0 ? "#" : "+";
    }
    // position points at the record that makeMove changed; the board reads below need the mover
    // back on its origin square.
    unmakeLastMove(variation);

    const int32_t piece = position->board[from];
    char pieceText[2] = "";
    char fromText[3] = "";
    const char* captureMark = "";
    const char* targetText = toName;
    char promotionText[3] = "";
    if (pieceIsPawn(piece)) {
        // A change of file identifies a pawn capture even en passant, when the target square is
        // empty.
        if (fileOf(from) != fileOf(to)) {
            fromText[0] = (char)('a' + fileOf(from));
            fromText[1] = '\0';
            captureMark = "x";
        }
        if (movePromotion(move) != 0) {
            promotionText[0] = '=';
            promotionText[1] = sanPieceLetter[movePromotion(move)];
            promotionText[2] = '\0';
        }
    } else if (pieceIsKing(piece) && kingDistance[from][to] > 1) {
        // A king step longer than one square is castling; the text replaces the target and the
        // piece letter stays empty.
        targetText = fileOf(to) == FILE_G ? "O-O" : "O-O-O";
    } else {
        pieceText[0] = sanPieceLetter[pieceType(piece)];
        pieceText[1] = '\0';
        if (position->board[to] != NO_PIECE) captureMark = "x";
        const int32_t rivals = sanDisambiguation(variation, move);
        if (rivals & SAN_RIVAL) {
            if (rivals == (SAN_RIVAL | SAN_RIVAL_ON_FILE | SAN_RIVAL_ON_RANK)) {
                std::memcpy(fromText, fromName, sizeof(fromText));
            } else if (rivals == (SAN_RIVAL | SAN_RIVAL_ON_FILE)) {
                fromText[0] = fromName[1];
                fromText[1] = '\0';
            } else {
                // The file letter suffices when no rival shares the file, also when a rival shares
                // neither line: knights on b1 and f3 give "Nbd2".
                fromText[0] = fromName[0];
                fromText[1] = '\0';
            }
        }
    }
    std::snprintf(buffer, SAN_TEXT_SIZE, "%s%s%s%s%s%s", pieceText, fromText, captureMark, targetText,
                  promotionText, checkMark);
    return buffer;
}

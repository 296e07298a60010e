#include "formula/formula_shift.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "formula/cell_ref.hpp"

namespace tabulon {
namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters of names, references and numbers, bytes of multi-byte characters included.
bool isWordChar(char c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == '.' || c == '$' || c == '\\' || c == '?' ||
           static_cast<unsigned char>(c) >= 0x80;
}

std::size_t wordEnd(std::string_view formula, std::size_t at) {
    while (at < formula.size() && isWordChar(formula[at])) ++at;
    return at;
}

// A word before "(" is a function, before "[" a table, before "!" a sheet.
bool mayBeReference(std::string_view formula, std::size_t end) {
    return end == formula.size() || (formula[end] != '(' && formula[end] != '[' && formula[end] != '!');
}

// One end of a reference: B3, $B$3, a whole column (B, $B) or a whole row (3, $3).
struct RefEnd {
    int column = 0, row = 0;
    bool hasColumn = false, hasRow = false;
    bool fixedColumn = false, fixedRow = false;
};

std::optional<RefEnd> parseRefEnd(std::string_view word) {
    RefEnd end;
    std::size_t i = 0;
    bool dollar = i < word.size() && word[i] == '$';
    if (dollar) ++i;
    const std::size_t letters = i;
    for (; i < word.size() && isLetter(word[i]); ++i)
        if (i - letters < 3) end.column = end.column * 26 + ((word[i] | 0x20) - 'a' + 1);
    if (i - letters > 3 || end.column > maxColumnNumber) return std::nullopt;
    if (i > letters) {
        end.hasColumn = true;
        end.fixedColumn = dollar;
        dollar = i < word.size() && word[i] == '$';
        if (dollar) ++i;
    }
    if (i == word.size()) {
        if (!end.hasColumn || dollar) return std::nullopt;
        return end;
    }
    if (word[i] == '0' || word.size() - i > 7) return std::nullopt;
    auto [stop, error] = std::from_chars(word.data() + i, word.data() + word.size(), end.row);
    if (error != std::errc() || stop != word.data() + word.size() || end.row > maxRowNumber) return std::nullopt;
    end.hasRow = true;
    end.fixedRow = dollar;
    return end;
}

// False when the end leaves the sheet.
bool shiftEnd(RefEnd& end, int columns, int rows) {
    if (end.hasColumn && !end.fixedColumn) end.column += columns;
    if (end.hasRow && !end.fixedRow) end.row += rows;
    return (!end.hasColumn || (end.column >= 1 && end.column <= maxColumnNumber)) &&
           (!end.hasRow || (end.row >= 1 && end.row <= maxRowNumber));
}

// The end must lie on the sheet.
void appendEnd(std::string& out, const RefEnd& end) {
    if (end.hasColumn) {
        if (end.fixedColumn) out += '$';
        out += *columnNumberToLetters(end.column);
    }
    if (end.hasRow) {
        if (end.fixedRow) out += '$';
        out += std::to_string(end.row);
    }
}

// A word and, when it is a reference, the other end of its range; gives where the copy stops.
std::size_t shiftWord(std::string_view formula, std::size_t at, int columns, int rows, std::string& out) {
    const std::size_t end = wordEnd(formula, at);
    std::optional<RefEnd> first, second;
    if (mayBeReference(formula, end)) first = parseRefEnd(formula.substr(at, end - at));
    std::size_t stop = end;
    if (first && end + 1 < formula.size() && formula[end] == ':') {
        const std::size_t secondEnd = wordEnd(formula, end + 1);
        if (mayBeReference(formula, secondEnd)) second = parseRefEnd(formula.substr(end + 1, secondEnd - end - 1));
        if (second && second->hasColumn == first->hasColumn && second->hasRow == first->hasRow)
            stop = secondEnd;
        else
            second.reset();
    }
    // A lone column or row is a name or a number.
    if (!first || (!second && !(first->hasColumn && first->hasRow))) {
        out.append(formula.substr(at, end - at));
        return end;
    }
    if (!shiftEnd(*first, columns, rows) || (second && !shiftEnd(*second, columns, rows))) {
        out += "#REF!";
        return stop;
    }
    appendEnd(out, *first);
    if (second) {
        out += ':';
        appendEnd(out, *second);
    }
    return stop;
}

// A text in double quotes or a sheet name in single quotes; the quote doubled stands for itself.
std::size_t copyQuoted(std::string_view formula, std::size_t at, std::string& out) {
    const char quote = formula[at];
    std::size_t i = at + 1;
    while (i < formula.size()) {
        if (formula[i++] != quote) continue;
        if (i < formula.size() && formula[i] == quote)
            ++i;
        else
            break;
    }
    out.append(formula.substr(at, i - at));
    return i;
}

// A structured reference or an external workbook's number, nested brackets included; inside
// them a single quote escapes the next character.
std::size_t copyBracketed(std::string_view formula, std::size_t at, std::string& out) {
    std::size_t i = at;
    int depth = 0;
    while (i < formula.size()) {
        const char c = formula[i++];
        if (c == '\'')
            ++i;
        else if (c == '[')
            ++depth;
        else if (c == ']' && --depth == 0)
            break;
    }
    i = std::min(i, formula.size());
    out.append(formula.substr(at, i - at));
    return i;
}

// #REF!, #N/A, #DIV/0!, #NAME? and their kind; also the # after a spilling reference.
std::size_t copyErrorLiteral(std::string_view formula, std::size_t at, std::string& out) {
    std::size_t i = at + 1;
    while (i < formula.size() &&
           (isLetter(formula[i]) || isDigit(formula[i]) || formula[i] == '/' || formula[i] == '_'))
        ++i;
    if (i < formula.size() && (formula[i] == '!' || formula[i] == '?')) ++i;
    out.append(formula.substr(at, i - at));
    return i;
}

}  // namespace

std::string shiftFormula(std::string_view formula, int columns, int rows) {
    std::string out;
    out.reserve(formula.size() + 8);
    std::size_t i = 0;
    while (i < formula.size()) {
        const char c = formula[i];
        if (c == '"' || c == '\'')
            i = copyQuoted(formula, i, out);
        else if (c == '[')
            i = copyBracketed(formula, i, out);
        else if (c == '#')
            i = copyErrorLiteral(formula, i, out);
        else if (isWordChar(c))
            i = shiftWord(formula, i, columns, rows, out);
        else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace tabulon

/*
 * Checks JSON text for syntax and builds a Value from it, in two passes. The scanner runs as a
 * state machine with a stack of open brackets and stops at the first bad byte or just past the
 * first complete value. The second pass walks that accepted stretch with a Cursor, recursing into
 * arrays and objects and turning number literals into integers or doubles. The order matters
 * because the Cursor does not check syntax; the second pass adds failures of its own for numbers
 * out of range and for nesting too deep.
 */
#include "json/reader.hpp"

#include "text/quote.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

namespace tabulon::json {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A state machine over the text; containers_ holds the open '{' and '['.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    Result<std::size_t> run();

private:
    enum class State { beginValue, beginValueOrEnd, beginKey, beginKeyOrEnd, afterKey, afterValue };

    bool atEnd() const { return pos_ == text_.size(); }
    char current() const { return text_[pos_]; }
    void skipSpace() {
        while (!atEnd() && isSpace(current())) ++pos_;
    }
    Error unexpectedEnd() const { return makeError("unexpected EOF"); }
    // pos_ must still be on the offending byte and short of the end of the text, so the scan steps
    // test atEnd() first and do not advance past a byte they reject.
    Error invalid(std::string_view place) const {
        return makeError("invalid character " + text::quoteCharacter(text_.substr(pos_)) + " " + std::string(place));
    }
    // Each scans one token whose first byte is current(); no error means it was well-formed.
    std::optional<Error> scanString();
    std::optional<Error> scanNumber();
    std::optional<Error> scanLiteral();
    std::optional<Error> scanDigits(std::string_view place);
    std::optional<Error> beginValue(bool orEnd, State& next);
    std::optional<Error> afterValue(State& next);

    std::string_view text_;
    std::size_t pos_ = 0;
    // Grows on the heap instead of the call stack, so the scan itself sets no nesting limit.
    std::vector<char> containers_;
};

Result<std::size_t> Scanner::run() {
    skipSpace();
    if (atEnd()) return makeError("EOF");
    State state = State::beginValue;
    for (;;) {
        // Tested before white space is skipped, so the offset falls right behind the value, and
        // before the end test, so that a lone 1 at the end of the text counts as complete and not
        // as an unexpected EOF.
        if (state == State::afterValue && containers_.empty()) return pos_;
        skipSpace();
        if (atEnd()) return unexpectedEnd();
        std::optional<Error> error;
        switch (state) {
        case State::beginValue:
        case State::beginValueOrEnd: error = beginValue(state == State::beginValueOrEnd, state); break;
        case State::beginKey:
        case State::beginKeyOrEnd:
            if (state == State::beginKeyOrEnd && current() == '}') {
                ++pos_;
                containers_.pop_back();
                state = State::afterValue;
            } else if (current() != '"') {
                return invalid("looking for beginning of object key string");
            } else {
                error = scanString();
                state = State::afterKey;
            }
            break;
        case State::afterKey:
            if (current() != ':') return invalid("after object key");
            ++pos_;
            state = State::beginValue;
            break;
        case State::afterValue: error = afterValue(state); break;
        }
        if (error) return std::move(*error);
    }
}

// orEnd is true just after '[', which lets [] pass; in [1,] the comma leads to beginValue instead,
// so the ] is invalid there.
std::optional<Error> Scanner::beginValue(bool orEnd, State& next) {
    next = State::afterValue;
    switch (current()) {
    case '{':
        ++pos_;
        containers_.push_back('{');
        next = State::beginKeyOrEnd;
        return std::nullopt;
    case '[':
        ++pos_;
        containers_.push_back('[');
        next = State::beginValueOrEnd;
        return std::nullopt;
    case ']':
        if (!orEnd) break;
        ++pos_;
        containers_.pop_back();
        return std::nullopt;
    case '"': return scanString();
    case 't':
    case 'f':
    case 'n': return scanLiteral();
    default:
        if (current() == '-' || isDigit(current())) return scanNumber();
    }
    return invalid("looking for beginning of value");
}

// containers_ must not be empty, which run() ensures by returning first. next comes in as
// afterValue and stays so when a bracket closes, since the closed container is itself a finished
// value of the one around it.
std::optional<Error> Scanner::afterValue(State& next) {
    const bool inObject = containers_.back() == '{';
    if (current() == ',') {
        ++pos_;
        next = inObject ? State::beginKey : State::beginValue;
        return std::nullopt;
    }
    if (current() == (inObject ? '}' : ']')) {
        ++pos_;
        containers_.pop_back();
        return std::nullopt;
    }
    return invalid(inObject ? "after object key:value pair" : "after array element");
}

std::optional<Error> Scanner::scanString() {
    ++pos_;  // opening quote
    for (;;) {
        while (!atEnd()) {
            const auto c = static_cast<unsigned char>(current());
            // Raw control characters end the run and are rejected below. The cast keeps bytes from
            // 0x80 up from turning negative where char is signed; they pass unchecked, and the
            // Cursor replaces invalid UTF-8.
            if (c < 0x20 || c == '"' || c == '\\') break;
            ++pos_;
        }
        if (atEnd()) return unexpectedEnd();
        const char c = current();
        if (c == '"') {
            ++pos_;
            return std::nullopt;
        }
        if (c != '\\') return invalid("in string literal");
        ++pos_;
        if (atEnd()) return unexpectedEnd();
        switch (current()) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': ++pos_; break;
        case 'u':
            ++pos_;
            for (int i = 0; i < 4; ++i, ++pos_) {
                if (atEnd()) return unexpectedEnd();
                if (!isHex(current())) return invalid("in \\u hexadecimal character escape");
            }
            break;
        default: return invalid("in string escape code");
        }
    }
}

// One or more digits; place names where a missing first digit was expected.
std::optional<Error> Scanner::scanDigits(std::string_view place) {
    if (atEnd()) return unexpectedEnd();
    if (!isDigit(current())) return invalid(place);
    while (!atEnd() && isDigit(current())) ++pos_;
    return std::nullopt;
}

// A number may end at the end of the text: at the top level that completes it.
std::optional<Error> Scanner::scanNumber() {
    if (current() == '-') ++pos_;
    // A leading zero stands alone: in [01] the number ends after the 0, and the 1 is then reported
    // as invalid after array element.
    if (!atEnd() && current() == '0') {
        ++pos_;
    } else if (auto error = scanDigits("in numeric literal")) {
        return error;
    }
    if (!atEnd() && current() == '.') {
        ++pos_;
        if (auto error = scanDigits("after decimal point in numeric literal")) return error;
    }
    if (!atEnd() && (current() == 'e' || current() == 'E')) {
        ++pos_;
        if (!atEnd() && (current() == '+' || current() == '-')) ++pos_;
        if (auto error = scanDigits("in exponent of numeric literal")) return error;
    }
    return std::nullopt;
}

std::optional<Error> Scanner::scanLiteral() {
    // The first byte has picked the word, so the comparison starts at the second; trux gives
    // invalid character 'x' in literal true (expecting 'e').
    const std::string_view word = current() == 't' ? "true" : current() == 'f' ? "false" : "null";
    ++pos_;
    for (std::size_t i = 1; i < word.size(); ++i, ++pos_) {
        if (atEnd()) return unexpectedEnd();
        if (current() != word[i]) {
            return invalid("in literal " + std::string(word) + " (expecting " + text::quoteCharacter(word.substr(i)) +
                           ")");
        }
    }
    return std::nullopt;
}

// Decimal exponent of the first non-zero digit of a well-formed number literal,
// saturated far beyond the double range.
long long leadingExponent(std::string_view literal) {
    const std::size_t exponentAt = std::min(literal.find_first_of("eE"), literal.size());
    const std::size_t pointAt = std::min(literal.find('.'), exponentAt);
    const std::size_t start = literal.front() == '-' ? 1 : 0;
    // With 0.001e5 the point is at 1, so position starts at 0; the three zeros bring it to -3 and
    // the exponent 5 makes the result 2, as the number is 100.
    long long position = static_cast<long long>(pointAt - start) - 1;  // exponent of the first digit
    for (std::size_t i = start; i < exponentAt; ++i) {
        if (literal[i] == '.') continue;
        if (literal[i] != '0') break;
        --position;
    }
    long long exponent = 0;
    for (std::size_t i = exponentAt + 1; i < literal.size(); ++i) {
        // Stops growing once it reaches a billion, so the value stays below ten billion and cannot
        // overflow, however many digits follow.
        if (isDigit(literal[i]) && exponent < 1'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
    }
    if (exponentAt + 1 < literal.size() && literal[exponentAt + 1] == '-') exponent = -exponent;
    return position + exponent;
}

Result<Value> readNumber(std::string_view literal) {
    const char* first = literal.data();
    const char* last = first + literal.size();
    // "-0" stays a double so that its sign survives.
    if (literal.find_first_of(".eE") == std::string_view::npos && literal != "-0") {
        std::int64_t integer = 0;
        // 9223372036854775808 is one past the 64-bit maximum, so the conversion fails here and the
        // literal is read as a double below.
        if (std::from_chars(first, last, integer).ec == std::errc()) return Value(integer);
    }
    double number = 0;
    // from_chars reports too large and too small with the same error, so the decimal exponent
    // separates them: 1e400 gives 400 and fails, 1e-400 gives -400 and becomes zero.
    if (std::from_chars(first, last, number).ec != std::errc()) {
        // Out of range: beyond the largest double fails, below the smallest is zero.
        if (leadingExponent(literal) > 0) return makeError("number " + std::string(literal) + " is out of range");
        number = literal.front() == '-' ? -0.0 : 0.0;
    }
    return Value(number);
}

Result<Value> readNested(Cursor& cursor, int depth) {
    switch (cursor.peek()) {
    case Cursor::Kind::null: cursor.readNull(); return Value();
    case Cursor::Kind::boolean: return Value(cursor.readBool());
    case Cursor::Kind::number: return readNumber(cursor.readNumber());
    case Cursor::Kind::string: return Value(cursor.readString());
    default: break;
    }
    // Scalars have returned above, so the limit counts containers: 1000 nested arrays pass, the
    // 1001st fails, and a number inside the 1000th is still read. This bounds the recursion.
    if (depth >= maxReadDepth) {
        return makeError("nesting deeper than " + std::to_string(maxReadDepth) + " levels");
    }
    if (cursor.peek() == Cursor::Kind::array) {
        Array array;
        cursor.enterArray();
        while (cursor.nextElement()) {
            Result<Value> element = readNested(cursor, depth + 1);
            RETURN_IF_ERROR(element);
            array.push_back(std::move(element).value());
        }
        return Value(std::move(array));
    }
    Object object;
    cursor.enterObject();
    std::string key;
    while (cursor.nextMember(key)) {
        Result<Value> member = readNested(cursor, depth + 1);
        RETURN_IF_ERROR(member);
        object.insert_or_assign(key, std::move(member).value());
    }
    return Value(std::move(object));
}

}  // namespace

Result<std::size_t> scanValue(std::string_view text) { return Scanner(text).run(); }

Result<Value> readValue(std::string_view text) {
    Result<std::size_t> end = scanValue(text);
    RETURN_IF_ERROR(end);
    // Cut at the end of the value because the Cursor takes number bytes greedily: 01 scans as a 0
    // that ends at offset 1, but uncut it would be read as 01 and give 1.
    Cursor cursor(text.substr(0, *end));
    return readNested(cursor, 0);
}

}  // namespace tabulon::json

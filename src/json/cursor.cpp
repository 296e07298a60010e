/*
 * Walks JSON text that a scan has already accepted, token by token, with one position shared by
 * all the methods. Since the syntax is known to be good, most reads index the text without bounds
 * checks and step over colons and literals without looking at them. A caller enters a container,
 * then alternates nextMember or nextElement with reading or skipping one value, until false
 * reports that the closing bracket has been consumed.
 */
#include "json/reader.hpp"

#include "text/utf8.hpp"

namespace tabulon::json {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

char32_t readHex4(const char* p) {
    return char32_t(hexValue(p[0]) << 12 | hexValue(p[1]) << 8 | hexValue(p[2]) << 4 | hexValue(p[3]));
}

bool isNumberByte(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

}  // namespace

void Cursor::skipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
        ++pos_;
    }
}

Cursor::Kind Cursor::peek() {
    skipSpace();
    switch (text_[pos_]) {
    case 'n': return Kind::null;
    case 't':
    case 'f': return Kind::boolean;
    case '"': return Kind::string;
    case '[': return Kind::array;
    case '{': return Kind::object;
    default: return Kind::number;
    }
}

void Cursor::readNull() {
    skipSpace();
    pos_ += 4;
}

bool Cursor::readBool() {
    skipSpace();
    const bool value = text_[pos_] == 't';
    pos_ += value ? 4 : 5;
    return value;
}

std::string_view Cursor::readNumber() {
    skipSpace();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isNumberByte(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
}

std::string Cursor::readString() {
    std::string out;
    readString(out);
    return out;
}

void Cursor::readString(std::string& out, std::size_t kept) {
    skipSpace();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    out.clear();
    std::string scratch;  // an escape's text, before it is kept
    // Cuts a piece at the limit: with kept at 4 and 3 bytes held, a 2-byte piece adds 1 byte.
    // Parsing goes on past the limit so that pos_ still ends up behind the closing quote.
    auto keep = [&](std::string_view piece) {
        if (out.size() < kept) out.append(piece.substr(0, kept - out.size()));
    };
    // runStart marks the first byte not yet kept; plain bytes are copied as one run when an
    // escape, an invalid byte or the closing quote ends it.
    std::size_t runStart = ++pos_;
    for (;;) {
        const unsigned char c = bytes[pos_];
        if (c == '"' || c == '\\') {
            keep(text_.substr(runStart, pos_ - runStart));
            ++pos_;
            if (c == '"') return;
            const char escape = text_[pos_++];
            switch (escape) {
            case 'b': keep("\b"); break;
            case 'f': keep("\f"); break;
            case 'n': keep("\n"); break;
            case 'r': keep("\r"); break;
            case 't': keep("\t"); break;
            case 'u': {
                char32_t code = readHex4(text_.data() + pos_);
                pos_ += 4;
                if (text::isHighSurrogate(code) || text::isLowSurrogate(code)) {
                    char32_t low = 0;
                    const bool pair = text::isHighSurrogate(code) && pos_ + 6 <= text_.size() && text_[pos_] == '\\' &&
                                      text_[pos_ + 1] == 'u' &&
                                      text::isLowSurrogate(low = readHex4(text_.data() + pos_ + 2));
                    if (pair) {
                        code = text::combineSurrogates(code, low);
                        pos_ += 6;
                    } else {
                        code = text::replacementCharacter;
                    }
                }
                scratch.clear();
                text::appendUtf8(scratch, code);
                keep(scratch);
                break;
            }
            default: keep(std::string_view(&escape, 1)); break;  // " \ /
            }
            runStart = pos_;
        } else if (c < 0x80) {
            ++pos_;
        } else if (const std::size_t length = text::validSequenceLength(bytes + pos_, text_.size() - pos_)) {
            pos_ += length;
        } else {
            keep(text_.substr(runStart, pos_ - runStart));
            scratch.clear();
            text::appendUtf8(scratch, text::replacementCharacter);
            keep(scratch);
            // Moves on by a single byte, so two stray bytes in a row give two replacement
            // characters.
            runStart = ++pos_;
        }
    }
}

void Cursor::skipString() {
    ++pos_;
    for (;;) {
        const char c = text_[pos_];
        if (c == '"') break;
        pos_ += c == '\\' ? 2 : 1;
    }
    ++pos_;
}

void Cursor::skipValue() {
    switch (peek()) {
    case Kind::string: skipString(); return;
    case Kind::number: readNumber(); return;
    case Kind::null:
    case Kind::boolean:
        while (pos_ < text_.size() && text_[pos_] >= 'a' && text_[pos_] <= 'z') ++pos_;
        return;
    default: break;
    }
    // Inside a container only the brackets outside strings matter.
    int depth = 0;
    // peek() has left pos_ on the opening bracket, so the first pass raises depth to 1. For
    // [[1],2] depth goes 1, 2, 1, 0 and the loop stops just past the last bracket.
    do {
        const char c = text_[pos_];
        if (c == '"') {
            skipString();
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        ++pos_;
    } while (depth > 0);
}

void Cursor::enterObject() {
    skipSpace();
    ++pos_;
}

void Cursor::enterArray() {
    skipSpace();
    ++pos_;
}

bool Cursor::nextMember(std::string& key) {
    skipSpace();
    if (text_[pos_] == '}') {
        ++pos_;
        return false;
    }
    // The first member has no comma before it, so the comma is optional here; the value of the
    // previous member must have been read or skipped by now.
    if (text_[pos_] == ',') ++pos_;
    readString(key);
    skipSpace();
    ++pos_;  // colon
    return true;
}

bool Cursor::nextElement() {
    skipSpace();
    if (text_[pos_] == ']') {
        ++pos_;
        return false;
    }
    if (text_[pos_] == ',') ++pos_;
    return true;
}

}  // namespace tabulon::json

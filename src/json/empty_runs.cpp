/*
 * Packs long runs of empty array elements into fixed-size marks and expands them again. Runs below
 * a threshold go out as plain text and longer ones as one or more marks; the size functions use
 * the same threshold and splitting as the writer, so their sums match the bytes written. Expansion
 * copies the text between marks and keeps an unfinished run in the object, so that it can go on in
 * the next output buffer.
 */
#include "json/empty_runs.hpp"

#include <algorithm>
#include <cstring>

namespace tabulon::json {
namespace {

constexpr std::string_view marks("\x01\x02", 2);
// Shorter runs are written out: a mark costs as much as a couple of elements.
constexpr std::size_t shortestMarked = 8;
constexpr std::size_t longestMark = 99999;

std::string_view elementText(EmptyElement element) { return element == EmptyElement::string ? "\"\"," : "null,"; }

// The run a mark at the start of `text` stands for.
std::size_t markedCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 1; i < emptyRunMarkBytes; ++i) count = count * 10 + static_cast<std::size_t>(text[i] - '0');
    return count;
}

char* writeElements(char* out, std::size_t count, std::string_view element) {
    for (std::size_t i = 0; i < count; ++i, out += element.size()) std::memcpy(out, element.data(), element.size());
    return out;
}

}  // namespace

std::size_t emptyRunRoom(std::size_t count, EmptyElement element) {
    if (count < shortestMarked) return count * elementText(element).size();
    // Rounds up to whole marks: 100000 elements need two, one for 99999 and one for 1, so 12
    // bytes.
    return (count + longestMark - 1) / longestMark * emptyRunMarkBytes;
}

char* writeEmptyRun(char* out, std::size_t count, EmptyElement element) {
    if (count < shortestMarked) return writeElements(out, count, elementText(element));
    while (count > 0) {
        std::size_t run = std::min(count, longestMark);
        count -= run;
        *out++ = static_cast<char>(element);
        // Fills the digits from the last to the first, with leading zeros: 20 becomes 00020.
        for (int digit = 4; digit >= 0; --digit, run /= 10) out[digit] = static_cast<char>('0' + run % 10);
        out += emptyRunMarkBytes - 1;
    }
    return out;
}

std::size_t appendEmptyRun(std::string& out, std::size_t count, EmptyElement element) {
    const std::size_t at = out.size();
    out.resize(at + emptyRunRoom(count, element));
    out.resize(static_cast<std::size_t>(writeEmptyRun(out.data() + at, count, element) - out.data()));
    return emptyRunExtra(count, element);
}

std::size_t emptyRunExtra(std::size_t count, EmptyElement element) {
    return count < shortestMarked ? 0 : count * elementText(element).size() - emptyRunRoom(count, element);
}

std::size_t markedExtra(std::string_view text) {
    std::size_t extra = 0;
    for (std::size_t at = text.find_first_of(marks); at != std::string_view::npos;
         at = text.find_first_of(marks, at + emptyRunMarkBytes)) {
        const std::size_t count = markedCount(text.substr(at));
        // The second mark of a split run may stand for a single element, where 3 - 6 wraps below
        // zero; the unsigned sum still comes out right, 299991 - 3 = 299988 for 100000 empty
        // strings.
        extra += count * elementText(static_cast<EmptyElement>(text[at])).size() - emptyRunMarkBytes;
    }
    return extra;
}

// The room is computed exactly, so one expandInto call finishes the job. text must not be a view
// into out, since the resize may move its storage.
void appendExpanded(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    out.resize(at + text.size() + markedExtra(text));
    MarkExpander expander(text);
    expander.expandInto(out.data() + at, out.size() - at);
}

std::size_t MarkExpander::expandInto(char* out, std::size_t room) {
    char* const start = out;
    char* const end = out + room;
    while (out < end) {
        if (runLeft_ > 0) {
            // Elements are written whole: 7 bytes of room take one null with its comma, and the
            // call returns 5 with the rest of the run kept for later.
            const std::size_t fit = std::min(runLeft_, static_cast<std::size_t>(end - out) / element_.size());
            if (fit == 0) break;
            out = writeElements(out, fit, element_);
            runLeft_ -= fit;
            continue;
        }
        if (rest_.empty()) break;
        const std::size_t plain = std::min(rest_.find_first_of(marks), rest_.size());
        const std::size_t copied = std::min(plain, static_cast<std::size_t>(end - out));
        std::memcpy(out, rest_.data(), copied);
        out += copied;
        rest_.remove_prefix(copied);
        if (copied < plain || rest_.empty()) continue;
        element_ = elementText(static_cast<EmptyElement>(rest_[0]));
        runLeft_ = markedCount(rest_);
        rest_.remove_prefix(emptyRunMarkBytes);
    }
    return static_cast<std::size_t>(out - start);
}

}  // namespace tabulon::json

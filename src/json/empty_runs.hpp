#pragma once
// Runs of empty array elements in encoded JSON, held as short marks until the text is sent: a
// sparse row padded out to a far column would otherwise take hundreds of times the memory of
// its cells. A mark starts with a control character, which encoded JSON never holds raw, then
// gives its length in five digits.
#include <cstddef>
#include <string>
#include <string_view>

namespace tabulon::json {

enum class EmptyElement : char {
    string = '\x01',  // `"",`
    null = '\x02',    // `null,`
};

constexpr std::size_t emptyRunMarkBytes = 6;
// The most bytes writeEmptyRun writes.
std::size_t emptyRunRoom(std::size_t count, EmptyElement element);
// `count` empty elements, each followed by a comma, at `out`; short runs are written out, long
// ones as marks. Gives the end.
char* writeEmptyRun(char* out, std::size_t count, EmptyElement element);
// The same at the end of `out`; gives what its marks add once expanded (emptyRunExtra).
std::size_t appendEmptyRun(std::string& out, std::size_t count, EmptyElement element);
// What writing `count` elements adds to the text once its marks are expanded.
std::size_t emptyRunExtra(std::size_t count, EmptyElement element);

// What the marks in `text` add once expanded.
std::size_t markedExtra(std::string_view text);
// Appends `text` with its marks expanded.
void appendExpanded(std::string& out, std::string_view text);

// Expands a marked text a piece at a time.
class MarkExpander {
public:
    explicit MarkExpander(std::string_view text) : rest_(text) {}
    bool done() const { return rest_.empty() && runLeft_ == 0; }
    // Writes up to `room` bytes of the expansion (at least one element's worth, 5); gives the
    // bytes written.
    std::size_t expandInto(char* out, std::size_t room);

private:
    std::string_view rest_;
    std::size_t runLeft_ = 0;  // elements of the current run still to write
    std::string_view element_;
};

}  // namespace tabulon::json

#pragma once
// A quick reader for the rows that spreadsheet writers usually store: <row> with <c> cells whose
// children are <v> and <f>, names without prefixes, no references to decode in the values, no
// comments. A row in any other form, or damaged, is left to the full tokenizer, which then also
// gives the exact error; so the scanner never decides anything the tokenizer would decide
// differently.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tabulon {

// A stored cell as its attributes and children give it, before it becomes a display text.
struct StoredCell {
    std::optional<std::string_view> ref;    // r
    std::optional<std::string_view> style;  // s
    std::string_view type;                  // t, empty when not given
    std::string_view value;                 // text of <v> (or of the inline string)
    bool hasValue = false;
    bool hasFormula = false;
};

struct PlainRow {
    std::optional<std::string_view> number;  // r
    std::vector<StoredCell> cells;
    std::size_t end = 0;  // just after the row's end tag
};

class PlainRowScanner {
public:
    // Scans the row element starting at `pos` (white space before it skipped). Fills `row` and returns true only when
    // the whole row is in the plain form.
    bool scan(std::string_view xml, std::size_t pos, PlainRow& row);

private:
    // The attributes of the tag just read whose local names the reader asks for; the first one of
    // each name counts, as with the tokenizer.
    struct Wanted {
        std::optional<std::string_view> r, s, t;
    };

    bool cell(StoredCell& cell);
    // A cell's attributes in the form writers use, straight into the cell; false for any other
    // form, with the position unmoved (the caller then sets all three attributes).
    bool cellTagInWriterOrder(StoredCell& cell);
    // Any attributes the tokenizer would read without decoding.
    bool tagAttributes();
    bool text(std::string_view& out);
    bool formulaText();
    void skipSpace();
    template <std::size_t N>
    bool literal(const char (&text)[N]);
    bool startsElement(char name) const;

    const char* p_ = nullptr;
    const char* end_ = nullptr;
    bool selfClosing_ = false;
    Wanted wanted_;
};

}  // namespace tabulon

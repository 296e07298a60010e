#pragma once
// The shared-string table, read in one streaming pass. A rich-text item is the texts of its runs
// joined; phonetic runs are not part of the text. Texts are read with their _xHHHH_ escapes
// decoded.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tabulon {

namespace xml {
class PullTokenizer;
}

class SharedStrings {
public:
    // `xml` must outlive the table: a text that needs no decoding is read where it stands.
    static Result<SharedStrings> parse(std::string_view xml);
    // The first `items` items only, from a part's leading bytes: what follows them is not read,
    // so it may be cut anywhere. Fewer when the table holds fewer.
    static Result<SharedStrings> parseLeading(std::string_view xml, std::size_t items);

    std::size_t size() const { return items_.size(); }
    // The memory of the table itself, its part's XML not counted.
    std::size_t memoryBytes() const { return decoded_.capacity() + items_.capacity() * sizeof(Item); }
    std::string_view at(std::size_t index) const {
        const Item& item = items_[index];
        return (item.decoded ? std::string_view(decoded_) : xml_).substr(item.begin, item.size);
    }

private:
    struct Item {
        std::size_t begin : 63;  // in the XML, or in decoded_
        std::size_t decoded : 1;
        std::size_t size;
    };
    bool readItem(xml::PullTokenizer& tokenizer);
    static Result<SharedStrings> parseItems(std::string_view xml, std::size_t items);

    std::string_view xml_;
    std::string decoded_;  // the texts put together from several runs or decoded
    std::vector<Item> items_;
};

// Appends the text of a string item (<si> or <is>) whose start tag was just read, and reads past
// its end tag. Returns false on a syntax error.
bool appendStringItem(xml::PullTokenizer& tokenizer, std::string& out);

// The same with the text as stored, _xHHHH_ escapes kept: the form in which new texts are
// compared with it. `plain`, when given, tells whether the item is a single <t> with no runs or
// phonetic parts: only such items may be shared by new texts.
bool appendStoredStringItem(xml::PullTokenizer& tokenizer, std::string& out, bool* plain = nullptr);

}  // namespace tabulon

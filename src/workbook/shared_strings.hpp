#pragma once
// The shared-string table, read in one streaming pass. A rich-text item is the texts of its runs
// joined; phonetic runs are not part of the text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tabulon {

namespace package { class PullTokenizer; }

class SharedStrings {
public:
    static Result<SharedStrings> parse(std::string_view xml);

    std::size_t size() const { return ends_.size(); }
    std::string_view at(std::size_t index) const {
        std::size_t begin = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(text_).substr(begin, ends_[index] - begin);
    }

private:
    std::string text_;
    std::vector<std::size_t> ends_;
};

// Appends the text of a string item (<si> or <is>) whose start tag was just read, and reads past
// its end tag. Returns false on a syntax error. `plain`, when given, tells whether the item is a
// single <t> with no runs or phonetic parts: only such items may be shared by new texts.
bool appendStringItem(package::PullTokenizer& tokenizer, std::string& out, bool* plain = nullptr);

}  // namespace tabulon

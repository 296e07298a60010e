#pragma once
// The bytes of a part held in memory: given whole, or written once into memory that is not
// cleared first (an inflated part of tens of megabytes would otherwise be written twice).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "memory/memory_pages.hpp"

namespace tabulon::package {

class PartBytes {
public:
    PartBytes() = default;
    explicit PartBytes(std::string text) : text_(std::move(text)) {}
    // `size` bytes that the caller writes before anything reads them.
    static PartBytes forOverwrite(std::size_t size) {
        PartBytes bytes;
        bytes.raw_ = std::make_unique_for_overwrite<char[]>(size);
        bytes.rawSize_ = size;
        memory::preferHugePages(bytes.raw_.get(), size);
        return bytes;
    }

    char* data() { return raw_ ? raw_.get() : text_.data(); }
    std::size_t size() const { return raw_ ? rawSize_ : text_.size(); }
    std::string_view view() const { return raw_ ? std::string_view(raw_.get(), rawSize_) : std::string_view(text_); }

private:
    std::string text_;
    std::unique_ptr<char[]> raw_;
    std::size_t rawSize_ = 0;
};

}  // namespace tabulon::package

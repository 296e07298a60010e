#pragma once
// A part's text deflated while it is being written: each full piece is deflated on another thread
// as a segment of its own (segmented_deflate.hpp), so that a large sheet's text is never held
// whole beside the tables it is written from.
#include <cstddef>
#include <deque>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "package/segmented_deflate.hpp"
#include "result.hpp"

namespace tabulon::package {

class StreamingDeflater {
public:
    StreamingDeflater() = default;
    StreamingDeflater(const StreamingDeflater&) = delete;
    StreamingDeflater& operator=(const StreamingDeflater&) = delete;
    ~StreamingDeflater();

    // Where the text is appended a little at a time; spill() passes it on once a piece is full.
    std::string& text() { return text_; }
    void spill();
    // Appends text of any length, a piece at a time.
    void append(std::string_view text);
    // The whole text deflated as one stream; the deflater is spent. Fails with the compressor's text.
    Result<DeflatedPart> finish();

private:
    void send(bool last);
    void collectOldest();

    std::string text_;
    std::deque<std::future<Result<std::string>>> inFlight_;
    // Joined at the end: one string grown as they come would leave a trail of its old copies.
    std::vector<std::string> segments_;
    DeflatedPart out_;
    Status failed_;
};

}  // namespace tabulon::package

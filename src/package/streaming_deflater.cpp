#include "package/streaming_deflater.hpp"

#include <algorithm>
#include <utility>

#include <libdeflate.h>

namespace tabulon::package {
namespace {

// zlib's level 5 in 1 MiB pieces deflates sheet XML within 2% of the size libdeflate's level 5
// gives the whole part, at about its time once the pieces share two threads.
constexpr int pieceLevel = 5;
constexpr std::size_t pieceSize = std::size_t{1} << 20;
// Pieces deflating at once: with the writer's own thread, what two cores keep busy, and what
// bounds the text held.
constexpr std::size_t piecesInFlight = 2;

}  // namespace

StreamingDeflater::~StreamingDeflater() {
    for (auto& piece : inFlight_) piece.wait();
}

void StreamingDeflater::spill() {
    if (text_.size() >= pieceSize) send(false);
}

void StreamingDeflater::append(std::string_view text) {
    while (!text.empty()) {
        const std::size_t room = text_.size() < pieceSize ? pieceSize - text_.size() : 0;
        text_.append(text.substr(0, room));
        text.remove_prefix(std::min(room, text.size()));
        spill();
    }
}

void StreamingDeflater::send(bool last) {
    out_.crc32 = libdeflate_crc32(out_.crc32, text_.data(), text_.size());
    out_.size += text_.size();
    inFlight_.push_back(std::async(std::launch::async, [piece = std::exchange(text_, {}), last] {
        return deflateSegment(piece, last, pieceLevel);
    }));
    if (inFlight_.size() > piecesInFlight) collectOldest();
    if (!last) text_.reserve(pieceSize + pieceSize / 8);
}

void StreamingDeflater::collectOldest() {
    Result<std::string> deflated = inFlight_.front().get();
    inFlight_.pop_front();
    if (!deflated) {
        if (failed_.ok()) failed_ = Error{deflated.error()};
        return;
    }
    segments_.push_back(std::move(*deflated));
}

Result<DeflatedPart> StreamingDeflater::finish() {
    send(true);
    while (!inFlight_.empty()) collectOldest();
    RETURN_IF_ERROR(failed_);
    std::size_t bytes = 0;
    for (const std::string& segment : segments_) bytes += segment.size();
    out_.compressed.reserve(bytes);
    for (const std::string& segment : segments_) out_.compressed += segment;
    segments_.clear();
    return std::move(out_);
}

}  // namespace tabulon::package

/*
 * Inflates one raw deflate stream through zlib in rounds, so a caller can stop once enough bytes
 * are out. Each round of inflateTo hands zlib the next input, lets the output double when it is
 * full and carries the CRC-32 on over the new bytes. The declared size and CRC-32 can be checked
 * only when the stream ends, so output read before finished() is still unverified. A failure is
 * kept as text, and later inflateTo calls return it without touching zlib.
 */
#include "package/streaming_inflater.hpp"

#include <algorithm>
#include <limits>

#include <libdeflate.h>
#include <zlib.h>

namespace tabulon::package {

namespace {

// The first room for output. A declared size of 100,000 gives rooms of 65,536 and then 100,001
// bytes, the cap in inflateTo.
constexpr std::size_t firstRoom = std::size_t{64} << 10;

}  // namespace

// Held through a pointer because zlib's inner state points back at its z_stream, which therefore
// must not change address when the inflater is moved.
struct StreamingInflater::Stream {
    z_stream z{};
    bool open = false;
    ~Stream() {
        if (open) inflateEnd(&z);
    }
};

StreamingInflater::StreamingInflater(std::string_view compressed, const ZipEntry& entry)
    : stream_(std::make_unique<Stream>()), declared_(entry.uncompressedSize), crc32_(entry.crc32) {
    if (entry.uncompressedSize > (entry.compressedSize + 1) * maxDeflateRatio) {
        error_ = "flate: corrupt input";
        return;
    }
    z_stream& z = stream_->z;
    // zlib takes its input through a non-const pointer but never writes to it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = 0;
    stream_->open = inflateInit2(&z, -15) == Z_OK;  // raw deflate, as ZIP stores it
    if (!stream_->open) error_ = "zip: out of memory";
    remainingIn_ = compressed.size();
}

// Defaulted here, where Stream is complete, since unique_ptr needs its destructor.
StreamingInflater::StreamingInflater(StreamingInflater&&) noexcept = default;
StreamingInflater& StreamingInflater::operator=(StreamingInflater&&) noexcept = default;
StreamingInflater::~StreamingInflater() = default;

Status StreamingInflater::fail(std::string text) {
    error_ = std::move(text);
    return makeError(error_);
}

Status StreamingInflater::inflateTo(std::size_t bytes) {
    if (!error_.empty()) return makeError(error_);
    z_stream& z = stream_->z;
    // One byte past the declared size is room enough to tell that the data runs longer.
    const std::uint64_t cap = declared_ + 1;
    while (!finished_ && produced_ < bytes) {
        if (produced_ == out_.size()) {
            if (produced_ >= cap) return fail("zip: uncompressed size does not match the directory");
            const auto grown =
                static_cast<std::size_t>(std::min<std::uint64_t>(std::max(firstRoom, out_.size() * 2), cap));
            if (charge_)
                if (Status held = charge_->to(out_.capacity() + grown); !held) return fail(held.error());
            out_.resize(grown);
        }
        constexpr std::size_t most = std::numeric_limits<uInt>::max();
        if (z.avail_in == 0 && remainingIn_ > 0) {
            z.avail_in = static_cast<uInt>(std::min(remainingIn_, most));
            remainingIn_ -= z.avail_in;
        }
        // Set anew each round, because resize may have moved the buffer.
        z.next_out = reinterpret_cast<Bytef*>(out_.data() + produced_);
        z.avail_out = static_cast<uInt>(std::min(out_.size() - produced_, most));
        const Bytef* before = z.next_out;
        int status = ::inflate(&z, Z_NO_FLUSH);
        std::size_t made = static_cast<std::size_t>(z.next_out - before);
        runningCrc_ = libdeflate_crc32(runningCrc_, before, made);
        produced_ += made;
        if (status == Z_STREAM_END) {
            finished_ = true;
        } else if (status == Z_MEM_ERROR) {
            return fail("zip: out of memory");
        } else if (status != Z_OK) {
            // Data that stops before its end comes here too: nothing more can be made of it.
            return fail("flate: corrupt input");
        }
    }
    // Enough bytes are out but the stream goes on, so neither check can be made yet.
    if (!finished_) return {};
    if (produced_ != declared_) return fail("zip: uncompressed size does not match the directory");
    if (runningCrc_ != crc32_) return fail("zip: checksum error");
    return {};
}

std::string StreamingInflater::take() && {
    out_.resize(produced_);
    produced_ = 0;
    return std::move(out_);
}

}  // namespace tabulon::package

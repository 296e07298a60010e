#pragma once
// Inflating a ZIP entry a piece at a time, for readers that may need only the beginning of a part:
// the output grows with what has been inflated, never to the declared size up front.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "memory/request_memory.hpp"
#include "package/zip_reader.hpp"
#include "result.hpp"

namespace tabulon::package {

class StreamingInflater {
public:
    // `compressed` is the entry's raw deflate data (rawEntryData); it must outlive the inflater.
    StreamingInflater(std::string_view compressed, const ZipEntry& entry);
    StreamingInflater(StreamingInflater&&) noexcept;
    StreamingInflater& operator=(StreamingInflater&&) noexcept;
    ~StreamingInflater();

    // Inflates until at least `bytes` are out or the data ends; at the end checks the declared
    // size and the CRC-32. An error stays: later calls give it again.
    Status inflateTo(std::size_t bytes);
    // Reserves the output's room with `charge` before it grows (the old room and the new one while
    // it moves); a reservation that fails is the inflater's error.
    void chargeGrowth(memory::GrowthCharge& charge) { charge_ = &charge; }
    std::string_view output() const { return std::string_view(out_).substr(0, produced_); }
    bool finished() const { return finished_; }
    // The bytes inflated so far; the inflater is spent.
    std::string take() &&;

private:
    struct Stream;
    Status fail(std::string text);

    std::unique_ptr<Stream> stream_;
    std::uint64_t declared_;
    std::uint32_t crc32_;
    std::uint32_t runningCrc_ = 0;
    std::size_t remainingIn_ = 0;  // compressed bytes not yet handed to zlib
    std::string out_;
    std::size_t produced_ = 0;
    bool finished_ = false;
    std::string error_;
    memory::GrowthCharge* charge_ = nullptr;
};

}  // namespace tabulon::package

#pragma once
// A reply's body: its own text, with at most one text kept elsewhere (the rows a cache holds)
// sent at its place in it, so that a large reply goes out from where it is kept, not a copy.
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "json/empty_runs.hpp"
#include "json/writer.hpp"

namespace tabulon::http {

struct ReplyBody {
    struct value_type {
        std::string text;
        json::Splice spliced;

        // The bytes sent: marks of empty runs go out expanded.
        std::size_t size() const { return text.size() + spliced.kept.text.size() + spliced.expandsBy; }
        void clear() {
            text.clear();
            spliced = {};
        }
        // The whole body as one text, for tests.
        std::string whole() const {
            std::string out;
            json::appendExpanded(out, std::string_view(text).substr(0, place()));
            json::appendExpanded(out, spliced.kept.text);
            json::appendExpanded(out, std::string_view(text).substr(place()));
            return out;
        }
        // Where the kept text goes in `text`.
        std::size_t place() const { return spliced.kept.owner ? spliced.at : text.size(); }
    };

    static std::uint64_t size(const value_type& body) { return body.size(); }

    class writer {
    public:
        using const_buffers_type = std::array<boost::asio::const_buffer, 3>;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>& /*header*/, const value_type& body) : body_(body) {}

        void init(boost::beast::error_code& ec) { ec = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
            ec = {};
            if (body_.spliced.expandsBy != 0) return expandedPiece();
            if (sent_) return boost::none;
            sent_ = true;
            const std::string& text = body_.text;
            const std::size_t at = body_.place();
            const std::string_view kept = body_.spliced.kept.text;
            return std::pair{
                const_buffers_type{boost::asio::buffer(text.data(), at), boost::asio::buffer(kept.data(), kept.size()),
                                   boost::asio::buffer(text.data() + at, text.size() - at)},
                false};
        }

    private:
        // A body with marks goes out a piece at a time, each expanded into a buffer of its own.
        boost::optional<std::pair<const_buffers_type, bool>> expandedPiece() {
            constexpr std::size_t pieceBytes = std::size_t{256} << 10;
            const std::string_view text = body_.text;
            const std::array<std::string_view, 3> parts = {text.substr(0, body_.place()), body_.spliced.kept.text,
                                                           text.substr(body_.place())};
            if (piece_.empty()) {
                piece_.resize(pieceBytes);
                expander_.emplace(parts[0]);
            }
            std::size_t filled = 0;
            while (filled < pieceBytes) {
                if (expander_->done()) {
                    if (++part_ == parts.size()) break;
                    expander_.emplace(parts[part_]);
                    continue;
                }
                const std::size_t wrote = expander_->expandInto(piece_.data() + filled, pieceBytes - filled);
                if (wrote == 0) break;  // too little room left for the next element
                filled += wrote;
            }
            if (filled == 0) return boost::none;
            const bool more = part_ < parts.size();
            return std::pair{const_buffers_type{boost::asio::buffer(piece_.data(), filled), boost::asio::const_buffer(),
                                                boost::asio::const_buffer()},
                             more};
        }

        const value_type& body_;
        bool sent_ = false;
        std::string piece_;
        std::optional<json::MarkExpander> expander_;
        std::size_t part_ = 0;
    };
};

}  // namespace tabulon::http

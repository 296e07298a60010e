#pragma once
// A reply's body: its own text, with at most one text kept elsewhere (the rows a cache holds)
// sent at its place in it, so that a large reply goes out from where it is kept, not a copy.
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "json/writer.hpp"

namespace tabulon::http {

struct ReplyBody {
    struct value_type {
        std::string text;
        json::Splice spliced;

        std::size_t size() const { return text.size() + spliced.kept.text.size(); }
        void clear() {
            text.clear();
            spliced = {};
        }
        // The whole body as one text, for tests.
        std::string whole() const {
            std::string out = text;
            return out.insert(spliced.at, spliced.kept.text);
        }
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
            if (sent_) return boost::none;
            sent_ = true;
            const std::string& text = body_.text;
            const std::size_t at = body_.spliced.kept.owner ? body_.spliced.at : text.size();
            const std::string_view kept = body_.spliced.kept.text;
            return std::pair{
                const_buffers_type{boost::asio::buffer(text.data(), at), boost::asio::buffer(kept.data(), kept.size()),
                                   boost::asio::buffer(text.data() + at, text.size() - at)},
                false};
        }

    private:
        const value_type& body_;
        bool sent_ = false;
    };
};

}  // namespace tabulon::http

/*
 * Escapes text for XML in one pass that copies unchanged stretches whole. A table lookup lets
 * ordinary ASCII through; a byte it marks goes to a switch that either names a replacement or
 * leaves the bytes in place. The position in plain is where the bytes not yet written begin, and
 * only a replacement or the end of the text flushes them.
 */
#include "text/xml_text.hpp"

#include "text/utf8.hpp"

namespace tabulon::text {
namespace {

// Bytes that the escaper must look at: markup, controls and the start of multi-byte sequences.
struct Attention {
    bool table[256] = {};
    constexpr Attention() {
        for (int c = 0; c < 0x20; ++c) table[c] = true;
        for (int c = 0x80; c < 0x100; ++c) table[c] = true;
        for (unsigned char c : {'&', '<', '>', '"'}) table[c] = true;
    }
};
constexpr Attention attention;

constexpr std::string_view replacement = "\xEF\xBF\xBD";

}  // namespace

void appendXmlEscaped(std::string& out, std::string_view text, XmlEscape mode) {
    const bool attribute = mode == XmlEscape::attribute;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!attention.table[bytes[i]]) {
            ++i;
            continue;
        }
        std::size_t length = 1;
        std::string_view entity;
        switch (bytes[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '\r': entity = "&#13;"; break;
        case '"': entity = attribute ? "&quot;" : ""; break;
        case '\n': entity = attribute ? "&#10;" : ""; break;
        case '\t': entity = attribute ? "&#9;" : ""; break;
        default:
            length = validSequenceLength(bytes + i, text.size() - i);
            // Leaves the switch with no entity, so the whole sequence stays in the pending
            // stretch.
            if (length != 0 && xmlCanCarry(decodeSequence(bytes + i, length))) break;
            entity = replacement;
            // A broken byte advances by one, so that the loop moves on; a whole character XML
            // cannot carry, such as the three bytes of U+FFFE, becomes one replacement.
            length = length == 0 ? 1 : length;
        }
        if (!entity.empty()) {
            // For "a<b" this writes "a" and the entity and sets plain to 2; the append after the
            // loop adds "b".
            out.append(text.data() + plain, i - plain);
            out.append(entity);
            plain = i + length;
        }
        i += length;
    }
    out.append(text.data() + plain, text.size() - plain);
}

}  // namespace tabulon::text

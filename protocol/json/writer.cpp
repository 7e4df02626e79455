/*
 * Writes a JSON string by copying runs of plain bytes in one append each and breaking a run only
 * where a byte needs an escape.
 */
#include "protocol/json/writer.hpp"

namespace kestrion::json {

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        // plain_start is the first byte not yet written. For a"b the quote at index 1 flushes a
        // and moves plain_start to 2; the append after the loop writes b.
        out.append(text, plain_start, i - plain_start);
        plain_start = i + 1;
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out.push_back(hex_digits[byte >> 4]);
                out.push_back(hex_digits[byte & 0x0f]);
        }
    }
    out.append(text, plain_start, text.size() - plain_start);
    out.push_back('"');
}

}  // namespace kestrion::json

/*
 * Converts between bytes and Base64 text through one encoder and one decoder, which the URL-safe
 * and standard forms share by passing in their own alphabet or table. The decode tables are built
 * from the alphabets at compile time, so the two directions cannot drift apart. Only the standard
 * form deals with padding: encode appends it, and base64_decode strips it before the shared
 * decoder runs.
 */
#include "protocol/core/base64.hpp"

#include <array>
#include <fmt/format.h>

#include "protocol/core/error.hpp"

namespace kestrion {
namespace {

constexpr std::string_view url_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view standard_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Symbol values run from 0 to 63, so 0xff cannot be mistaken for one.
constexpr std::uint8_t not_a_symbol = 0xff;

using DecodeTable = std::array<std::uint8_t, 256>;

constexpr DecodeTable make_table(std::string_view alphabet) {
    DecodeTable table{};
    table.fill(not_a_symbol);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        // The cast keeps the index in 0 to 255 where char is signed; the lookups in decode_symbols
        // need it for the same reason.
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr DecodeTable url_table = make_table(url_alphabet);
constexpr DecodeTable standard_table = make_table(standard_alphabet);

std::string encode(ByteView bytes, std::string_view alphabet, bool pad) {
    std::string out;
    // Rounds up to whole groups of four symbols, the exact size with padding and at most two too
    // many without.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        out += alphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // A leftover byte needs two symbols, with the low bits filled by zeros. For 0x4d the group is
    // 0x4d0000, giving values 19 and 16, so "TQ", or "TQ==" when padded.
    if (rest == 1) {
        const std::uint32_t group = bytes[i] << 16;
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

std::string describe_symbol(char symbol) {
    const auto byte = static_cast<unsigned char>(symbol);
    // Only printable ASCII is quoted as it stands; control and non-ASCII bytes appear in hex,
    // which keeps the error message readable.
    if (byte >= 0x20 && byte < 0x7f) return fmt::format("'{}'", symbol);
    return fmt::format("byte 0x{:02x}", byte);
}

// Decodes unpadded symbols; `text` holds no padding.
Bytes decode_symbols(std::string_view text, const DecodeTable& table) {
    // Checks every symbol before decoding, so the table lookups further down never meet
    // not_a_symbol, and reports the first bad offset.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (table[static_cast<unsigned char>(text[i])] == not_a_symbol) {
            if (text[i] == '=') throw Error("invalid padding");
            throw Error(fmt::format("invalid symbol {} at offset {}", describe_symbol(text[i]), i));
        }
    }
    // One leftover symbol carries 6 bits, too few for a byte, so no encoder output has this
    // length.
    if (text.size() % 4 == 1) throw Error("invalid input length");

    Bytes out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        const std::uint32_t group = (table[static_cast<unsigned char>(text[i])] << 18) |
                                    (table[static_cast<unsigned char>(text[i + 1])] << 12) |
                                    (table[static_cast<unsigned char>(text[i + 2])] << 6) |
                                    table[static_cast<unsigned char>(text[i + 3])];
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        out.push_back(static_cast<std::uint8_t>(group));
    }
    const std::size_t rest = text.size() - i;
    if (rest == 0) return out;

    std::uint32_t group = 0;
    // Puts the symbols where encode took them from: "TQ" gives 19 << 18 | 16 << 12 = 0x4d0000,
    // whose top byte is 0x4d.
    for (std::size_t k = 0; k < rest; ++k) group |= table[static_cast<unsigned char>(text[i + k])] << (18 - 6 * k);
    const std::uint8_t last = table[static_cast<unsigned char>(text.back())];
    // Two symbols carry one byte (4 spare bits), three carry two bytes (2 spare bits).
    const std::uint8_t spare_mask = rest == 2 ? 0x0f : 0x03;
    // Without this check "TR" (last value 17, spare bits 0001) would decode to the same byte as
    // "TQ".
    if ((last & spare_mask) != 0) {
        throw Error(fmt::format("invalid last symbol {} at offset {}", describe_symbol(text.back()), text.size() - 1));
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (rest == 3) out.push_back(static_cast<std::uint8_t>(group >> 8));
    return out;
}

}  // namespace

std::string base64url_encode(ByteView bytes) { return encode(bytes, url_alphabet, false); }

Bytes base64url_decode(std::string_view text) { return decode_symbols(text, url_table); }

std::string base64_encode(ByteView bytes) { return encode(bytes, standard_alphabet, true); }

Bytes base64_decode(std::string_view text) {
    // The length is checked with padding included, so "TQ" and "TQ=" are refused here.
    if (text.size() % 4 != 0) throw Error("invalid input length");
    // Strips at most two "=". Any further one stays in the text and fails in decode_symbols:
    // "T===" becomes "T=" and gives "invalid padding". Empty text decodes to no bytes.
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    return decode_symbols(text.substr(0, text.size() - padding), standard_table);
}

}  // namespace kestrion

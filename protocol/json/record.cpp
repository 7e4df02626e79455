/*
 * Finds an object's key in a record's key table and words the refusals that reading a record can
 * end in. The object reader takes a find_key result equal to count as an unknown key and skips its
 * value, while the fail functions pass their text to the Reader and never return.
 */
#include "protocol/json/record.hpp"

#include <fmt/format.h>

namespace kestrion::json {

std::size_t find_key(const std::string_view* keys, std::size_t count, std::string_view key, std::size_t hint) {
    // Senders usually write the fields in declaration order, so the one after the last match comes first.
    if (hint < count && keys[hint] == key) return hint;
    // Starting again from zero also finds a key that was matched before, which lets the caller
    // recognise a duplicate.
    for (std::size_t i = 0; i < count; ++i) {
        if (keys[i] == key) return i;
    }
    return count;
}

void fail_duplicate_field(Reader& reader, std::string_view key) {
    reader.fail(fmt::format("duplicate field `{}`", key));
}

void fail_missing_field(Reader& reader, std::string_view key) {
    reader.fail(fmt::format("missing field `{}`", key));
}

void fail_short_record(Reader& reader, std::size_t position, std::string_view name, std::size_t field_count) {
    reader.fail(fmt::format("invalid length {}, expected struct {} with {} element{}", position, name, field_count,
                            field_count == 1 ? "" : "s"));
}

void fail_not_a_record(Reader& reader, std::string_view name) {
    reader.fail_invalid_type(fmt::format("struct {}", name));
}

}  // namespace kestrion::json

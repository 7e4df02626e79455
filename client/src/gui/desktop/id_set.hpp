#pragma once
// A set of message ids for merging a batch into a long list. A channel may hold tens of thousands of
// messages while a batch holds at most a hundred: one pass over the list tests each of its ids against
// the batch's set, instead of one pass over the list per record of the batch.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

class IdSet {
public:
    void insert(const Uuid& id) {
        filter_.set(slot(id));
        ids_.insert(id);
    }
    // The bit filter answers most "no"s without hashing the whole id.
    bool contains(const Uuid& id) const { return filter_.test(slot(id)) && ids_.contains(id); }

private:
    static constexpr std::size_t filter_bits = 4096;
    static std::size_t slot(const Uuid& id) {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::memcpy(&low, id.bytes.data(), sizeof low);
        std::memcpy(&high, id.bytes.data() + sizeof low, sizeof high);
        return static_cast<std::size_t>(((low ^ high) * 0x9E3779B97F4A7C15ull) >> 52) % filter_bits;
    }

    std::bitset<filter_bits> filter_;
    std::unordered_set<Uuid> ids_;
};

}  // namespace kestrion::gui

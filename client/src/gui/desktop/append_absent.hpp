#pragma once
// Adding a batch of records to a long list "if absent" (by id). A channel may hold tens of thousands of
// messages while a batch holds at most a hundred: one pass over the list tests each of its ids against
// the batch, instead of one pass over the list per record of the batch.

#include <bitset>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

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

// Appends each record of `batch`, in batch order, whose id neither `list` nor an earlier record of the
// batch holds, and calls `added(record)` for each one appended.
template <typename Record, typename Added>
void append_absent(std::vector<Record>& list, const std::vector<Record>& batch, Added added) {
    IdSet wanted;
    for (const Record& record : batch) wanted.insert(record.id);
    IdSet present;
    for (const Record& record : list) {
        if (wanted.contains(record.id)) present.insert(record.id);
    }
    for (const Record& record : batch) {
        if (present.contains(record.id)) continue;
        present.insert(record.id);
        list.push_back(record);
        added(record);
    }
}

template <typename Record>
void append_absent(std::vector<Record>& list, const std::vector<Record>& batch) {
    append_absent(list, batch, [](const Record&) {});
}

}  // namespace kestrion::gui

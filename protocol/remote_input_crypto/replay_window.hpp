#pragma once
// The sequence numbers of the most recently accepted packets of one stream, oldest evicted first. It
// counts acceptances, not a numeric distance: a number accepted more than `Capacity` acceptances ago is
// forgotten. Checking costs one probe of a small open-addressing table, so the window adds little to
// opening a packet and never grows past its capacity however long the stream runs.
//
// The table is twice the capacity (rounded to a power of two), so it is at most half full; removal
// shifts later entries back (no tombstones). Slots are chosen by multiplying with a random odd number
// drawn per window, so a peer cannot aim numbers at one chain of slots.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sodium.h>

#include "protocol/core/sodium_init.hpp"

namespace kestrion {

template <std::size_t Capacity>
class ReplayWindow {
    static_assert(Capacity > 0);

public:
    ReplayWindow() : slots_(table_size), used_(table_size, 0), order_(Capacity) {
        ensure_sodium();
        randombytes_buf(&multiplier_, sizeof multiplier_);
        multiplier_ |= 1;
    }

    static constexpr std::size_t capacity() { return Capacity; }
    std::size_t size() const { return count_; }

    bool contains(std::uint64_t sequence) const {
        for (std::size_t slot = home_of(sequence);; slot = next(slot)) {
            if (!used_[slot]) return false;
            if (slots_[slot] == sequence) return true;
        }
    }

    // Remembers a number that is not in the window yet, evicting the oldest when full.
    void record(std::uint64_t sequence) {
        if (count_ == Capacity) {
            erase(order_[oldest_]);
            oldest_ = (oldest_ + 1) % Capacity;
            --count_;
        }
        insert(sequence);
        order_[(oldest_ + count_) % Capacity] = sequence;
        ++count_;
    }

private:
    static constexpr std::size_t table_size = std::bit_ceil(2 * Capacity);
    static constexpr unsigned index_bits = std::countr_zero(table_size);

    std::size_t home_of(std::uint64_t sequence) const {
        return static_cast<std::size_t>((sequence * multiplier_) >> (64 - index_bits));
    }
    static std::size_t next(std::size_t slot) { return (slot + 1) & (table_size - 1); }

    void insert(std::uint64_t sequence) {
        std::size_t slot = home_of(sequence);
        while (used_[slot]) slot = next(slot);
        slots_[slot] = sequence;
        used_[slot] = 1;
    }

    void erase(std::uint64_t sequence) {
        std::size_t hole = home_of(sequence);
        while (!used_[hole] || slots_[hole] != sequence) hole = next(hole);
        // Pull back every later entry of the run that may sit no earlier than the hole.
        for (std::size_t slot = next(hole); used_[slot]; slot = next(slot)) {
            const std::size_t home = home_of(slots_[slot]);
            const std::size_t distance_to_home = (slot - home) & (table_size - 1);
            const std::size_t distance_to_hole = (slot - hole) & (table_size - 1);
            if (distance_to_home >= distance_to_hole) {
                slots_[hole] = slots_[slot];
                used_[hole] = 1;
                used_[slot] = 0;
                hole = slot;
            }
        }
        used_[hole] = 0;
    }

    std::vector<std::uint64_t> slots_;
    std::vector<std::uint8_t> used_;  // bytes, not std::vector<bool>: this is the hot path
    std::vector<std::uint64_t> order_;  // ring of accepted numbers, oldest at `oldest_`
    std::size_t oldest_ = 0;
    std::size_t count_ = 0;
    std::uint64_t multiplier_ = 1;
};

}  // namespace kestrion

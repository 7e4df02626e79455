/*
 * Provides a fixed-size and a growable holder for secret bytes, both built around a wipe method
 * that the destructor calls. Copying is allowed, and each copy wipes itself on its own. Clearing
 * goes through sodium_memzero because the compiler may drop a plain memset on memory that is about
 * to die.
 */
#pragma once
// Byte buffers for secrets (seeds, private keys, shared secrets): they overwrite themselves with zeros
// whenever their contents are dropped, on every path, including moves and exceptions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <sodium.h>

namespace kestrion {

template <std::size_t N>
class SecretArray {
public:
    SecretArray() = default;
    explicit SecretArray(std::span<const std::uint8_t, N> bytes) { std::copy(bytes.begin(), bytes.end(), data_.begin()); }
    SecretArray(const SecretArray& other) = default;
    // The bytes live inside the object, so a move is really a copy, and the source must be wiped
    // to leave a single holder.
    SecretArray(SecretArray&& other) noexcept : data_(other.data_) { other.wipe(); }
    SecretArray& operator=(const SecretArray& other) = default;
    SecretArray& operator=(SecretArray&& other) noexcept {
        // Without this guard a self-move would wipe the only copy.
        if (this != &other) {
            data_ = other.data_;
            other.wipe();
        }
        return *this;
    }
    ~SecretArray() { wipe(); }

    void wipe() noexcept { sodium_memzero(data_.data(), N); }

    std::uint8_t* data() noexcept { return data_.data(); }
    const std::uint8_t* data() const noexcept { return data_.data(); }
    static constexpr std::size_t size() noexcept { return N; }
    std::span<std::uint8_t, N> span() noexcept { return data_; }
    std::span<const std::uint8_t, N> span() const noexcept { return data_; }

private:
    std::array<std::uint8_t, N> data_{};
};

// A growable secret buffer. Growth reallocates, so the old block is wiped before it is freed.
class SecretBuffer {
public:
    SecretBuffer() = default;
    explicit SecretBuffer(std::size_t size) : data_(size) {}
    explicit SecretBuffer(std::span<const std::uint8_t> bytes) : data_(bytes.begin(), bytes.end()) {}
    SecretBuffer(const SecretBuffer&) = default;
    // Moving hands over the heap block itself, so no secret bytes stay behind; clear makes sure
    // the source reads as empty.
    SecretBuffer(SecretBuffer&& other) noexcept : data_(std::move(other.data_)) { other.data_.clear(); }
    SecretBuffer& operator=(const SecretBuffer& other) {
        if (this != &other) {
            // Wiped first because the vector may free its old block, or reuse it for shorter
            // contents and leave old bytes past the new end.
            wipe();
            data_ = other.data_;
        }
        return *this;
    }
    SecretBuffer& operator=(SecretBuffer&& other) noexcept {
        if (this != &other) {
            wipe();
            data_ = std::move(other.data_);
            other.data_.clear();
        }
        return *this;
    }
    ~SecretBuffer() { wipe(); }

    // Zeroes before clear, since clear sets the size to 0 without touching the bytes. Unlike
    // SecretArray, the buffer is empty afterwards, though it keeps its capacity.
    void wipe() noexcept {
        if (!data_.empty()) sodium_memzero(data_.data(), data_.size());
        data_.clear();
    }

    void append(std::span<const std::uint8_t> bytes) {
        // Grows by hand because the vector's own reallocation would free the old block unwiped.
        // With 32 bytes held and no room left, appending 16 reserves (32 + 16) * 2 = 96. Growth
        // makes earlier pointers and spans into the buffer invalid.
        if (data_.size() + bytes.size() > data_.capacity()) {
            std::vector<std::uint8_t> grown;
            grown.reserve((data_.size() + bytes.size()) * 2);
            grown.assign(data_.begin(), data_.end());
            wipe();
            data_ = std::move(grown);
        }
        // The capacity now suffices, so this insert cannot reallocate.
        data_.insert(data_.end(), bytes.begin(), bytes.end());
    }

    std::uint8_t* data() noexcept { return data_.data(); }
    const std::uint8_t* data() const noexcept { return data_.data(); }
    std::size_t size() const noexcept { return data_.size(); }
    bool empty() const noexcept { return data_.empty(); }
    std::span<std::uint8_t> span() noexcept { return data_; }
    std::span<const std::uint8_t> span() const noexcept { return data_; }

private:
    std::vector<std::uint8_t> data_;
};

}  // namespace kestrion

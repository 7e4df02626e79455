#pragma once
// The bounded hand-over between one audio callback thread and the call's loop: one producer, one
// consumer, neither ever waits. Either side may let go first; the other then sees it closed.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

#include "audio/audio_frame.hpp"

namespace kestrion::audio {

inline constexpr std::size_t device_queue_frames = 8;

class FrameQueue {
public:
    // False when full; the frame is then dropped by the caller.
    bool try_push(AudioFrame&& frame) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) >= device_queue_frames) return false;
        slots_[tail % device_queue_frames] = std::move(frame);
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    std::optional<AudioFrame> try_pop() {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
        AudioFrame frame = std::move(slots_[head % device_queue_frames]);
        head_.store(head + 1, std::memory_order_release);
        return frame;
    }

    std::size_t size() const {
        return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
    }

private:
    std::array<AudioFrame, device_queue_frames> slots_;
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
};

// Each end holds the queue; an end whose partner is gone treats the queue as closed.
class FrameSender {
public:
    explicit FrameSender(std::shared_ptr<FrameQueue> queue) : queue_(std::move(queue)) {}
    bool offer(AudioFrame&& frame) { return queue_.use_count() > 1 && queue_->try_push(std::move(frame)); }

private:
    std::shared_ptr<FrameQueue> queue_;
};

class FrameReceiver {
public:
    explicit FrameReceiver(std::shared_ptr<FrameQueue> queue) : queue_(std::move(queue)) {}
    std::optional<AudioFrame> take() { return queue_->try_pop(); }
    std::size_t waiting() const { return queue_->size(); }

private:
    std::shared_ptr<FrameQueue> queue_;
};

}  // namespace kestrion::audio

#pragma once
// Ending requests in flight from outside them: a worker interrupted while its start-up requests wait
// on a silent server must not sit out their time limits. Asio 1.74 has no per-operation cancellation,
// so a request arms how to abort the step it is in (close its socket, cancel its resolver); `cancel`
// runs every armed abort, and the requests fail at once. Used from the thread of the run's io_context
// only, like the requests themselves.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace kestrion::api {

class RequestCancel {
public:
    RequestCancel() = default;
    RequestCancel(const RequestCancel&) = delete;
    RequestCancel& operator=(const RequestCancel&) = delete;

    // Aborts every request in flight through a client that shares this (`HttpClient::cancelled_by`);
    // every request started after it fails before it sends anything.
    void cancel();
    bool cancelled() const { return cancelled_; }

    // Keeps an abort armed for as long as it lives.
    class Hook {
    public:
        Hook() = default;
        Hook(Hook&& other) noexcept : owner_(std::move(other.owner_)), id_(other.id_) {}
        Hook& operator=(Hook&&) = delete;
        ~Hook();

    private:
        friend class RequestCancel;
        Hook(std::shared_ptr<RequestCancel> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
        std::shared_ptr<RequestCancel> owner_;
        std::uint64_t id_ = 0;
    };

    // Arms `abort` on `owner`; without an owner (a client nothing cancels) nothing is armed.
    [[nodiscard]] static Hook arm(const std::shared_ptr<RequestCancel>& owner, std::function<void()> abort);

private:
    bool cancelled_ = false;
    std::uint64_t next_id_ = 0;
    std::map<std::uint64_t, std::function<void()>> aborts_;
};

// Whether `owner` exists and has been cancelled.
inline bool is_cancelled(const std::shared_ptr<RequestCancel>& owner) { return owner && owner->cancelled(); }

}  // namespace kestrion::api

#include "api/request_cancel.hpp"

#include <utility>

namespace kestrion::api {

void RequestCancel::cancel() {
    cancelled_ = true;
    // An abort may end a request whose hook then goes: run them from a list of their own.
    auto aborts = std::exchange(aborts_, {});
    for (auto& [id, abort] : aborts) abort();
}

RequestCancel::Hook::~Hook() {
    if (owner_) owner_->aborts_.erase(id_);
}

RequestCancel::Hook RequestCancel::arm(const std::shared_ptr<RequestCancel>& owner, std::function<void()> abort) {
    if (!owner) return Hook();
    const std::uint64_t id = ++owner->next_id_;
    owner->aborts_.emplace(id, std::move(abort));
    return Hook(owner, id);
}

}  // namespace kestrion::api

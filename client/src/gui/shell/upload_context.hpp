#pragma once
// The window's second GL context (NativeWindow::upload_context), which shares its textures, lent to the
// threads that put textures up off the window's thread (an atlas's build, a copy into colour): one at
// a time, as a context is current on one thread only. Until it is lent, and once it is withdrawn,
// nothing runs through it.

#include <mutex>

struct GLFWwindow;

namespace kestrion::gui {

class UploadContext {
public:
    void lend(GLFWwindow* context);
    // Waits for work running through it; nothing runs through it afterwards.
    void withdraw() { lend(nullptr); }
    bool lent() const;

    // Runs `work` with the context current on the calling thread; false where none is lent (nothing ran).
    template <typename Work>
    bool run(Work&& work) {
        const std::lock_guard lock(mutex_);
        if (context_ == nullptr) return false;
        make_current(context_);
        work();
        make_current(nullptr);
        return true;
    }

private:
    static void make_current(GLFWwindow* context);

    mutable std::mutex mutex_;
    GLFWwindow* context_ = nullptr;
};

}  // namespace kestrion::gui

/*
 * Holds the lent context under the mutex that run() keeps for the whole of its work, so
 * lend(nullptr) blocks until that work is done.
 */
#include "gui/shell/upload_context.hpp"

#include <GLFW/glfw3.h>

namespace kestrion::gui {

void UploadContext::lend(GLFWwindow* context) {
    const std::lock_guard lock(mutex_);
    context_ = context;
}

bool UploadContext::lent() const {
    const std::lock_guard lock(mutex_);
    return context_ != nullptr;
}

void UploadContext::make_current(GLFWwindow* context) { glfwMakeContextCurrent(context); }

}  // namespace kestrion::gui

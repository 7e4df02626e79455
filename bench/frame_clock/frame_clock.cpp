// Preloaded (LD_PRELOAD) into the desktop under Xvfb by bench/desktop_window_frames.py: counts the
// frames the window puts on the screen and the CPU time of the thread that draws them, in a small file
// that the benchmark reads while the desktop runs. The desktop module binds glfwSwapBuffers through
// the global scope, so this definition is the one it calls; the real one is looked up in the GLFW
// library that the module has loaded by then.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct GLFWwindow;

namespace {

constexpr const char* counters_file_variable = "KESTRION_FRAME_CLOCK_FILE";
constexpr const char* glfw_library = "libglfw.so.3";

// The file's layout, read by the benchmark: two native 64-bit integers.
struct FrameCounters {
    std::uint64_t frames;
    std::uint64_t drawing_thread_cpu_ns;
};

using SwapBuffers = void (*)(GLFWwindow*);

[[noreturn]] void frame_clock_fail(const char* what) {
    std::fprintf(stderr, "frame_clock: %s\n", what);
    std::abort();
}

SwapBuffers real_swap_buffers() {
    void* library = ::dlopen(glfw_library, RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) frame_clock_fail("GLFW is not loaded");
    auto* swap = reinterpret_cast<SwapBuffers>(::dlsym(library, "glfwSwapBuffers"));
    if (swap == nullptr) frame_clock_fail("GLFW has no glfwSwapBuffers");
    return swap;
}

FrameCounters* map_counters() {
    const char* path = std::getenv(counters_file_variable);
    if (path == nullptr) frame_clock_fail("KESTRION_FRAME_CLOCK_FILE is not set");
    const int file = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0 || ::ftruncate(file, sizeof(FrameCounters)) != 0) frame_clock_fail("cannot open the counters file");
    void* mapped = ::mmap(nullptr, sizeof(FrameCounters), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    ::close(file);
    if (mapped == MAP_FAILED) frame_clock_fail("cannot map the counters file");
    return static_cast<FrameCounters*>(mapped);
}

std::uint64_t thread_cpu_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

// Only the window's drawing thread swaps, so plain stores do: the benchmark reads the counters a few
// times a run, and a read between the two stores is off by one frame's CPU in hundreds of frames.
extern "C" __attribute__((visibility("default"))) void glfwSwapBuffers(GLFWwindow* window) {
    static const SwapBuffers swap = real_swap_buffers();
    static FrameCounters* const counters = map_counters();
    swap(window);
    counters->drawing_thread_cpu_ns = thread_cpu_ns();
    counters->frames += 1;
}

// Preloaded (LD_PRELOAD) into the desktop under Xvfb by bench/desktop_window_frames.py: counts the
// frames the window puts on the screen and the CPU time of the thread that draws them, in a small file
// that the benchmark reads while the desktop runs. With KESTRION_FRAME_TIMES_FILE set it also appends
// the monotonic time of every frame shown to that file (bench/desktop_atlas_swap.py reads the intervals
// between them). The desktop module binds glfwSwapBuffers through the global scope, so this definition
// is the one it calls; the real one is looked up in the GLFW library that the module has loaded by then.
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
constexpr const char* times_file_variable = "KESTRION_FRAME_TIMES_FILE";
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

// The file the frame times go to, or -1 when none is asked for.
int open_times() {
    const char* path = std::getenv(times_file_variable);
    if (path == nullptr) return -1;
    const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0) frame_clock_fail("cannot open the frame times file");
    return file;
}

std::uint64_t clock_ns(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(now.tv_nsec);
}

// One native 64-bit integer a frame.
void append_time(int file, std::uint64_t time_ns) {
    if (::write(file, &time_ns, sizeof time_ns) != static_cast<ssize_t>(sizeof time_ns))
        frame_clock_fail("cannot write the frame times file");
}

}  // namespace

// Only the window's drawing thread swaps, so plain stores do: the benchmark reads the counters a few
// times a run, and a read between the two stores is off by one frame's CPU in hundreds of frames.
extern "C" __attribute__((visibility("default"))) void glfwSwapBuffers(GLFWwindow* window) {
    static const SwapBuffers swap = real_swap_buffers();
    static FrameCounters* const counters = map_counters();
    static const int times = open_times();
    swap(window);
    counters->drawing_thread_cpu_ns = clock_ns(CLOCK_THREAD_CPUTIME_ID);
    counters->frames += 1;
    if (times >= 0) append_time(times, clock_ns(CLOCK_MONOTONIC));
}

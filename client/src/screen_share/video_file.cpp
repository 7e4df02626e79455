#include "screen_share/video_file.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "api/run_blocking.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::screen_share {
namespace asio = boost::asio;

struct VideoFile::Impl {
    ~Impl() {
        worker.reset();   // joins: no operation of the worker still uses the descriptor
        if (fd >= 0) ::close(fd);
    }

    std::optional<asio::posix::stream_descriptor> pipe;   // pipes, sockets, character devices
    int fd = -1;                                          // regular files and block devices
    std::optional<asio::thread_pool> worker;
};

namespace {

[[noreturn]] void throw_os_error(int error_number) { throw Error(std::generic_category().message(error_number)); }

// An open descriptor, or minus the error number.
int open_blocking(const std::filesystem::path& path, int flags) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd >= 0 ? fd : -errno;
}

std::size_t read_blocking(int fd, std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t size = ::read(fd, buffer.data(), buffer.size());
        if (size >= 0) return static_cast<std::size_t>(size);
        if (errno != EINTR) throw_os_error(errno);
    }
}

void write_blocking(int fd, ByteView data) {
    while (!data.empty()) {
        const ssize_t size = ::write(fd, data.data(), data.size());
        if (size < 0 && errno == EINTR) continue;
        if (size < 0) throw_os_error(errno);
        if (size == 0) throw Error("failed to write whole buffer");
        data = data.subspan(static_cast<std::size_t>(size));
    }
}

}  // namespace

// A blocking open of a named pipe waits for its writer, and nothing cuts a system call short but a
// signal the run does not send to its threads. A stop ends the wait the way the writer would: it opens
// the writing end itself, and closes it at once; the opener then gives the pipe up. The opener says it
// opens before it looks at the cut, and the stop cuts before it looks at that: one of them sees the
// other, so an opener that missed the cut is in its open (or about to be) while the stop tries.
struct PipeOpenCut {
    std::atomic<bool> opening{false};
    std::atomic<bool> cut{false};
};

namespace {

// The opener's way from saying it opens to the kernel's count of its reading end is a few instructions:
// this bounds the stop's wait for it all the same.
constexpr int pipe_cut_attempts = 1000;
constexpr auto pipe_cut_pause = std::chrono::microseconds(100);

void cut_pipe_open(const std::filesystem::path& path, PipeOpenCut& state) {
    state.cut = true;
    if (!state.opening) return;
    for (int attempt = 0; attempt < pipe_cut_attempts; ++attempt) {
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
            return;
        }
        // No reader yet: the opener is on its way to its open.
        if (errno != ENXIO && errno != EINTR) return;
        std::this_thread::sleep_for(pipe_cut_pause);
    }
}

int open_unless_cut(const std::filesystem::path& path, int flags, PipeOpenCut* cut) {
    if (cut == nullptr) return open_blocking(path, flags);
    cut->opening = true;
    if (cut->cut) return -ECANCELED;
    const int fd = open_blocking(path, flags);
    if (!cut->cut) return fd;
    if (fd >= 0) ::close(fd);
    return -ECANCELED;
}

}  // namespace

asio::awaitable<VideoFile> VideoFile::open(const std::filesystem::path& path, int flags,
                                           std::shared_ptr<PipeOpenCut> cut) {
    // Opening a named pipe blocks until its other end is opened too, so it happens on a thread.
    // Named first: g++ 12 destroys a closure temporary built inside a co_await expression twice.
    auto opening = [path, flags, cut] { return open_unless_cut(path, flags, cut.get()); };
    const int fd = co_await api::run_blocking(std::move(opening));
    if (fd == -ECANCELED) throw Error("stopped while waiting for the writer");
    if (fd < 0) throw_os_error(-fd);
    auto impl = std::make_unique<Impl>();
    impl->fd = fd;
    struct stat status {};
    if (::fstat(fd, &status) != 0) throw_os_error(errno);
    if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
        impl->worker.emplace(1);
    } else {
        impl->pipe.emplace(co_await asio::this_coro::executor, fd);
        impl->fd = -1;   // the stream descriptor owns it now
    }
    co_return VideoFile(std::move(impl));
}

asio::awaitable<VideoFile> VideoFile::open_for_reading(const std::filesystem::path& path,
                                                       std::shared_ptr<api::RequestCancel> cancel) {
    struct stat status {};
    if (!cancel || ::stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) {
        co_return co_await open(path, O_RDONLY);
    }
    const auto cut = std::make_shared<PipeOpenCut>();
    const auto hook = api::RequestCancel::arm(cancel, [path, cut] { cut_pipe_open(path, *cut); });
    // Cut before the open began: the abort armed now would never run.
    if (cancel->cancelled()) cut->cut = true;
    co_return co_await open(path, O_RDONLY, cut);
}

asio::awaitable<VideoFile> VideoFile::create_for_writing(const std::filesystem::path& path) {
    co_return co_await open(path, O_WRONLY | O_CREAT | O_TRUNC);
}

VideoFile::VideoFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoFile::VideoFile(VideoFile&&) noexcept = default;
VideoFile& VideoFile::operator=(VideoFile&&) noexcept = default;
VideoFile::~VideoFile() = default;

asio::awaitable<std::size_t> VideoFile::read_some(std::span<std::uint8_t> buffer) {
    if (impl_->pipe) {
        boost::system::error_code error;
        const std::size_t size = co_await impl_->pipe->async_read_some(
            asio::buffer(buffer.data(), buffer.size()), asio::redirect_error(asio::use_awaitable, error));
        if (error == asio::error::eof) co_return 0;
        if (error) throw Error(error.message());
        co_return size;
    }
    const int fd = impl_->fd;
    auto reading = [fd, buffer]() -> asio::awaitable<std::size_t> { co_return read_blocking(fd, buffer); };
    co_return co_await asio::co_spawn(impl_->worker->get_executor(), std::move(reading), asio::use_awaitable);
}

asio::awaitable<void> VideoFile::write_all(ByteView data) {
    if (impl_->pipe) {
        boost::system::error_code error;
        co_await asio::async_write(*impl_->pipe, asio::buffer(data.data(), data.size()),
                                   asio::redirect_error(asio::use_awaitable, error));
        if (error) throw Error(error.message());
        co_return;
    }
    const int fd = impl_->fd;
    auto writing = [fd, data]() -> asio::awaitable<void> {
        write_blocking(fd, data);
        co_return;
    };
    co_await asio::co_spawn(impl_->worker->get_executor(), std::move(writing), asio::use_awaitable);
}

void VideoFile::cancel() {
    if (!impl_->pipe) return;
    boost::system::error_code ignored;
    impl_->pipe->cancel(ignored);
}

}  // namespace kestrion::screen_share

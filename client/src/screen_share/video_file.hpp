#pragma once
// The files of video publish and view: a regular file, or a named pipe that another program fills or
// drains. Neither kind blocks the run's thread: pipes are waited on by the io_context, and regular-file
// reads and writes (which the kernel cannot wait on) run on a thread of the file's own.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>

#include <boost/asio/awaitable.hpp>

#include "api/request_cancel.hpp"
#include "protocol/core/bytes.hpp"

namespace kestrion::screen_share {

struct PipeOpenCut;

class VideoFile {
public:
    // Opening a named pipe waits for the program at its other end; `cancel` cuts that wait short, and
    // the open then fails. Errors carry the system's message.
    static boost::asio::awaitable<VideoFile> open_for_reading(const std::filesystem::path& path,
                                                              std::shared_ptr<api::RequestCancel> cancel = nullptr);
    // Created when missing, emptied when present.
    static boost::asio::awaitable<VideoFile> create_for_writing(const std::filesystem::path& path);

    VideoFile(VideoFile&&) noexcept;
    VideoFile& operator=(VideoFile&&) noexcept;
    ~VideoFile();

    // Up to buffer.size() bytes; 0 at end of file.
    boost::asio::awaitable<std::size_t> read_some(std::span<std::uint8_t> buffer);
    // All of `data`, or an error (a write that accepts nothing is one).
    boost::asio::awaitable<void> write_all(ByteView data);
    // Ends a pending read or write on a pipe early; a regular-file operation just runs to its end.
    void cancel();

    struct Impl;

private:
    explicit VideoFile(std::unique_ptr<Impl> impl);
    static boost::asio::awaitable<VideoFile> open(const std::filesystem::path& path, int flags,
                                                  std::shared_ptr<PipeOpenCut> cut = nullptr);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrion::screen_share

#pragma once
// Ctrl-C and SIGTERM as an emergency stop of a host session. The handler only sets a flag and writes
// one byte to a pipe, so the session can test the flag before every packet (a stop is acted on before
// anything still queued) and wake on the pipe while it waits. The previous handlers come back when
// this is dropped. One instance at a time per process.

#include <functional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace kestrion::remote_control {

class StopSignals {
public:
    // Throws "cannot install emergency-stop signal handler" with the system's error as cause.
    explicit StopSignals(const boost::asio::any_io_executor& executor);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool requested() const;
    // Calls `wake` on the executor once a signal has arrived (at once when one already has).
    void on_signal(std::function<void()> wake);
    void cancel();

private:
    int write_end_ = -1;
    boost::asio::posix::stream_descriptor read_end_;
    char byte_ = 0;
};

}  // namespace kestrion::remote_control

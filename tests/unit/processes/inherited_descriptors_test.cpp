// A started program gets its three standard streams and nothing else of ours: not a descriptor a
// library left inheritable, not the sockets our own code opens (which are close-on-exec from the start),
// only the one descriptor it is meant to keep.
#include <string>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "api/server_stream.hpp"
#include "api/url.hpp"
#include "direct/udp_socket.hpp"
#include "platform/child_process.hpp"
#include "support/coroutine_runner.hpp"

namespace kestrion::platform {
namespace {

namespace asio = boost::asio;
using testing_support::run_coroutine;

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// The first line of `sh -c <script>`. (The arguments come in whole: g++ 12 cannot build a list of
// literals inside a coroutine.)
asio::awaitable<std::string> child_answer(std::vector<std::string> arguments, int kept_fd) {
    ChildOptions options;
    options.stdout_mode = StdioMode::pipe;
    options.kept_fd = kept_fd;
    auto child = ChildProcess::spawn(co_await asio::this_coro::executor, "sh", arguments, options);
    auto output = child.take_stdout();
    std::string text(16, '\0');
    boost::system::error_code ended;
    const auto got =
        co_await asio::async_read(*output, asio::buffer(text), asio::redirect_error(asio::use_awaitable, ended));
    text.resize(got);
    co_await child.wait();
    co_return text.substr(0, text.find('\n'));
}

// What the child says of descriptor `fd`: "open" or "closed".
std::string seen_by_child(int fd, int kept_fd = -1) {
    const std::string path = "/proc/$$/fd/" + std::to_string(fd);
    return run_coroutine(
        child_answer({"-c", "if [ -e " + path + " ]; then echo open; else echo closed; fi"}, kept_fd));
}

// Whether the connection to `url` is close-on-exec.
asio::awaitable<bool> connection_close_on_exec(api::Url url) {
    auto stream = co_await api::open_server_stream(url, *api::LazyTlsContext::process_wide());
    co_return close_on_exec(api::tcp_socket(stream).native_handle());
}

TEST(InheritedDescriptors, AChildDoesNotGetADescriptorLeftInheritable) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);   // as a library might open one: without close-on-exec
    ASSERT_FALSE(close_on_exec(ends[0]));
    EXPECT_EQ(seen_by_child(ends[0]), "closed");
    EXPECT_EQ(seen_by_child(STDERR_FILENO), "open");
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(InheritedDescriptors, AChildKeepsTheDescriptorItIsGiven) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    EXPECT_EQ(seen_by_child(ends[1], ends[1]), "open");
    EXPECT_EQ(seen_by_child(ends[0], ends[1]), "closed");
    EXPECT_TRUE(close_on_exec(ends[1])) << "ours stays close-on-exec";
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(InheritedDescriptors, OurUdpSocketsAreCloseOnExec) {
    asio::io_context io;
    auto socket = bound_udp_socket(io.get_executor(), {asio::ip::address_v4::loopback(), 0});
    EXPECT_TRUE(close_on_exec(socket.native_handle()));
}

TEST(InheritedDescriptors, OurServerConnectionsAreCloseOnExec) {
    asio::io_context io;   // the listener's: the connection completes in its backlog
    asio::ip::tcp::acceptor listener(io, {asio::ip::address_v4::loopback(), 0});
    const auto url = api::parse_url("http://127.0.0.1:" + std::to_string(listener.local_endpoint().port()) + "/");
    EXPECT_TRUE(run_coroutine(connection_close_on_exec(url)));
}

}  // namespace
}  // namespace kestrion::platform

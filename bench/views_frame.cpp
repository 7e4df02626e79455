// The views' share of a frame with 10,000, 100,000 and 300,000 messages loaded in the open channel,
// with and without a search filter typed, and the frame in which a page of older messages arrives
// while the view is at the top, measured headless: ImGui lays out and records the draw lists exactly as
// in the window, without a GPU. Only the rows near the view are measured and drawn, so the figures
// should not grow with the loaded history (goal: within 2x of each other). Under llvmpipe the window
// adds the rasterising of what is in view (about one screenful).
//
// "Return to request": the frame that sees Return calls Desktop::send; from that call to the first
// bytes of the request at a loopback listener (a job thread, its HTTP client, the signed request).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "bench/smoke_run.hpp"
#include "desktop_content.hpp"
#include "gui/views/panels.hpp"
#include "headless_desktop.hpp"
#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"

namespace kestrion::gui {
namespace {

constexpr int older_page_messages = 50;
constexpr int messages_before_long_texts = 10000;
const ImVec2 central_panel_size{738, 700};   // the 1040 x 700 window less the rail and the sidebar
constexpr const char* body_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr auto request_wait_limit = std::chrono::seconds(10);

using bench::numbered;

void load_body_font(ImFontAtlas& atlas, ViewServices& services) {
    ImFont* font = std::filesystem::exists(body_font) ? atlas.AddFontFromFileTTF(body_font, 15.0f) : nullptr;
    if (font == nullptr) font = atlas.AddFontDefault();
    services.fonts = {font, font, font, font};
}

struct Views : bench::HeadlessDesktop {
    Views() : HeadlessDesktop(load_body_font) {}

    void open_channel_with_messages(int count) {
        const auto channel = numbered(1);
        desktop->channels = {{channel, "general", "text", 0}};
        bench::open_channel_with_messages(*desktop, channel, count);
    }

    void frame() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({286, 0});
        ImGui::SetNextWindowSize(central_panel_size);
        ImGui::Begin("##central", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_central_panel(*desktop, services);
        ImGui::End();
        ImGui::Render();
    }
};

// The loaded histories; the brief run (scripts/bench --smoke) takes the smallest alone, as building the
// larger ones is most of its time.
void history_sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(10000);
    if (!kestrion::bench::smoke_run()) benchmark->Arg(100000)->Arg(300000);
}

const ImVec2 page_point{286 + 300, 300};
constexpr float wheel_to_the_top = 1e6F;

void frame_with_messages(benchmark::State& state, const char* search) {
    const int count = static_cast<int>(state.range(0));
    Views views;
    views.open_channel_with_messages(count);
    views.desktop->search_query = search;
    for (int warm = 0; warm < 3; ++warm) views.frame();
    for (auto _ : state) views.frame();
    state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
    state.counters["messages"] = count;
}

void BM_FrameWithMessages(benchmark::State& state) { frame_with_messages(state, ""); }
void BM_FrameWithMessagesFiltered(benchmark::State& state) { frame_with_messages(state, "  GRACE hopper  "); }
BENCHMARK(BM_FrameWithMessages)->Apply(history_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWithMessagesFiltered)->Apply(history_sizes)->Unit(benchmark::kMillisecond);

// Scrolled to the top, a page of 50 older messages is put in front of the loaded ones (outside the
// timing, as the result loop would) and the next frame is timed: it keeps the rows in view in place.
void BM_FrameWhenAnOlderPageArrives(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Views views;
    views.open_channel_with_messages(count);
    for (int warm = 0; warm < 3; ++warm) views.frame();
    // The wheel turned over the page, as far as it goes; the frame after it shows the top.
    ImGui::GetIO().MousePos = page_point;
    ImGui::GetIO().MouseWheel = wheel_to_the_top;
    views.frame();
    ImGui::GetIO().MouseWheel = 0;
    views.frame();
    std::uint32_t next_older = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const protocol::Message oldest = views.desktop->messages.front();
        std::vector<protocol::Message> page(older_page_messages, oldest);
        for (auto& message : page) {
            message.id = numbered(0x40000000u + next_older++);
            message.created_at = oldest.created_at - 1;
        }
        views.desktop->messages.join_older_page(oldest.id, std::move(page), message_page_size);
        state.ResumeTiming();
        views.frame();
    }
    state.counters["messages"] = count;
}
BENCHMARK(BM_FrameWhenAnOlderPageArrives)->Apply(history_sizes)->Unit(benchmark::kMillisecond);

// The channel ends with a message of a megabyte in one word, one of 100,000 short words and one with
// a link of a megabyte, all three by an author whose name is a megabyte long: both long ones in view.
// Laid out once, they should cost a frame about what short messages do.
void BM_FrameWithMegabyteTexts(benchmark::State& state) {
    Views views;
    views.open_channel_with_messages(messages_before_long_texts);
    const std::string word(1 << 20, 'w');
    std::string short_words;
    for (int n = 0; n < 100000; ++n) short_words += "ab ";
    for (const auto& content : {word, short_words, "see https://example.org/" + word}) {
        auto message = views.desktop->messages.back();
        message.id = numbered(static_cast<std::uint32_t>(messages_before_long_texts + 100 + views.desktop->messages.size()));
        message.sender_name = word;
        message.content = content;
        views.desktop->messages.add_newest(std::move(message));
    }
    views.desktop->message_cache[views.desktop->messages.front().channel_id] = views.desktop->messages;
    for (int warm = 0; warm < 3; ++warm) views.frame();
    for (auto _ : state) views.frame();
    state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(BM_FrameWithMegabyteTexts)->Unit(benchmark::kMillisecond);

// A listener that notes when the first bytes of each connection arrive and then hangs up.
class FirstBytes {
public:
    FirstBytes() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 16);
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (true) {
                const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) return;
                char byte;
                if (::recv(connection, &byte, 1, 0) == 1) arrived_.store(std::chrono::steady_clock::now().time_since_epoch().count());
                ::close(connection);
            }
        });
    }
    ~FirstBytes() {
        ::shutdown(socket_, SHUT_RDWR);
        ::close(socket_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void reset() { arrived_.store(0); }
    std::optional<std::chrono::steady_clock::time_point> arrival() const {
        const auto ticks = arrived_.load();
        if (ticks == 0) return std::nullopt;
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
    }

private:
    int socket_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<std::chrono::steady_clock::rep> arrived_{0};
};

void BM_ReturnToRequest(benchmark::State& state) {
    testing::TempHome home;
    ::setenv("XDG_CONFIG_HOME", home.config_home().c_str(), 1);
    testing::FakeWorld world;
    FirstBytes listener;
    Desktop desktop(listener.url(), SigningKey::generate(), world.services());
    desktop.screen = Screen::Channel(numbered(1));
    for (auto _ : state) {
        listener.reset();
        desktop.drafts[desktop.screen] = "hello from the benchmark";
        const auto pressed = std::chrono::steady_clock::now();
        desktop.send();
        const auto deadline = pressed + request_wait_limit;
        while (!listener.arrival() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        const auto arrival = listener.arrival();
        if (!arrival) {
            state.SkipWithError("no request left within 10 s (is sending built?)");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*arrival - pressed).count());
        // The sends of one channel go one at a time: the next goes once this one's failure is in.
        while (desktop.pending_jobs != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            desktop.poll();
        }
    }
}
BENCHMARK(BM_ReturnToRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace kestrion::gui

BENCHMARK_MAIN();

// The frame driver's whole frame, Desktop::update: input, results, workers and live data, then the rail,
// the sidebar, the central panel and the floating windows, with the real fonts and theme, measured
// headless: ImGui lays out and records the draw lists as in the window, without a GPU. In the window,
// llvmpipe adds the rasterising of the draw lists (see bench/desktop_window.py for the whole process).
//
// Four screens: the home page of a new desktop; a server with a dozen channels and 500 messages in the
// open one; the same with the Voice channel window open over it; the same server with its channel's
// messages in Chinese, Japanese and Korean with emoji (2,000 distinct CJK characters and 200 emoji, all in
// the atlas as after the desktop met them), to set against the Latin one. That last screen twice more as
// the views draw it once the glyph budget has let characters go: every frame telling the characters drawn
// that the atlas lacks (here none, so it shows what looking costs), and the one frame after room was made,
// which tells every character drawn. The busy server once more with 10, 1,000 and 10,000 of the user's
// unsent messages under its channel's list.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "desktop_content.hpp"
#include "gui/shell/fonts.hpp"
#include "gui/text/drawn_characters.hpp"
#include "gui/text/glyph_demand.hpp"
#include "gui/shell/frame_events.hpp"
#include "gui/shell/theme.hpp"
#include "headless_desktop.hpp"

namespace kestrion::gui {
namespace {

constexpr int channel_messages = 500;
constexpr int text_channels = 8;
constexpr int voice_channels = 4;
constexpr int rail_servers = 5;
constexpr int warm_up_frames = 3;

using bench::numbered;

constexpr char32_t first_cjk = 0x4E00;      // CJK Unified Ideographs
constexpr char32_t first_emoji = 0x1F400;    // animals and objects: 200 emoji in a row
constexpr int distinct_cjk = 2000;
constexpr int distinct_emoji = 200;
constexpr int cjk_per_message = 20;
constexpr int emoji_per_message = 2;

const FontFiles& font_files() {
    static const FontFiles files = open_font_files();
    return files;
}

// The characters the next Shell's atlas holds beyond the built-in ranges.
GlyphRequest& atlas_extra() {
    static GlyphRequest extra;
    return extra;
}

void load_real_fonts(ImFontAtlas& atlas, ViewServices& services) {
    apply_theme(ImGui::GetStyle());
    services.fonts = build_fonts_into(atlas, font_files(), atlas_extra());
}

void append_utf8(std::string& text, char32_t c) {
    if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    text += static_cast<char>(0x80 | (c & 0x3F));
}

// Message n's text: its own run of CJK characters and emoji, so the channel holds all of them.
std::string script_message(int n) {
    std::string text;
    for (int i = 0; i < cjk_per_message; ++i)
        append_utf8(text, first_cjk + static_cast<char32_t>((n * cjk_per_message + i) % distinct_cjk));
    text += ' ';
    for (int i = 0; i < emoji_per_message; ++i)
        append_utf8(text, first_emoji + static_cast<char32_t>((n * emoji_per_message + i) % distinct_emoji));
    return text;
}

// The real fonts built once, for desktops that draw side by side.
BuiltFonts& shared_fonts() {
    static BuiltFonts fonts = build_fonts(font_files(), {});
    return fonts;
}

void lend_shared_fonts(ImFontAtlas&, ViewServices& services) {
    apply_theme(ImGui::GetStyle());
    services.fonts = shared_fonts().fonts;
}

struct Shell : bench::HeadlessDesktop {
    explicit Shell(bool fonts_of_its_own = true)
        : HeadlessDesktop(fonts_of_its_own ? load_real_fonts : lend_shared_fonts,
                          fonts_of_its_own ? nullptr : shared_fonts().atlas.get()) {
        // Nothing to watch on a closed port: the streams stay unstarted, as after the first frame.
        desktop->watchers_started = true;
    }

    void open_busy_server() {
        for (int n = 0; n < rail_servers; ++n) {
            desktop->servers.push_back({numbered(10 + static_cast<std::uint32_t>(n)), "Server " + std::to_string(n),
                                        "member", "Ada"});
        }
        desktop->selected_server = desktop->servers.front().id;
        for (int n = 0; n < text_channels + voice_channels; ++n) {
            const bool voice = n >= text_channels;
            desktop->channels.push_back({numbered(20 + static_cast<std::uint32_t>(n)),
                                         (voice ? "voice-" : "text-") + std::to_string(n), voice ? "voice" : "text",
                                         static_cast<std::uint64_t>(n % 3)});
        }
        bench::open_channel_with_messages(*desktop, desktop->channels.front().id, channel_messages);
    }

    void open_voice_window() {
        desktop->voice_channel = desktop->channels.back().id;
        desktop->voice_window_open = true;
    }

    void frame() {
        make_current();
        ImGui::NewFrame();
        desktop->update(input, services);
        ImGui::Render();
    }

    FrameInput input;
};

void measure(benchmark::State& state, Shell& shell) {
    for (int warm = 0; warm < warm_up_frames; ++warm) shell.frame();
    for (auto _ : state) shell.frame();
    state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
    state.counters["draw_lists"] = static_cast<double>(ImGui::GetDrawData()->CmdListsCount);
}

void BM_DesktopFrameHome(benchmark::State& state) {
    Shell shell;
    measure(state, shell);
}

void BM_DesktopFrameChannel(benchmark::State& state) {
    Shell shell;
    shell.open_busy_server();
    measure(state, shell);
}

// The busy server with its channel's messages in the scripts, their characters noted in `demand` and
// in the atlas.
std::unique_ptr<Shell> script_channel(GlyphDemand& demand) {
    add_built_in_ranges(demand, font_files());
    for (int n = 0; n < channel_messages; ++n) demand.note(script_message(n), GlyphUse::body);
    atlas_extra() = demand.take_request();
    auto shell = std::make_unique<Shell>();
    atlas_extra() = {};
    shell->open_busy_server();
    std::vector<protocol::Message> messages = shell->desktop->messages.records();
    for (int n = 0; n < channel_messages; ++n) messages[static_cast<std::size_t>(n)].content = script_message(n);
    shell->desktop->messages = ChannelMessages(std::move(messages), true);
    return shell;
}

void BM_DesktopFrameChannelCjkAndEmoji(benchmark::State& state) {
    GlyphDemand demand;
    const auto shell = script_channel(demand);
    measure(state, *shell);
}

class DemandKeeper final : public DrawnCharacters {
public:
    explicit DemandKeeper(GlyphDemand& demand) : demand_(demand) {}
    void drawn(char32_t character, GlyphUse use) override { demand_.drawn(character, use); }

private:
    GlyphDemand& demand_;
};

void BM_DesktopFrameChannelCjkAndEmojiTelling(benchmark::State& state, DrawnReport report) {
    GlyphDemand demand;
    const auto shell = script_channel(demand);
    DemandKeeper keeper(demand);
    tell_drawn_characters(&keeper, report);
    measure(state, *shell);
    tell_drawn_characters(nullptr, DrawnReport::none);
}

void BM_DesktopFrameChannelAndVoiceWindow(benchmark::State& state) {
    Shell shell;
    shell.open_busy_server();
    shell.open_voice_window();
    measure(state, shell);
}

// The busy server's open channel with the user's messages restored from the last session below its
// list, each "may not have been sent", every one of them in that channel: the frame should cost what the
// rows in view do, not what the outbox holds (goal: the 10,000 within 2x of the 10).
void BM_DesktopFrameUnsentRows(benchmark::State& state) {
    Shell shell;
    shell.open_busy_server();
    const Screen channel = Screen::Channel(shell.desktop->channels.front().id);
    for (std::int64_t n = 0; n < state.range(0); ++n) {
        shell.desktop->outbox.add({.screen = channel,
                                   .text = "Unsent message " + std::to_string(n),
                                   .began_at = 1'750'000'000,
                                   .delivery = Delivery::unconfirmed,
                                   .failure = "it was still on its way when Kestrion closed"});
    }
    measure(state, shell);
    state.counters["rows"] = static_cast<double>(state.range(0));
}

// Long lists beside short ones: the busy server with 1,000 of one kind of row against the same with
// 10, and with 100, which fill the view as 1,000 do, the desktops drawing a frame each in turn so that
// all see the machine as it is at that moment. Only the rows in view are drawn, so the frame should
// not grow with the list: within 1.2x of the short list's, where the short list fills as much of the
// view (the Members window shows 10 rows, or as many as fit), and about 1x of the one with 100.
enum class LongList { members, servers, channels, settings_channels, conversations, messages };
constexpr int list_lengths[] = {10, 100, 1000};
constexpr int window_settling_frames = 12;

void fill_list(Shell& shell, LongList list, int count) {
    Desktop& d = *shell.desktop;
    const auto n_of = [](int n) { return static_cast<std::uint32_t>(n); };
    switch (list) {
    case LongList::members: {
        // The user is the owner, so each row shows every action.
        d.servers.front().role = "owner";
        for (int n = 0; n < count; ++n) {
            d.members.push_back({"member-key-" + std::to_string(n), "Member " + std::to_string(n), n % 7 == 0 ? "admin" : "member",
                                 false, 0, n % 2 == 0, std::nullopt});
        }
        d.members_open = true;
        break;
    }
    case LongList::servers:
        for (int n = 0; n < count; ++n)
            d.servers.push_back({numbered(1000 + n_of(n)), "Guild " + std::to_string(n) + " of the north", "member", "Ada"});
        break;
    case LongList::settings_channels:
        d.servers.front().role = "owner";
        d.server_settings_open = true;
        [[fallthrough]];
    case LongList::channels:
        for (int n = 0; n < count; ++n) {
            const bool voice = n % 2 == 1;
            d.channels.push_back({numbered(100000 + n_of(n)), (voice ? "voice room " : "topic ") + std::to_string(n),
                                  voice ? "voice" : "text", static_cast<std::uint64_t>(n % 5 == 0 ? n : 0)});
        }
        break;
    case LongList::messages:
        d.messages.clear();
        bench::open_channel_with_messages(d, d.channels.front().id, count);
        break;
    case LongList::conversations:
        d.selected_server.reset();
        for (int n = 0; n < count; ++n) {
            protocol::DmConversation conversation;
            conversation.id = numbered(200000 + n_of(n));
            conversation.peer_name = "Friend " + std::to_string(n);
            conversation.unread_count = static_cast<std::uint64_t>(n % 4);
            d.dm_conversations.push_back(std::move(conversation));
        }
        break;
    }
}

double timed_frame(Shell& shell) {
    const auto started = std::chrono::steady_clock::now();
    shell.frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void BM_DesktopFrameLongList(benchmark::State& state, LongList list) {
    std::vector<std::unique_ptr<Shell>> shells;
    for (const int length : list_lengths) {
        auto& shell = shells.emplace_back(std::make_unique<Shell>(false));
        shell->open_busy_server();
        fill_list(*shell, list, length);
        // The floating windows take a few frames to find their places and sizes.
        for (int warm = 0; warm < window_settling_frames; ++warm) shell->frame();
    }
    std::vector<double> seconds(shells.size(), 0.0);
    for (auto _ : state) {
        for (std::size_t n = 0; n < shells.size(); ++n) {
            const double frame = timed_frame(*shells[n]);
            seconds[n] += frame;
            if (n + 1 == shells.size()) state.SetIterationTime(frame);
        }
    }
    const double frames = static_cast<double>(state.iterations());
    for (std::size_t n = 0; n < shells.size(); ++n)
        state.counters["frame_" + std::to_string(list_lengths[n]) + "_us"] = seconds[n] / frames * 1e6;
    state.counters["ratio_to_10"] = seconds.back() / seconds.front();
    state.counters["ratio_to_100"] = seconds.back() / seconds[1];
}

BENCHMARK(BM_DesktopFrameHome)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DesktopFrameChannel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DesktopFrameChannelAndVoiceWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DesktopFrameUnsentRows)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DesktopFrameChannelCjkAndEmoji)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DesktopFrameChannelCjkAndEmojiTelling, missing, DrawnReport::missing)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DesktopFrameChannelCjkAndEmojiTelling, every, DrawnReport::every)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DesktopFrameLongList, members, LongList::members)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DesktopFrameLongList, servers, LongList::servers)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DesktopFrameLongList, channels, LongList::channels)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DesktopFrameLongList, settings_channels, LongList::settings_channels)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DesktopFrameLongList, conversations, LongList::conversations)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DesktopFrameLongList, messages, LongList::messages)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrion::gui

BENCHMARK_MAIN();

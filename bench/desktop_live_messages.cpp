// One long-poll answer of 100 new messages applied to an open channel that already shows 10,000 (and
// holds them in its cache entry), as Desktop::poll does it on the UI thread, their text noted for the
// fonts as the window's result observer does. The frame has 16 ms for everything; this should stay
// under 0.3 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gui/desktop/desktop.hpp"
#include "gui/shell/desktop_text.hpp"
#include "gui/shell/fonts.hpp"
#include "gui/text/glyph_demand.hpp"

namespace kestrion::gui {
namespace {

constexpr int shown_messages = 10'000;
constexpr int batch_messages = 100;

class QuietGui final : public GuiContext {
public:
    void request_repaint() override {}
    void request_repaint_after(std::chrono::milliseconds) override {}
    void send_viewport_command(ViewportCommand) override {}
};

class NoTextures final : public TextureFactory {
public:
    std::shared_ptr<Texture> create_texture(const std::string&, std::size_t, std::size_t) override { return nullptr; }
    void fill_rows(Texture&, std::size_t, std::span<const std::uint8_t>) override {}
};

class Silence final : public EventSound {
public:
    void play() override {}
};

// The window's font demand without its atlas: what noting a result costs on the UI thread.
class FontDemand final : public GlyphNotes {
public:
    FontDemand() {
        static const FontFiles files = open_font_files();
        add_built_in_ranges(demand_, files);
    }
    void note(std::string_view utf8, GlyphUse use) override { demand_.note(utf8, use); }

private:
    GlyphDemand demand_;
};

protocol::Message message(int index, const Uuid& channel) {
    protocol::Message result;
    result.id = *Uuid::parse(fmt::format("67e55044-10b1-426f-9247-{:012x}", index));
    result.channel_id = channel;
    result.sender_key = "O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik";
    result.sender_name = "alice";
    result.content = fmt::format("message number {} with a little text in it", index);
    result.created_at = 1'700'000'000 + index;
    return result;
}

void live_batch_into_large_channel(benchmark::State& state) {
    // Settings files are read from a folder of our own, not the user's.
    const auto config = std::filesystem::temp_directory_path() / fmt::format("kestrion-bench-{}", ::getpid());
    std::filesystem::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    DesktopServices services;
    services.gui = std::make_shared<QuietGui>();
    services.textures = std::make_shared<NoTextures>();
    services.sound = std::make_shared<Silence>();
    services.audio_devices = [] { return audio::AudioDevices{}; };
    FontDemand fonts;
    services.result_observer = std::make_shared<ResultTextNotes>(fonts);
    // Nothing listens there: the re-armed long poll of each batch fails at once.
    Desktop desktop("http://127.0.0.1:9", SigningKey::generate(), services);

    const Uuid channel = *Uuid::parse("0b7a4c5e-7d3f-4f6a-9c1e-2a8b3c4d5e6f");
    desktop.screen = Screen::Channel(channel);
    std::vector<protocol::Message> shown;
    for (int index = 0; index < shown_messages; ++index) shown.push_back(message(index, channel));
    const ChannelMessages before_the_batch(std::move(shown));
    std::vector<protocol::Message> batch;
    for (int index = 0; index < batch_messages; ++index) batch.push_back(message(shown_messages + index, channel));

    for (auto _ : state) {
        state.PauseTiming();
        desktop.messages = before_the_batch;
        desktop.message_cache[channel] = before_the_batch;
        while (desktop.result_receiver.try_receive()) {
        }
        desktop.result_sender.send(
            ResultData::LiveMessages{batch, desktop.generation, channel, before_the_batch.cursor()});
        state.ResumeTiming();
        desktop.poll();
    }
    if (desktop.messages.size() != shown_messages + batch_messages) state.SkipWithError("the batch was not applied");
    std::filesystem::remove_all(config);
}
BENCHMARK(live_batch_into_large_channel)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrion::gui

BENCHMARK_MAIN();

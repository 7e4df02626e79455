#pragma once
// Test stand-ins for the desktop's platform interfaces, header-only, for every desktop test suite.
//
//     kestrion::testing::FakeWorld world;                       // every fake, inspectable
//     kestrion::gui::Desktop desktop(url, key, world.services());   // no start-up jobs
//     ... desktop.result_sender.send(kestrion::gui::ResultData::Servers{...}); desktop.poll();
//     EXPECT_EQ(world.sound->plays(), 1);

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include "gui/desktop/audio_device_listing.hpp"
#include "gui/desktop/desktop.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::testing {

// Whether the call's control and status files hold every write asked of them: they are written on a
// thread of their own (the bound only ends a hung test).
inline bool call_files_written(gui::Desktop& desktop) {
    return desktop.settings_writes.call_files->finish(std::chrono::seconds(60));
}

// A call just joined: its worker starts once the control file holds the call's state, as the result
// of that write does when the loop applies it (only that: the other results stay for the next poll).
inline bool call_worker_started(gui::Desktop& desktop) {
    if (!call_files_written(desktop)) return false;
    desktop.start_call_worker();
    return true;
}

// The call's supervision as frames see it once a read of the status file it asks is done: that read is
// made on the thread of the call's files, and the supervision after it takes what it read.
inline void supervise_reading_status(gui::Desktop& desktop) {
    desktop.supervise_own_call();
    if (desktop.own_call) (void)call_files_written(desktop);
    desktop.supervise_own_call();
}

class FakeGuiContext final : public gui::GuiContext {
public:
    void request_repaint() override {
        const std::lock_guard lock(mutex_);
        ++repaints_;
    }
    void request_repaint_after(std::chrono::milliseconds delay) override {
        const std::lock_guard lock(mutex_);
        delayed_repaints_.push_back(delay);
    }
    void send_viewport_command(gui::ViewportCommand command) override {
        const std::lock_guard lock(mutex_);
        commands_.push_back(command);
    }

    int repaints() const {
        const std::lock_guard lock(mutex_);
        return repaints_;
    }
    std::vector<std::chrono::milliseconds> delayed_repaints() const {
        const std::lock_guard lock(mutex_);
        return delayed_repaints_;
    }
    std::vector<gui::ViewportCommand> commands() const {
        const std::lock_guard lock(mutex_);
        return commands_;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        repaints_ = 0;
        delayed_repaints_.clear();
        commands_.clear();
    }

private:
    mutable std::mutex mutex_;
    int repaints_ = 0;
    std::vector<std::chrono::milliseconds> delayed_repaints_;
    std::vector<gui::ViewportCommand> commands_;
};

class FakeTexture final : public gui::Texture {
public:
    FakeTexture(std::uintptr_t id, std::size_t width, std::size_t height, std::shared_ptr<std::atomic<int>> live)
        : id_(id), width_(width), height_(height), live_(std::move(live)) {
        ++*live_;
    }
    ~FakeTexture() override { --*live_; }
    std::uintptr_t id() const override { return id_; }
    std::size_t width() const override { return width_; }
    std::size_t height() const override { return height_; }

private:
    std::uintptr_t id_;
    std::size_t width_;
    std::size_t height_;
    std::shared_ptr<std::atomic<int>> live_;
};

class FakeTextureFactory final : public gui::TextureFactory {
public:
    struct Created {
        std::string name;
        std::size_t width = 0;
        std::size_t height = 0;
    };

    std::shared_ptr<gui::Texture> create_texture(const std::string& name, std::size_t width,
                                                 std::size_t height) override {
        created.push_back({name, width, height});
        return std::make_shared<FakeTexture>(++next_id_, width, height, live_);
    }
    void fill_rows(gui::Texture& texture, std::size_t first_row, std::span<const std::uint8_t> rgba) override {
        const std::size_t row_bytes = texture.width() * 4;
        if (rgba.size() % row_bytes != 0 || first_row + rgba.size() / row_bytes > texture.height())
            throw Error("rows outside the texture");
        filled_bytes += rgba.size();
        ++filled_bands;
        if (on_fill) on_fill(rgba.size());
    }
    // Textures not yet dropped.
    int live() const { return *live_; }

    std::vector<Created> created;
    std::size_t filled_bytes = 0;
    std::size_t filled_bands = 0;
    // Called with the bytes of each band, as the GPU would take its time over it.
    std::function<void(std::size_t)> on_fill;

private:
    std::uintptr_t next_id_ = 0;
    std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
};

class FakeTray final : public gui::Tray {};

// Each step can be made to fail; the installed handler can be fired as the tray's thread would.
class FakeTrayHost final : public gui::TrayHost {
public:
    std::optional<std::vector<std::string>> build_menu(const std::vector<std::string>& labels) override {
        menu_labels = labels;
        if (fail_menu) return std::nullopt;
        std::vector<std::string> ids;
        for (std::size_t index = 0; index < labels.size(); ++index) ids.push_back("item-" + std::to_string(index));
        return ids;
    }
    void set_menu_handler(gui::TrayMenuHandler new_handler) override { handler = std::move(new_handler); }
    std::unique_ptr<gui::Tray> create_tray(std::string_view new_tooltip, const gui::TrayPicture& picture) override {
        tooltip = std::string(new_tooltip);
        icon = picture;
        if (fail_tray) return nullptr;
        return std::make_unique<FakeTray>();
    }
    void choose(const std::string& item_id) const { handler(item_id); }

    bool fail_menu = false;
    bool fail_tray = false;
    std::vector<std::string> menu_labels;
    gui::TrayMenuHandler handler;
    std::string tooltip;
    std::optional<gui::TrayPicture> icon;
};

// A child that runs until the test ends it; it records what was done to it.
class FakeChild final : public gui::ChildHandle {
public:
    struct Record {
        std::mutex mutex;
        bool running = true;
        bool killed = false;
        bool waited = false;
        bool stdin_closed = false;
        std::optional<std::chrono::milliseconds> terminated_with;
        std::optional<std::chrono::milliseconds> waited_for;
        bool exits_on_end_of_input = true;   // a worker that reads its stdin ends when it is closed
        bool ignores_terminate = false;   // a stuck worker, killed once its grace is over
        std::string stdin_text;
        bool fail_writes = false;
        std::optional<std::string> error_message;   // what the worker reported as it ended
        std::optional<audio::VoiceCallStatus> reported_status;   // the last call report on its output
        bool reported_stream_end = false;   // a viewer said its stream ended
        bool reported_stream_sending = false;   // a viewer said the share's bytes reached its player
        bool reported_direct_stream_flowing = false;   // a direct game stream's worker said its media flows
    };

    FakeChild(long id, std::shared_ptr<Record> record) : id_(id), record_(std::move(record)) {}
    long id() const override { return id_; }
    void kill() override {
        const std::lock_guard lock(record_->mutex);
        if (record_->waited) throw Error("the child has been reaped");
        record_->killed = true;
        record_->running = false;
    }
    platform::ExitStatus terminate(std::chrono::milliseconds grace) override {
        const std::lock_guard lock(record_->mutex);
        record_->terminated_with = grace;
        record_->killed = record_->ignores_terminate;
        record_->running = false;
        record_->waited = true;
        return platform::ExitStatus(record_->ignores_terminate ? SIGKILL : SIGTERM);
    }
    platform::ExitStatus wait() override {
        const std::lock_guard lock(record_->mutex);
        record_->running = false;
        record_->waited = true;
        return platform::ExitStatus(record_->killed ? SIGKILL : 0);
    }
    std::optional<platform::ExitStatus> wait_for(std::chrono::milliseconds limit) override {
        const std::lock_guard lock(record_->mutex);
        record_->waited_for = limit;
        if (record_->running && !(record_->stdin_closed && record_->exits_on_end_of_input)) return std::nullopt;
        record_->running = false;
        record_->waited = true;
        return platform::ExitStatus(record_->killed ? SIGKILL : 0);
    }
    std::optional<platform::ExitStatus> try_wait() override {
        const std::lock_guard lock(record_->mutex);
        if (record_->running) return std::nullopt;
        record_->waited = true;
        return platform::ExitStatus(record_->killed ? SIGKILL : 0);
    }
    bool write_stdin(std::string_view text) override {
        const std::lock_guard lock(record_->mutex);
        if (record_->fail_writes || record_->stdin_closed) return false;
        record_->stdin_text += text;
        return true;
    }
    void close_stdin() override {
        const std::lock_guard lock(record_->mutex);
        record_->stdin_closed = true;
    }
    std::optional<std::string> error_message() override {
        const std::lock_guard lock(record_->mutex);
        return record_->error_message;
    }
    std::optional<audio::VoiceCallStatus> reported_status() override {
        const std::lock_guard lock(record_->mutex);
        return record_->reported_status;
    }
    bool reported_stream_end() override {
        const std::lock_guard lock(record_->mutex);
        return record_->reported_stream_end;
    }
    bool reported_stream_sending() override {
        const std::lock_guard lock(record_->mutex);
        return record_->reported_stream_sending;
    }
    bool reported_direct_stream_flowing() override {
        const std::lock_guard lock(record_->mutex);
        return record_->reported_direct_stream_flowing;
    }

private:
    long id_;
    std::shared_ptr<Record> record_;
};

class FakeProcessSpawner final : public gui::ProcessSpawner {
public:
    struct Spawned {
        gui::SpawnRequest request;
        std::shared_ptr<FakeChild::Record> record;
    };

    std::unique_ptr<gui::ChildHandle> spawn(const gui::SpawnRequest& request) override {
        if (fail_with) throw Error(*fail_with);
        auto record = std::make_shared<FakeChild::Record>();
        spawned.push_back({request, record});
        return std::make_unique<FakeChild>(static_cast<long>(1000 + spawned.size()), record);
    }

    std::optional<std::string> fail_with;
    std::vector<Spawned> spawned;
};

// Puts a call of the desktop's own into `channel`, carried by `worker` and numbered as the latest join;
// its files are the given paths (none: nowhere).
// What the thread of the file of unsent messages says, and the size of a picked file read for its row,
// which a test that takes the send jobs' results one by one passes over.
inline bool is_file_keeping_result(const gui::JobResult& result) {
    const auto* value = std::get_if<gui::ResultData>(&result);
    return value != nullptr && (std::holds_alternative<gui::ResultData::UnsentRestored>(value->value) ||
                                std::holds_alternative<gui::ResultData::UnsentSaved>(value->value) ||
                                std::holds_alternative<gui::ResultData::FileSized>(value->value));
}

inline void place_call(gui::Desktop& desktop, const Uuid& channel, std::unique_ptr<gui::ChildHandle> worker,
                       std::filesystem::path control_file = {}, std::filesystem::path status_file = {}) {
    desktop.own_call.emplace(gui::OwnCall{desktop.selected_server.value_or(Uuid{}), channel, desktop.voice_call,
                                          std::move(worker), std::move(control_file), std::move(status_file), false,
                                          gui::WorkerBeat(desktop.services.clock->now())});
}

// A call of the desktop's own in `channel`, joined on the server, which its fake worker (still running)
// reports as carrying sound.
inline void connected_call(gui::Desktop& desktop, const Uuid& channel) {
    place_call(desktop, channel, std::make_unique<FakeChild>(1, std::make_shared<FakeChild::Record>()));
    desktop.own_call->joined = true;
    desktop.own_call->beat.saw(audio::VoiceCallStatus{audio::VoiceCallStage::connected, 1}, desktop.services.clock->now());
}

class FakeEventSound final : public gui::EventSound {
public:
    void play() override { ++plays_; }
    int plays() const { return plays_; }

private:
    std::atomic<int> plays_ = 0;
};

// Time moves when the test moves it, and also as real time does once `follow_real_time` was asked.
class ManualClock final : public gui::Clock {
public:
    std::chrono::steady_clock::time_point now() const override { return steady_ + followed(); }
    std::chrono::system_clock::time_point wall_now() const override {
        return wall_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(followed());
    }
    void advance(std::chrono::steady_clock::duration by) {
        steady_ += by;
        wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    }
    // The wall clock set apart from the steady one: a desktop whose clock is off.
    void set_wall(std::chrono::system_clock::time_point wall) {
        wall_ = wall - std::chrono::duration_cast<std::chrono::system_clock::duration>(followed());
    }
    // For a desktop that reads a server's clock off the time between its requests and their answers:
    // asked before any job runs.
    void follow_real_time() { following_since_ = std::chrono::steady_clock::now(); }

private:
    std::chrono::steady_clock::duration followed() const {
        return following_since_ ? std::chrono::steady_clock::now() - *following_since_
                                : std::chrono::steady_clock::duration::zero();
    }

    std::chrono::steady_clock::time_point steady_{std::chrono::hours(1)};
    std::chrono::system_clock::time_point wall_{std::chrono::seconds(1'750'000'000)};
    std::optional<std::chrono::steady_clock::time_point> following_since_;
};

// Game pads whose events the test queues; `opened` counts how often the facility was opened.
class FakeGamepads final : public gui::GamepadInput {
public:
    struct Queue {
        std::vector<gui::GamepadEvent> events;
        int opened = 0;
        std::optional<std::string> open_error;   // opening throws this when set
    };
    explicit FakeGamepads(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
    std::vector<gui::GamepadEvent> drain() override { return std::exchange(queue_->events, {}); }

private:
    std::shared_ptr<Queue> queue_;
};

struct FakeWorld {
    std::shared_ptr<FakeGuiContext> gui = std::make_shared<FakeGuiContext>();
    std::shared_ptr<FakeTextureFactory> textures = std::make_shared<FakeTextureFactory>();
    std::shared_ptr<FakeTrayHost> tray_host = std::make_shared<FakeTrayHost>();
    std::shared_ptr<FakeProcessSpawner> spawner = std::make_shared<FakeProcessSpawner>();
    std::shared_ptr<FakeEventSound> sound = std::make_shared<FakeEventSound>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeGamepads::Queue> gamepads = std::make_shared<FakeGamepads::Queue>();
    audio::AudioDevices devices{{"Microphone A"}, {"Speaker A"}};
    std::optional<std::string> devices_error;   // the enumeration throws this when set
    bool with_tray = true;
    // How often the desktop let go of what the host's input held (on a job's thread).
    std::shared_ptr<std::atomic<int>> input_releases = std::make_shared<std::atomic<int>>(0);

    gui::DesktopServices services() const {
        gui::DesktopServices result;
        result.gui = gui;
        result.textures = textures;
        if (with_tray) result.tray_host = tray_host;
        result.spawner = spawner;
        result.sound = sound;
        result.clock = clock;
        // A test's jobs end with its desktop: none goes on into the next test.
        result.job_stop_grace = std::chrono::milliseconds(0);
        result.open_gamepads = [queue = gamepads]() -> std::unique_ptr<gui::GamepadInput> {
            if (queue->open_error) throw Error(*queue->open_error);
            ++queue->opened;
            return std::make_unique<FakeGamepads>(queue);
        };
        result.release_host_input = [releases = input_releases] { ++*releases; };
        result.audio_devices = [devices = devices, error = devices_error] {
            if (error) throw Error(*error);
            return devices;
        };
        return result;
    }

    // The start-up device listing runs on a thread of its own: waits for it to end and applies it, as
    // the frame after it does, and forgets the repaint it asked for.
    void settle_audio_listing(gui::Desktop& desktop) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        gui::list_audio_devices_once(desktop);
        while (!desktop.audio_devices_listed || gui->repaints() == 0) {
            if (std::chrono::steady_clock::now() > give_up) throw Error("the device listing never ended");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gui::collect_audio_device_listing(desktop);
        }
        gui->clear();
    }
};

}  // namespace kestrion::testing

#pragma once
// The desktop's panels and floating windows drawn headless with the real fonts and theme, at a window
// size and with names of a length, each step drawn until it settles; the items the toolkit laid out are
// recorded (item_recorder.hpp) with the checks every layout passes, and the floating windows with the
// ways to open them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/shell/fonts.hpp"
#include "gui/shell/theme.hpp"
#include "gui/views/panel_layout.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/placed_window.hpp"
#include "gui/views/view_services.hpp"
#include "item_recorder.hpp"
#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"

namespace kestrion::gui {

inline constexpr float tolerance = 1.0f;
// A selectable row's hit area reaches half the item spacing past the row, into the spacing around it.
inline constexpr float row_reach = 4.5f;
// The toolkit measures a window in its first frame, the placement puts it in its third and a fit takes
// two more: every step of a case is drawn this often before it is judged.
inline constexpr int frames_per_step = 7;

inline const ImVec2 window_sizes[] = {{760, 480}, {1040, 700}, {1600, 1000}};
inline const int name_lengths[] = {3, 24, 100};

inline Uuid numbered(std::uint8_t n) {
    Uuid uuid;
    uuid.bytes[15] = n;
    return uuid;
}

// A readable name of exactly `length` characters, words and all.
inline std::string name_of(int length, std::string_view seed) {
    std::string name;
    while (static_cast<int>(name.size()) < length) name += std::string(seed) + " Wandering Orchard ";
    name.resize(static_cast<std::size_t>(length));
    if (name.back() == ' ') name.back() = 'x';
    return name;
}

inline BuiltFonts& shared_fonts() {
    // Built once, before any ImGui context exists, and lent to each context.
    static const FontFiles files = open_font_files();
    static BuiltFonts fonts = build_fonts(files, {});
    return fonts;
}

inline std::string describe(const Box& box) {
    std::ostringstream out;
    out << "(" << box.x << ", " << box.y << ", " << box.width << " x " << box.height << ")";
    return out.str();
}

inline bool inside(const Box& inner, const Box& outer) {
    return inner.x >= outer.x - tolerance && inner.y >= outer.y - tolerance && inner.right() <= outer.right() + tolerance &&
           inner.bottom() <= outer.bottom() + tolerance;
}

inline bool contains(const Box& outer, const Box& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
}

inline bool overlapping(const Box& a, const Box& b) {
    const float width = std::min(a.right(), b.right()) - std::max(a.x, b.x);
    const float height = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
    return width > tolerance && height > tolerance;
}

class Scene {
public:
    Scene(ImVec2 size, int name_length) : size_(size) {
        ::setenv("XDG_CONFIG_HOME", home_.config_home().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        BuiltFonts& fonts = shared_fonts();
        context_ = ImGui::CreateContext(fonts.atlas.get());
        apply_theme(ImGui::GetStyle());
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = size;
        io.DeltaTime = 1.0f / 60;
        services_.fonts = fonts.fonts;
        desktop_ = std::make_unique<Desktop>("http://127.0.0.1:9", SigningKey::generate(), world_.services());
        fill(name_length);
    }
    ~Scene() {
        desktop_.reset();
        ImGui::DestroyContext(context_);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Desktop& desktop() { return *desktop_; }
    // Runs `body` inside a frame, where the fonts are set.
    void in_frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }
    const WindowPlaces& places() const { return services_.windows; }

    // Draws a step's frames; the recorder keeps the last one.
    void settle() {
        for (int frame = 0; frame < frames_per_step; ++frame) {
            recorder_.clear();
            draw();
        }
    }
    const std::vector<testing::RecordedItem>& items() const { return recorder_.items(); }
    Box main_window() const { return {0, 0, size_.x, size_.y}; }
    float title_height() const { return shared_fonts().fonts.body->FontSize + ImGui::GetStyle().FramePadding.y * 2; }
    void resize(ImVec2 size) {
        size_ = size;
        ImGui::GetIO().DisplaySize = size;
    }
    // What a user's drag or resize leaves, put in place between two frames.
    void move_window(const char* title, ImVec2 at) { between_frames_ = [=] { ImGui::SetWindowPos(title, at); }; }
    void size_window(const char* title, ImVec2 size) { between_frames_ = [=] { ImGui::SetWindowSize(title, size); }; }
    void focus(const char* title) { between_frames_ = [=] { ImGui::SetWindowFocus(title); }; }
    void collapse(const char* title, bool folded) { between_frames_ = [=] { ImGui::SetWindowCollapsed(title, folded); }; }
    // Scrolls a window or panel to `fraction` of the way down and `points` further, as the wheel would.
    void scroll(const char* title, float fraction, float points = 0) {
        between_frames_ = [=] {
            ImGuiWindow* window = ImGui::FindWindowByName(title);
            ImGui::SetScrollY(window, std::clamp(window->ScrollMax.y * fraction + points, 0.0f, window->ScrollMax.y));
        };
    }
    void raise(const char* title) { services_.windows.raise(title); }
    // One frame with the primary button held at `at` (`down`) or let go; the recorder keeps it.
    void pointer_frame(ImVec2 at, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = down;
        recorder_.clear();
        draw();
    }
    std::string front_window() const { return recorder_.focused_window(); }
    const testing::RecordedItem* window(std::string_view title) const {
        for (const auto& item : items())
            if (item.window == title) return &item;
        return nullptr;
    }

private:
    // What the frame driver draws, in its order.
    void draw() {
        ImGui::NewFrame();
        if (between_frames_) {
            between_frames_();
            between_frames_ = nullptr;
        }
        Desktop& d = *desktop_;
        lay_out_panels({[&] { draw_rail(d, services_); }, [&] { draw_sidebar(d, services_); },
                        [&] { draw_central_panel(d, services_); }});
        switcher_window(d, services_);
        add_server_window(d, services_);
        members_window(d, services_);
        server_settings_window(d, services_);
        control_window(d, services_);
        screen_share_window(d, services_);
        voice_window(d, services_);
        order_placed_windows(services_.windows);
        ImGui::Render();
    }

    void fill(int length) {
        Desktop& d = *desktop_;
        const std::string me = d.own_public_key();
        d.servers = {{numbered(1), name_of(length, "Lab"), "owner", "Me"}, {numbered(2), name_of(length, "Guild"), "member", "Me"}};
        d.selected_server = numbered(1);
        d.channels = {{numbered(3), name_of(length, "general"), "text", 3},
                      {numbered(4), name_of(length, "random"), "text", 0},
                      {numbered(5), name_of(length, "lounge"), "voice", 0}};
        d.screen = Screen::Channel(numbered(4));
        protocol::VoiceParticipant talker;
        talker.public_key = "peer-key";
        talker.display_name = name_of(length, "Robin");
        talker.muted = true;
        talker.screen_sharing = true;
        protocol::VoiceParticipant self = talker;
        self.public_key = me;
        self.display_name = name_of(length, "Me");
        self.muted = false;
        self.screen_sharing = false;
        d.participant_cache[numbered(5)] = {talker, self};
        d.voice_participants = {talker, self};
        d.voice_channel = numbered(5);
        kestrion::testing::connected_call(d, numbered(5));
        d.screen_channel = numbered(5);

        protocol::DmConversation conversation;
        conversation.id = numbered(6);
        conversation.peer_name = name_of(length, "Robin");
        conversation.unread_count = 12;
        d.dm_conversations = {conversation};

        d.members = {{me, name_of(length, "Me"), "owner", false, 0, true, std::nullopt},
                     {"admin-key", name_of(length, "Alex"), "admin", false, 0, true, std::nullopt},
                     {"member-key", name_of(length, "Sam"), "member", false, 0, false, std::nullopt}};
        protocol::RemoteAccessRequest incoming;
        incoming.id = numbered(7);
        incoming.server_id = numbered(1);
        incoming.requester_key = "admin-key";
        incoming.requester_name = name_of(length, "Alex");
        incoming.recipient_key = me;
        incoming.recipient_name = name_of(length, "Me");
        incoming.requested = {true, true, false};
        incoming.status = "pending";
        protocol::RemoteAccessRequest outgoing = incoming;
        outgoing.id = numbered(8);
        outgoing.requester_key = me;
        outgoing.recipient_key = "admin-key";
        outgoing.status = "accepted";
        outgoing.granted = protocol::ControlPermissions{true, false, false};
        d.control_requests = {incoming, outgoing};
        d.created_invite = "https://chat.example.org/invite/" + std::string(48, 'k');

        protocol::Message message;
        message.id = numbered(9);
        // A long name is cut before the row's time, which stays whole (a time of long ago is a date).
        message.sender_name = name_of(length, "Robin");
        message.content = "See you at the standup tomorrow.";
        d.messages = ChannelMessages({message});
        d.message_cache[numbered(4)] = d.messages;
        protocol::DmMessage direct;
        direct.id = numbered(10);
        direct.conversation_id = numbered(6);
        direct.sender_key = "peer-key";
        direct.content = "Are you coming?";
        d.dm_messages = DirectMessages({direct});
        d.input_devices = {name_of(length, "USB Microphone")};
        d.voice_settings.microphone = d.input_devices.front();
        d.status = "Update check failed: error sending request for url (https://updates.example.org/kestrion/"
                   "stable/manifest.json): " + name_of(length, "connection refused");
        d.pending_jobs = 1;
    }

    ImVec2 size_;
    std::function<void()> between_frames_;
    testing::TempHome home_;
    testing::FakeWorld world_;
    testing::ItemRecorder recorder_;
    struct NoDialog final : FileDialog {
        bool start(const std::string&) override { return false; }
        std::optional<FileChoice> take_chosen() override { return std::nullopt; }
    } dialog_;
    struct NoLinks final : LinkOpener {
        void open(const std::string&) override {}
    } links_;
    ViewServices services_{{}, dialog_, links_};
    ImGuiContext* context_ = nullptr;
    std::unique_ptr<Desktop> desktop_;
};

// The checks every frame of the table passes.
inline void expect_sound_layout(const Scene& scene) {
    const Box main = scene.main_window();
    const auto& items = scene.items();
    ASSERT_FALSE(items.empty());
    for (const auto& item : items) {
        if (item.window.empty()) continue;   // the inside of a field, which the field's own box stands for
        const std::string where = "'" + item.window + "' item " + std::to_string(item.id) + " " + describe(item.box);
        EXPECT_TRUE(inside(item.window_box, main)) << "window " << item.window << " " << describe(item.window_box);
        // Inside the window, or within what its scroll bars reach.
        const Box reach{item.window_box.x - item.scroll_x, item.window_box.y - item.scroll_y,
                        item.window_box.width + item.scroll_max_x, item.window_box.height + item.scroll_max_y};
        const Box reached{item.box.x + row_reach, item.box.y + row_reach, item.box.width - row_reach * 2,
                          item.box.height - row_reach * 2};
        EXPECT_TRUE(inside(reached, reach)) << where << " leaves its window " << describe(item.window_box);
    }
    for (std::size_t a = 0; a < items.size(); ++a) {
        for (std::size_t b = a + 1; b < items.size(); ++b) {
            const auto& first = items[a];
            const auto& second = items[b];
            // What a window scrolls under its title bar or cuts off is not drawn over anything.
            if (first.window_key != second.window_key || !overlapping(first.clip, second.clip)) continue;
            // A box drawn behind its content (a framed group, a spacer) is no control.
            if ((first.id == 0 && contains(first.box, second.box)) || (second.id == 0 && contains(second.box, first.box)))
                continue;
            ADD_FAILURE() << "in '" << first.window << "' items " << first.id << " " << describe(first.box) << " and "
                          << second.id << " " << describe(second.box) << " overlap";
        }
    }
}

template <typename Step>
inline void for_each_case(Step&& step) {
    for (const ImVec2 size : window_sizes) {
        for (const int length : name_lengths) {
            SCOPED_TRACE(std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y)) +
                         ", names of " + std::to_string(length));
            Scene scene(size, length);
            step(scene, size);
        }
    }
}

inline bool same_box(const Box& a, const Box& b) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance &&
           std::abs(a.width - b.width) <= tolerance && std::abs(a.height - b.height) <= tolerance;
}

inline std::string size_name(ImVec2 size) {
    return std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y));
}

inline std::vector<testing::RecordedItem> items_of(const Scene& scene, std::string_view title) {
    std::vector<testing::RecordedItem> found;
    for (const auto& item : scene.items())
        if (item.window == title) found.push_back(item);
    return found;
}

inline float width_of(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

// An item of `title` whose id is the toolkit's for `label` in that window: a button of ours.
inline const testing::RecordedItem* button_of(const Scene& scene, const char* title, const char* label) {
    const ImGuiID id = ImHashStr(label, 0, ImHashStr(title, 0, 0));
    for (const auto& item : scene.items())
        if (item.window == title && item.id == id) return &item;
    return nullptr;
}

struct WindowCase {
    const char* title;
    const char* opener;                 // a window opened first, which this one is opened from
    void (*open)(Desktop&);
};

inline const WindowCase window_cases[] = {
    {"Server settings", nullptr, [](Desktop& d) { d.server_settings_open = true; }},
    {"Members", "Server settings", [](Desktop& d) { d.members_open = true; }},
    {"Remote control", "Server settings", [](Desktop& d) { d.control_window_open = true; }},
    {"Voice channel", nullptr, [](Desktop& d) { d.voice_window_open = true; }},
    {"Screen sharing", "Voice channel", [](Desktop& d) { d.screen_window_open = true; }},
    {"Add a server", nullptr, [](Desktop& d) { d.add_server_mode = "join"; }},
    {"Jump to", nullptr, [](Desktop& d) { d.switcher_open = true; }},
};

inline void open_opener(Desktop& d, std::string_view opener) {
    if (opener == "Server settings") d.server_settings_open = true;
    if (opener == "Voice channel") d.voice_window_open = true;
}

// Closes every window, then opens the case's opener and the case's window, each as a user would, one
// after the other.
inline void open_case(Scene& scene, const WindowCase& window) {
    Desktop& d = scene.desktop();
    d.server_settings_open = d.members_open = d.control_window_open = false;
    d.voice_window_open = d.screen_window_open = d.switcher_open = false;
    d.add_server_mode.reset();
    scene.settle();
    if (window.opener) {
        open_opener(d, window.opener);
        scene.settle();
    }
    window.open(d);
    scene.settle();
}

// The switcher has its fixed place at the top centre of the main window, over whatever lies there.
inline bool placed_in_the_room(const WindowCase& window) { return std::string_view(window.title) != "Jump to"; }

// Inside the windows' room: over the central panel, below the top bar and the status line, and above
// the composer.
inline void expect_in_the_room(const Scene& scene, const WindowCase& window, const Box& shown) {
    const Box room = scene.places().room(scene.main_window(), ImGui::GetFrameCount());
    EXPECT_TRUE(inside(shown, room)) << window.title << " " << describe(shown) << " outside its room " << describe(room)
                                     << " (central panel " << describe(scene.places().central_panel()) << ")";
}

// The part of the item that its window shows; the rest is within the reach of its scroll bars.
inline Box shown_part(const testing::RecordedItem& item) {
    const float left = std::max(item.box.x, item.window_box.x);
    const float top = std::max(item.box.y, item.window_box.y);
    const float right = std::min(item.box.right(), item.window_box.right());
    const float bottom = std::min(item.box.bottom(), item.window_box.bottom());
    return {left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
}

inline constexpr const char* floating_windows[] = {"Server settings", "Members", "Remote control", "Voice channel",
                                            "Screen sharing", "Add a server"};

// No floating window covers what a page without a message list shows of itself.
inline void expect_page_in_view(const Scene& scene) {
    int shown = 0;
    for (const auto& item : items_of(scene, "##page")) {
        const Box part = shown_part(item);
        if (part.width <= tolerance || part.height <= tolerance) continue;
        ++shown;
        for (const char* title : floating_windows) {
            const auto* window = scene.window(title);
            if (window == nullptr) continue;
            EXPECT_FALSE(overlapping(window->window_box, part))
                << title << " " << describe(window->window_box) << " covers the page's item " << item.id << " "
                << describe(part);
        }
    }
    EXPECT_GT(shown, 0) << "the page shows nothing";
}

// No floating window lies over another (nor so over its title bar and close cross), and each is inside
// the main window.
inline void expect_windows_apart(const Scene& scene) {
    const std::vector<std::string> shown = scene.places().stacking_order();
    for (std::size_t index = 0; index < shown.size(); ++index) {
        const auto* window = scene.window(shown[index]);
        ASSERT_NE(window, nullptr) << shown[index] << " not drawn";
        EXPECT_TRUE(inside(window->window_box, scene.main_window())) << shown[index] << " " << describe(window->window_box);
        for (std::size_t other = index + 1; other < shown.size(); ++other) {
            const Box& box = scene.window(shown[other])->window_box;
            EXPECT_FALSE(overlapping(window->window_box, box))
                << shown[index] << " " << describe(window->window_box) << " and " << shown[other] << " " << describe(box);
        }
    }
}

// A window's title bar.
inline Box title_bar(const Scene& scene, const char* title) {
    const WindowPlaces::Place* place = scene.places().find(title);
    return {place->box.x, place->box.y, place->box.width, place->title};
}

// A click on the window's title bar, left of its close cross, and the frames that settle what it did.
inline void click_title(Scene& scene, const std::string& title) {
    const Box bar = title_bar(scene, title.c_str());
    const ImVec2 at{bar.x + bar.width / 3, bar.y + bar.height / 2};
    scene.pointer_frame(at, true);
    scene.pointer_frame(at, false);
    scene.pointer_frame({1, 1}, false);
    scene.settle();
}

// What the opener keeps in view: its title bar, and the buttons that open the windows opened from it.
inline Box kept_part(const Scene& scene, const char* opener) {
    const WindowPlaces::Place* place = scene.places().find(opener);
    return {place->box.x, place->box.y, place->box.width, place->kept};
}

}  // namespace kestrion::gui

/*
 * Builds, once per frame and desktop, a table from each name's likeness to the keys seen under it,
 * and answers from that table whether a person needs a tag. Every name passes through
 * name_likeness both when it is recorded and when it is looked up, so the two sides must keep
 * using the same reduction. The table is filled from members, direct-message peers and, in a
 * channel, message authors. It lives in function statics without locks, so calls must not run at
 * the same time on several threads.
 */
#include "gui/views/told_apart.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include <imgui.h>
#include <unicode/uchar.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/shown_name.hpp"
#include "gui/text/shown_names.hpp"
#include "gui/text/unicode_text.hpp"

namespace kestrion::gui {
namespace {

// The separator of the tags, as a name would copy it.
constexpr std::string_view tag_separator = " · ";
// Names met in a run are few; a server that sends ever new ones only makes the memo start again.
constexpr std::size_t remembered_likenesses = 4096;

// Fills as dark as the one every other avatar has, so the white letter reads on each, apart in hue and
// from that one.
constexpr std::array<Rgb, 11> avatar_fills{{{72, 44, 50}, {44, 72, 58}, {72, 62, 40}, {58, 44, 72},
                                            {40, 66, 74}, {80, 48, 70}, {52, 70, 40}, {76, 54, 38},
                                            {38, 56, 80}, {66, 66, 44}, {46, 46, 46}}};

struct SpoofCheckerClose {
    void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

// Opened on first use and kept until the program ends. A failed open is remembered as null and not
// tried again; skeleton then hands names back unchanged, so only equal spellings match.
USpoofChecker* spoof_checker() {
    static const std::unique_ptr<USpoofChecker, SpoofCheckerClose> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* opened = uspoof_open(&status);
        if (U_FAILURE(status)) opened = nullptr;
        return std::unique_ptr<USpoofChecker, SpoofCheckerClose>(opened);
    }();
    return checker.get();
}

std::string skeleton(std::string_view text) {
    USpoofChecker* checker = spoof_checker();
    // The size limit keeps the buffer length below within int32_t: a quarter of INT32_MAX, times 3
    // plus 16, still fits.
    if (checker == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::string(text);
    std::string out(text.size() * 3 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uspoof_getSkeletonUTF8(checker, 0, text.data(), static_cast<int32_t>(text.size()), out.data(),
                                            static_cast<int32_t>(out.size()), &status);
    // On overflow the call returns the length it needs, so a second call with that much room is
    // enough. The status must be reset first, because ICU functions return at once when given a
    // failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(length) + 1, '\0');
        status = U_ZERO_ERROR;
        length = uspoof_getSkeletonUTF8(checker, 0, text.data(), static_cast<int32_t>(text.size()), out.data(),
                                        static_cast<int32_t>(out.size()), &status);
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// What draws nothing (a zero-width space, a joiner) leaves a name looking as it did.
std::string without_ignorables(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    std::int32_t at = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (at < length) {
        const std::int32_t start = at;
        UChar32 code_point = 0;
        U8_NEXT(text.data(), at, length, code_point);
        // U8_NEXT gives a negative value for ill-formed bytes; these are kept as they stand, since
        // only a real code point has properties to ask for.
        if (code_point >= 0 && u_hasBinaryProperty(code_point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
        kept.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
    return kept;
}

// The separator goes through skeleton too, so it is searched for in the same form as the name.
// Trimming lets the cut work whatever the spacing: "Owner · 3fQx9aZk" and "Owner·x" both come down
// to the likeness of "Owner".
std::string likeness_of(std::string_view name) {
    static const std::string separator = std::string(trim_white_space(skeleton(tag_separator)));
    std::string look = skeleton(without_ignorables(without_direction_controls(shown_name(name))));
    if (const auto cut = look.find(separator); cut != std::string::npos) look.resize(cut);
    return std::string(trim_white_space(look));
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // The cast matters where char is signed: a byte above 0x7F would otherwise be sign-extended
    // and change the hash. The multiplication wraps modulo 2^64, as FNV-1a expects.
    for (const char byte : text) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
    return hash;
}

}  // namespace

// A key shorter than short_key_chars comes back whole, as substr stops at the end.
std::string short_key(std::string_view public_key) { return std::string(public_key.substr(0, short_key_chars)); }

std::string name_likeness(std::string_view name) {
    static std::unordered_map<std::string, std::string> memo;
    std::string key(name);
    if (const auto known = memo.find(key); known != memo.end()) return known->second;
    // Results are returned by value, so emptying the memo leaves no caller with a dangling
    // reference.
    if (memo.size() >= remembered_likenesses) memo.clear();
    return memo.emplace(std::move(key), likeness_of(name)).first->second;
}

Rgb avatar_fill_of(std::string_view public_key) {
    if (public_key.empty()) return colour::avatar_fill;
    return avatar_fills[fnv1a(public_key) % avatar_fills.size()];
}

void ToldApart::seen(std::string_view public_key, std::string_view name) {
    // A person without a key can't be told from another, and counting the empty key would make a
    // lone namesake look shared.
    if (public_key.empty()) return;
    keys_by_likeness_[name_likeness(name)].emplace(public_key);
}

void ToldApart::roles_from(const std::vector<protocol::Member>& members) {
    for (const auto& member : members) {
        roles_[member.public_key] = member.role;
        seen(member.public_key, member.display_name);
    }
}

bool ToldApart::looks_shared(std::string_view public_key, std::string_view name) const {
    const auto keys = keys_by_likeness_.find(name_likeness(name));
    if (keys == keys_by_likeness_.end()) return false;
    const std::string key(public_key);
    // The asker's own key doesn't count. With only A recorded, A gets 1 > 1, false, while an
    // unrecorded B gets 1 > 0, true; with A and B recorded, A gets 2 > 1, true.
    return keys->second.size() > (keys->second.contains(key) ? 1u : 0u);
}

std::optional<std::string> ToldApart::tag(std::string_view public_key, std::string_view name) const {
    if (!looks_shared(public_key, name)) return std::nullopt;
    std::string tag;
    // A person with no role known, such as a peer outside the selected server, is tagged by the
    // short key alone.
    if (const auto role = roles_.find(std::string(public_key)); role != roles_.end() && !role->second.empty())
        tag = shown_name(role->second) + std::string(tag_separator);
    return tag + short_key(public_key);
}

namespace {

// What the table was made from: it is made again for each frame, and for each desktop drawn.
struct ToldApartInputs {
    const Desktop* desktop = nullptr;
    ImGuiContext* context = nullptr;
    int frame = -1;
    std::string own_key;
    friend bool operator==(const ToldApartInputs&, const ToldApartInputs&) = default;
};

// The open channel's authors, each key with each name it wrote under: read again only when the list
// changed, as walking a long history on every frame would cost the frame.
class ChannelAuthors {
public:
    const std::set<std::pair<std::string, std::string>>& of(const Desktop& desktop) {
        const Key now{&desktop, desktop.shown_messages_version, desktop.messages.size()};
        // The set keeps one entry per key and name pair, so a thousand messages from one author
        // under one name add a single one.
        if (now != made_from_) {
            made_from_ = now;
            authors_.clear();
            for (const auto& message : desktop.messages.records()) authors_.emplace(message.sender_key, message.sender_name);
        }
        return authors_;
    }

private:
    struct Key {
        const Desktop* desktop = nullptr;
        std::uint64_t version = 0;
        std::size_t size = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    // The null desktop matches no real one, so the first call always reads the messages.
    Key made_from_{nullptr, 0, static_cast<std::size_t>(-1)};
    std::set<std::pair<std::string, std::string>> authors_;
};

}  // namespace

const ToldApart& told_apart(const Desktop& desktop) {
    static ToldApartInputs made_from;
    static ToldApart table;
    ToldApartInputs now{&desktop, ImGui::GetCurrentContext(), ImGui::GetFrameCount(), desktop.own_public_key()};
    // Changes to the desktop within a frame show in the next one, unless the own key changes. The
    // returned reference stays valid, but its contents are replaced at the next rebuild.
    if (now == made_from) return table;
    made_from = std::move(now);
    table = ToldApart{};
    table.roles_from(desktop.members);
    for (const auto& conversation : desktop.dm_conversations) table.seen(conversation.peer_key, conversation.peer_name);
    if (desktop.screen.is_channel()) {
        // Static, so the authors outlive the table, which is thrown away each frame.
        static ChannelAuthors channel_authors;
        for (const auto& [key, name] : channel_authors.of(desktop)) table.seen(key, name);
    }
    return table;
}

std::string told_apart_suffix(const Desktop& desktop, const protocol::DmConversation& conversation) {
    const auto tag = told_apart(desktop).tag(conversation.peer_key, conversation.peer_name);
    return tag ? std::string(tag_separator) + *tag : std::string();
}

}  // namespace kestrion::gui

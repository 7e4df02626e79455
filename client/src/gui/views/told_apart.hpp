#pragma once
// People whose names look alike are told apart. Anyone may set any display name on a server, the
// owner's included: two members whose names look the same, as drawn (UTS #39 skeletons, so "Оwner" in
// Cyrillic looks like "Owner"), carry in their rows, Members entries and Direct-message entries what a
// name cannot copy: the start of their key and the role the server gives them, and their avatars are
// filled by the key (in a fill no other avatar has), never by the name.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gui/views/view_colours.hpp"
#include "protocol/records/dm_records.hpp"
#include "protocol/records/server_records.hpp"

namespace kestrion::gui {

class Desktop;

// The characters of a key shown beside a name that another's looks like: 48 bits, far more than a
// key made to match them can be searched for.
inline constexpr std::size_t short_key_chars = 8;

std::string short_key(std::string_view public_key);

// What two names that look alike have in common: the skeleton of the name as drawn, up to the first
// separator of the kind the tags use (a name that copies another's tag looks like the name before it).
std::string name_likeness(std::string_view name);

// The fill of the avatar of a person told apart, from the key.
Rgb avatar_fill_of(std::string_view public_key);

class ToldApart {
public:
    // A person seen under a name (the same key may come with several names).
    void seen(std::string_view public_key, std::string_view name);
    // The roles the server gives, by key.
    void roles_from(const std::vector<protocol::Member>& members);
    // Whether another key goes by a name that looks like this one.
    bool looks_shared(std::string_view public_key, std::string_view name) const;
    // What tells this person apart ("owner · 3fQx9aZk"), or nothing where no one else looks alike.
    std::optional<std::string> tag(std::string_view public_key, std::string_view name) const;

private:
    std::unordered_map<std::string, std::unordered_set<std::string>> keys_by_likeness_;
    std::unordered_map<std::string, std::string> roles_;
};

// Everyone the views show for the desktop as it is: the selected server's members, the open channel's
// authors and the direct-message peers. Made once per frame.
const ToldApart& told_apart(const Desktop& desktop);

// What follows the peer's name in a Direct-message entry: the tag after a separator, or nothing.
std::string told_apart_suffix(const Desktop& desktop, const protocol::DmConversation& conversation);

}  // namespace kestrion::gui

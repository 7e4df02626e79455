#pragma once
// The pieces of the Remote control window drawn inside its sections and its request list.

#include <optional>

#include "protocol/core/uuid.hpp"
#include "protocol/records/remote_access_records.hpp"

namespace kestrion::gui {

class Desktop;

// "Host safety settings": listen address, keyboard access and its options, the emergency-stop note.
void host_safety_settings(Desktop& desktop);

// "Direct game stream": the viewer address and what it is for.
void direct_game_stream_settings(Desktop& desktop);

// The framed group of one request with the controls its direction, status and the workers allow.
void control_request_group(const protocol::RemoteAccessRequest& request, bool incoming, Desktop& desktop,
                           const std::optional<Uuid>& server);

}  // namespace kestrion::gui

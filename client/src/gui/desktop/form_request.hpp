#pragma once
// The forms whose text goes to the server (Add a server; a server's new name and a new channel in
// Server settings). What the user typed stays in its field until the request has gone through, and a
// request that failed leaves its form saying why: the Add a server window stays open, its text kept.

#include <optional>
#include <string>
#include <vector>

#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

enum class Form { add_server, server_name, new_channel };

struct FormRequest {
    bool on_its_way = false;
    // What was sent: the Add a server window's mode ("join" or "create"), the new channel's name.
    std::string sent;
    // The server the request is about; none for Add a server.
    std::optional<Uuid> server;
    // Why the last request did not go through, until the next one goes.
    std::optional<std::string> failure;
    // Add a server: "Cancel" was pressed while the request was on its way, so what it makes is undone;
    // and the servers the user was in as it was sent, which a join called off never leaves.
    bool called_off = false;
    std::vector<Uuid> servers_before = {};
};

}  // namespace kestrion::gui

// Empty stand-ins for `Desktop` operations whose real definitions are being written in parallel, so
// that everything links meanwhile. Whoever lands the real definition deletes its stand-in here in the
// same commit; this file goes once it is empty.

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {

// ---- shell: workers, remote-control workers, shutdown ----
std::unique_ptr<ChildHandle> Desktop::launch_media_command(const std::vector<std::string>&) { return nullptr; }
std::unique_ptr<ChildHandle> Desktop::launch_screen_command(const std::vector<std::string>&) { return nullptr; }
void Desktop::write_voice_controls() {}
void Desktop::start_p2p_video_host(const Uuid&, const std::string&) {}
void Desktop::start_p2p_video_viewer(const Uuid&, const std::string&) {}
void Desktop::stop_p2p_video() {}
void Desktop::start_control_host(const Uuid&, const std::string&, protocol::ControlPermissions) {}
void Desktop::stop_control_host() {}
void Desktop::start_control_sender(const Uuid&, const std::string&, protocol::ControlPermissions) {}
void Desktop::send_control_event(const std::string&) {}
void Desktop::stop_control_sender() {}
void Desktop::shutdown() {}

}  // namespace kestrion::gui

// Empty stand-ins for `Desktop` operations whose real definitions are being written in parallel, so
// that everything links meanwhile. Whoever lands the real definition deletes its stand-in here in the
// same commit; this file goes once it is empty.

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {

// ---- live data: sending, pictures, sync, live updates, remote access ----
void Desktop::send() {}
void Desktop::send_attachment(const std::filesystem::path&) {}
void Desktop::load_media(const Uuid&, bool) {}
void Desktop::schedule_background_sync() {}
void Desktop::start_prefetch_job(std::vector<Uuid>) {}
void Desktop::start_update_check_job() {}
void Desktop::watch_all_dms() {}
void Desktop::watch_servers() {}
void Desktop::watch_channel(const Uuid&, std::optional<Uuid>) {}
void Desktop::respond_control(const Uuid&, bool, protocol::ControlPermissions) {}
void Desktop::update_control_permissions(const Uuid&, protocol::ControlPermissions) {}
void Desktop::share_direct_candidates(const Uuid&, const Uuid&, const std::string&) {}
void Desktop::find_direct_peer(const Uuid&, const Uuid&, const std::string&) {}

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

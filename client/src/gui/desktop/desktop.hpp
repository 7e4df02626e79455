#pragma once
// The desktop application's whole state, owned by the UI thread, and every rule that changes it. No
// window code here: the desktop reaches the screen, the tray, processes, sound and the clock through
// the interfaces of DesktopServices, so it runs and is tested without a display.
//
// The operations are defined by group, each in its own file of this folder: construction
// (desktop.cpp), jobs (jobs.cpp), the result loop (poll*.cpp), navigation (navigation*.cpp), settings
// files (settings_files.cpp), sending and pictures, sync, live updates, remote access, workers and
// shutdown (their own files).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/http_client.hpp"
#include "api/request.hpp"
#include "audio/device_listing_apart.hpp"
#include "build_settings.hpp"
#include "gui/desktop/channel.hpp"
#include "gui/desktop/coalesced_refresh.hpp"
#include "gui/desktop/clock.hpp"
#include "gui/desktop/conversation_list.hpp"
#include "gui/desktop/event_sound.hpp"
#include "gui/desktop/gui_context.hpp"
#include "gui/desktop/job_lanes.hpp"
#include "gui/desktop/live_updates.hpp"
#include "gui/desktop/location.hpp"
#include "gui/desktop/message_pages.hpp"
#include "gui/desktop/outbox/outbox_state.hpp"
#include "gui/desktop/picture_memory.hpp"
#include "gui/desktop/process_spawner.hpp"
#include "gui/desktop/remote_control_state.hpp"
#include "gui/desktop/repair_state.hpp"
#include "gui/desktop/result_data.hpp"
#include "gui/desktop/result_observer.hpp"
#include "gui/desktop/screen.hpp"
#include "gui/desktop/screen_share_state.hpp"
#include "gui/desktop/server_endings.hpp"
#include "gui/desktop/settings_files.hpp"
#include "gui/desktop/settings_writes.hpp"
#include "gui/desktop/shown_screen.hpp"
#include "gui/desktop/status_notes.hpp"
#include "gui/desktop/texture.hpp"
#include "gui/desktop/tray.hpp"
#include "gui/desktop/voice_state.hpp"
#include "gui/desktop/worker_log_tail.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/channel_records.hpp"
#include "protocol/records/dm_records.hpp"
#include "protocol/records/remote_access_records.hpp"
#include "protocol/records/server_records.hpp"
#include "protocol/records/voice_records.hpp"
#include "updater/check.hpp"

namespace kestrion::gui {

struct FrameInput;     // the window's input of one frame (gui/shell/frame_events.hpp)
struct ViewServices;   // what the shell lends the views (gui/views/view_services.hpp)
class StreamHeadStart; // the order of the event streams' first connections (gui/desktop/event_watchers.hpp)

using ResultSender = ChannelSender<JobResult>;
using ResultReceiver = ChannelReceiver<JobResult>;
using MenuEventReceiver = ChannelReceiver<std::string>;
using ChannelMessages = ConversationList<protocol::Message>;
using DirectMessages = ConversationList<protocol::DmMessage>;
class JobStop;

// What the desktop is given of the world. The shell passes the real implementations, tests fakes.
struct DesktopServices {
    std::shared_ptr<GuiContext> gui;
    std::shared_ptr<TextureFactory> textures;
    std::shared_ptr<TrayHost> tray_host;   // null: the application runs without a tray
    std::shared_ptr<ProcessSpawner> spawner;
    std::shared_ptr<EventSound> sound;
    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    // The input and output device names; throws with the failure's message. Listed in a process of its
    // own, which a broken sound set-up may end (audio/device_listing_apart.hpp).
    std::function<audio::AudioDevices()> audio_devices = [] {
        return audio::devices_listed_apart(audio::running_executable);
    };
    // Opens the local game pads (on the UI thread); throws with the facility's error. Unset: none.
    std::function<std::unique_ptr<GamepadInput>()> open_gamepads;
    // Lets go of every key and button held on this computer's display (on a job's thread); throws with
    // the failure. Unset: nothing is released.
    std::function<void()> release_host_input;
    // Told of each result before it is applied (on the UI thread). Unset: no one.
    std::shared_ptr<ResultObserver> result_observer;
    // How long jobs still running when the window closes may go on before their requests are cut
    // short: the time a stopping worker gives its last requests.
    std::chrono::milliseconds job_stop_grace = running_jobs_grace;
};

// Where a job runs and what it serves. The defaults are a read of the reads lane that is always wanted.
struct JobPlace {
    JobLane lane = JobLane::reads;
    // Set now and cleared as the job ends (a coalesced refresh's flag).
    JobRunning running = nullptr;
    // A page for this screen: once the user is elsewhere it gives way to the jobs still wanted.
    std::optional<Screen> serves = std::nullopt;
    // The pages of messages the job reads: on their way until its value or its error is applied.
    std::vector<PageRequest> pages = {};
    // The form that sent the request: its value or its error settles the form (form_requests.cpp).
    std::optional<Form> form = std::nullopt;
    // A job the desktop runs again by itself: its failure is the status line's note of this state,
    // which its next success takes back.
    std::optional<NoteOf> note = std::nullopt;
    // The server the job is about (status_notes.hpp).
    std::optional<Uuid> server = std::nullopt;
};

// The body of a job: called on the job's own thread with its HTTP client, the signing key and the base
// URL; returns the job's one value, or throws its error.
class JobAction {
public:
    virtual ~JobAction() = default;
    virtual ResultData run(const kestrion::api::HttpClient& client, const SigningKey& key,
                           const std::string& base_url) = 0;
    // Called with the job's error when `run` threw, before it is sent.
    virtual void describe_failure(JobError&) const {}
};

template <typename Body>
class JobActionOf final : public JobAction {
public:
    explicit JobActionOf(Body body) : body_(std::move(body)) {}
    ResultData run(const kestrion::api::HttpClient& client, const SigningKey& key,
                   const std::string& base_url) override {
        return body_(client, key, base_url);
    }

private:
    Body body_;
};

// Keeps the first message of each id, then sorts stably by creation time, then id.
std::vector<protocol::Message> unique_messages(std::vector<protocol::Message> messages);
std::vector<protocol::DmMessage> unique_dm_messages(std::vector<protocol::DmMessage> messages);

// Removes, in order, the viewers that have exited; one whose check fails stays. Gives "Watching stopped:
// {message}" for the last removed viewer that reported an error, the shares of those that said their
// stream ended, and the channels of the others (closed by the user, or failed).
struct ViewerPruning {
    std::optional<std::string> reason;
    std::vector<WatchedShare> streams_lost;
    std::vector<Uuid> watching_ended;
};
ViewerPruning viewer_pruning(std::vector<ScreenViewer>& viewers);

// The tray icon: a speech bubble on a transparent 32x32 picture.
TrayPicture tray_icon_picture();

// The state is the desktop's own, with the parts that have an owner of their own in that owner's header.
class Desktop : public OutboxState,
                public RepairState,
                public VoiceState,
                public ScreenShareState,
                public RemoteControlState {
public:
    // Builds the state (tray, settings files, the loopback variable) and starts the audio device listing,
    // without starting any job; `create` is the whole start-up, the start-up jobs included.
    Desktop(std::string server_url, SigningKey identity, DesktopServices services);
    static std::unique_ptr<Desktop> create(std::string server_url, SigningKey identity, DesktopServices services);
    ~Desktop();   // the shutdown: stops the workers
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // ---- Channels, identity and jobs ----
    ResultSender result_sender;
    ResultReceiver result_receiver;
    MenuEventReceiver menu_events;
    std::shared_ptr<std::atomic<bool>> quit_requested;
    std::string server_url;
    SigningKey identity;
    std::size_t pending_jobs = 0;   // saturating
    // What the user does, the reads and the background work each on threads of their own, so a slow
    // server's pages never hold up a send.
    JobLanes job_lanes;
    // The screen as the job threads see it, published as each job starts.
    std::shared_ptr<ShownScreen> shown_screen = std::make_shared<ShownScreen>();
    // The list refreshes that events can ask for in bursts: one running and one waiting at most for
    // each list (each server's channel list is a list of its own, so one that hangs holds up no other).
    CoalescedRefresh<std::monostate> server_list_refresh;
    CoalescedRefresh<std::monostate> dm_list_refresh;
    std::unordered_map<Uuid, CoalescedRefresh<std::monostate>> channel_list_refreshes;
    CoalescedRefresh<std::vector<Uuid>> dm_first_pages_refresh;
    // A flood of direct messages in the open conversation: one read mark on its way and one waiting,
    // for each conversation.
    std::unordered_map<Uuid, CoalescedRefresh<std::monostate>> dm_read_marks;
    // The background sync's last round, which the next one waits for (and for nothing else).
    JobRunning background_sync_running = make_job_running();
    JobRunning renewals_running = make_job_running();

    // ---- The desktop's own files, written off the frame thread (settings_writes.cpp) ----
    SettingsWrites settings_writes;
    // What last-location.json holds, or holds once its write is done: read once at the start.
    std::optional<LastLocation> last_location;
    void start_settings_writers();
    // Asks for the write of `file`; the outcome that `said` tells comes with its result.
    void ask_settings_write(const std::string& file, SettingsWriter::Write write, AskedWrite said);
    // The last location is the desktop's at once; a failed write says `failure_text` ("{}": the reason).
    void keep_last_location(LastLocation location, std::string failure_text);
    // "Voice settings saved" (and the event sound) once written, the reason when it fails.
    void keep_voice_settings();
    // `then` follows with the outcome (the failure, or none once it is stored).
    void keep_display_name(std::string name, std::function<void(const std::optional<std::string>&)> then);
    // "Clear log": the worker log emptied in place.
    void clear_worker_log_later();
    // A call's control or status file: written or removed in the order asked; failures are left.
    // The write's number (SettingWritten tells its outcome).
    std::uint64_t write_call_file(const std::filesystem::path& path, std::string content);
    void remove_call_file(const std::filesystem::path& path);
    void on_result(ResultData::SettingWritten&& result);
    void on_result(ResultData::FileSized&& result);
    // The close's wait for the writes still asked, within its bound; told on the standard error.
    void finish_settings_writes();

    // ---- Tray ----
    std::unique_ptr<Tray> tray;
    std::optional<std::string> tray_open_id;
    std::optional<std::string> tray_quit_id;

    // ---- Navigation ----
    Screen screen;
    std::vector<Screen> history;
    std::uint64_t generation = 0;
    std::optional<Uuid> selected_server;
    std::optional<RestoreTarget> restore_target;
    std::vector<Uuid> recent_text_channels;   // newest first, at most 2
    std::optional<Uuid> watched_channel;
    // The stop of the long poll in flight: the poll of a channel left is cut at once.
    std::shared_ptr<JobStop> long_poll_stop;
    // Consecutive failed long polls, kept by the long-poll threads themselves: it sets the pause before
    // the next poll, so a server that fails fast is not asked again at once.
    std::shared_ptr<std::atomic<unsigned>> long_poll_failures = std::make_shared<std::atomic<unsigned>>(0);
    // The threads the long polls run on, kept between polls: re-arming the poll of a busy channel is
    // then a hand-over to the thread that just answered, not a thread start on the UI thread. A poll
    // of a channel left is cut at once, so one thread waits at the server at a time.
    static constexpr std::size_t long_poll_threads = 32;
    JobPool long_polls{long_poll_threads};
    bool switcher_open = false;
    std::string switcher_query;
    std::string search_query;
    std::unordered_map<Screen, std::string> drafts;
    // Drafts put back from outside the box (a message taken back from its conversation): a box that
    // has the keyboard takes them over.
    std::unordered_set<Screen> drafts_put_back;

    // ---- Server data ----
    std::vector<protocol::ServerSummary> servers;
    // Set by the first server list: until then an empty `servers` is a list on its way, not the
    // user's having none.
    bool servers_listed = false;
    std::vector<protocol::Channel> channels;
    std::vector<protocol::Member> members;
    std::vector<protocol::RemoteAccessRequest> control_requests;

    // ---- Messages ----
    // The open channel's and the open conversation's lists, and the list held for each channel and
    // conversation. The open one is held in both, and every change is made to both alike, through
    // change_channel_messages and change_dm_messages (message_lists.cpp).
    ChannelMessages messages;
    std::unordered_map<Uuid, ChannelMessages> message_cache;
    std::vector<protocol::DmConversation> dm_conversations;
    DirectMessages dm_messages;
    std::unordered_map<Uuid, DirectMessages> dm_message_cache;
    // The open list's paging: a page said nothing is older, and an older page of it is on its way.
    bool reached_oldest = false;
    bool loading_older = false;
    // The pages of messages on their way: the same page is not asked for twice at once.
    std::vector<PageRequest> pages_in_flight;
    // The direct-message stream's failures seen so far, and whether the conversations are to be read
    // again once it is open: what was sent while it was down came by no stream.
    std::uint64_t direct_stream_failures_seen = 0;
    bool direct_stream_reread_due = false;
    // Raised by every change of `messages` or `dm_messages`: the conversation page notices through it
    // a change that leaves a list's length and ends as they were (a reorder in the middle).
    std::uint64_t shown_messages_version = 0;
    // How many messages the open conversation keeps while its view is at the newest.
    std::size_t history_at_newest = kept_messages_at_newest;
    // The conversations of `dm_message_cache` that `dm_conversations` did not hold when their first
    // message came, oldest first: at most kept_unknown_conversations of them keep their entry.
    std::vector<Uuid> unknown_dm_conversations;

    // ---- Attachment images ----
    std::unordered_map<Uuid, std::shared_ptr<Texture>> textures;
    std::unordered_set<Uuid> media_in_flight;
    std::unordered_set<Uuid> failed_media;
    PictureMemory pictures;

    // ---- Windows and forms ----
    std::optional<std::string> add_server_mode;   // "create" or "join" while the window is open
    std::string display_name;
    // Each mode of Add a server has its own field: the invite of a join, the new server's name.
    std::string join_invite;
    std::string new_server_name;
    bool members_open = false;
    bool server_settings_open = false;
    std::string server_name_input;
    std::string new_channel_name;
    std::string new_channel_kind = "text";
    std::optional<std::string> created_invite;
    bool show_debug_log = false;
    // The tail the "Debug log" tab shows, read off the frame thread while it is shown.
    std::unique_ptr<WorkerLogTail> worker_log_tail;
    std::map<Form, FormRequest> form_requests;
    // The servers made by a request the user called off, which are left or deleted again: the reads of
    // them that fail meanwhile have nothing to tell.
    std::set<Uuid> servers_called_off;

    // ---- Status and lifecycle ----
    std::optional<std::string> status;
    // What of the status line tells of a state that holds on (status_notes.hpp).
    StatusNotes status_notes;
    void say_note(NoteOf state, std::string text, ReadFailure failure = ReadFailure::refused) {
        status_notes.say(status, state, std::move(text), failure);
    }
    void withdraw_note(NoteOf state) { status_notes.withdraw(status, state); }
    std::optional<updater::Available> update_available;
    bool checking_updates = false;
    std::chrono::steady_clock::time_point last_sync;
    std::chrono::steady_clock::time_point last_renewal;
    bool watchers_started = false;
    // What the event streams report, the connection indicator and the server-list request standing in
    // for the stream (live_updates.hpp).
    LiveUpdates live_updates{server_list_refresh.running()};
    // Set by watch_all_dms: the server-list watcher's first connection waits for that watcher's first.
    std::shared_ptr<StreamHeadStart> direct_stream_head_start;
    bool quitting = false;
    // Set once a close goes through: the window stays while the user's messages are still on their way,
    // for as long as the shutdown bound allows, saying so (closing.cpp).
    std::optional<std::chrono::steady_clock::time_point> closing_since;

    // The world, as given at construction.
    DesktopServices services;

    // The user's own public-key text.
    std::string own_public_key() const;

    // ---- Jobs (jobs.cpp) ----
    // Raises pending_jobs (saturating) and runs `body(client, key, base_url) -> ResultData` on a thread
    // of the place's lane with copies of the identity, the URL and a result sender; exactly one value is
    // sent: the body's result, its error, or a silent Notice for a job cut short (a page that gave way,
    // or the window closing). A job still queued as the window closes never runs and sends nothing.
    template <typename Body>
    void task(Body body, JobPlace place = {}) {
        start_job(std::make_unique<JobActionOf<Body>>(std::move(body)), std::move(place));
    }
    template <typename Body>
    void task(Body body, JobRunning running) {
        task(std::move(body), JobPlace{.running = std::move(running)});
    }
    // What the user asked for: a send, an upload, a change on the server, a call joined or left.
    template <typename Body>
    void user_task(Body body) {
        task(std::move(body), JobPlace{.lane = JobLane::user});
    }
    // A long transfer the user asked for: an upload, the manual update.
    template <typename Body>
    void transfer_task(Body body) {
        task(std::move(body), JobPlace{.lane = JobLane::transfers});
    }
    // What a form sends: its request is on its way until its answer settles the form.
    template <typename Body>
    void form_task(Form form, FormRequest request, Body body) {
        request.on_its_way = true;
        request.failure.reset();
        const std::optional<Uuid> server = request.server;
        form_requests[form] = std::move(request);
        task(std::move(body),
             JobPlace{.lane = JobLane::user, .form = form, .note = NoteOf::server_action, .server = server});
    }
    // A change the user makes to a server (Members', Server settings' buttons): what it says is the
    // status line's note of the server's business (status_notes.hpp).
    template <typename Body>
    void server_action_task(const Uuid& server, Body body) {
        task(std::move(body), JobPlace{.lane = JobLane::user, .note = NoteOf::server_action, .server = server});
    }
    template <typename Body>
    void background_task(Body body, JobRunning running = nullptr) {
        task(std::move(body), JobPlace{.lane = JobLane::background, .running = std::move(running)});
    }
    void start_job(std::unique_ptr<JobAction> action, JobPlace place = {});
    // Drops the queued jobs and cuts the reads and polls short at once; the user's own running jobs get
    // `services.job_stop_grace` first.
    void close_jobs();
    // The reads, pages and polls, cut short as a close goes through.
    void cut_reads();

    // One signed request with its own single-threaded runtime; blocks the calling job thread.
    template <typename T>
    static T api(const kestrion::api::HttpClient& client, const SigningKey& key, const std::string& base_url,
                 kestrion::api::Method method, const std::string& path, std::optional<Bytes> body = std::nullopt) {
        std::optional<T> reply;
        run_on_own_runtime([&]() -> boost::asio::awaitable<void> {
            reply.emplace(co_await kestrion::api::request<T>(client, key, method, base_url, path, std::move(body)));
        });
        return std::move(*reply);
    }
    static void api_empty(const kestrion::api::HttpClient& client, const SigningKey& key, const std::string& base_url,
                          kestrion::api::Method method, const std::string& path,
                          std::optional<Bytes> body = std::nullopt);
    // Runs `work` to its end on a new single-threaded io_context; its exception is rethrown.
    static void run_on_own_runtime(const std::function<boost::asio::awaitable<void>()>& work);

    // ---- Message lists (message_lists.cpp) ----
    // Every change of a channel's messages goes through here: made to its cache entry and, while the
    // channel is shown, to the list shown, whose paging flags and version follow. Returns what the
    // change did.
    ListChange change_channel_messages(const Uuid& channel, const std::function<ListChange(ChannelMessages&)>& change);
    ListChange change_dm_messages(const Uuid& conversation, const std::function<ListChange(DirectMessages&)>& change);
    // The answer of one's own send: in its place in the channel's list, joined once what lies before
    // it is known.
    void add_sent_message(const Uuid& channel, const protocol::Message& message);
    // Called before each frame's results: once the direct-message stream broke off, the conversations'
    // lists follow it no more, and once it is open again their first pages are read anew.
    void notice_direct_stream_breaks();
    // Whether a page like `page` is on its way (for a newest page read in the background: any newest
    // page of that conversation).
    bool page_in_flight(const PageRequest& page) const;
    // A page starts: it is on its way until its value or its error is applied.
    void page_started(const PageRequest& page);
    void page_ended(const PageRequest& page);

    // ---- The result loop (poll.cpp, poll_messages.cpp, poll_other_results.cpp) ----
    // Applies every queued result without waiting, then starts the list refreshes that waited for one
    // that has now ended; asks for a repaint in a second while jobs are pending.
    // The event sound plays at most once per call, after the last value.
    void poll();
    // One value, as the loop applies it (without the counter).
    void apply(ResultData result);

    // ---- Navigation (navigation.cpp, navigation_jobs.cpp) ----
    void open_server(const Uuid& server);
    void open_channel(const Uuid& channel);
    void open_dm(const Uuid& conversation);
    void open_voice(const Uuid& channel);
    void go_back();
    // Leaving a channel screen ends its long poll (cut, the marker cleared and the generation raised),
    // and the channel's cache entry keeps its newest `history_at_newest` messages.
    void leave_channel_screen();
    // Cuts the long poll in flight, if any, and clears its marker.
    void end_long_poll();
    void refresh_dms();
    void refresh_servers();
    // The user's server list by request (the body of refresh_servers).
    static ResultData::Servers server_list(const kestrion::api::HttpClient& client, const SigningKey& key,
                                           const std::string& base_url);
    void load_older_messages();
    // What arriving at a channel or a conversation loads, whichever road led there (a click, the
    // switcher, Back, the restore at start): the channel's first page, which marks it read; the
    // conversation's read mark, and its first page while no page has placed its list.
    void load_shown_conversation();
    // Called by the conversation page in every frame that shows the open conversation's newest
    // message: its list and cache entry keep their newest `history_at_newest` messages, and the older
    // ones are paged in again when the user scrolls up (history_bound.cpp).
    void keep_history_at_newest();
    // The loading jobs the result loop starts.
    void start_channel_list_job(const Uuid& server);
    void start_dm_first_pages_job(std::vector<Uuid> conversations);
    // Starts the refreshes that waited behind one that has ended.
    void start_waiting_refreshes();
    void start_dm_read_mark_job(const Uuid& conversation);
    // A page already on its way is not asked for again.
    void start_first_channel_page_job(const Uuid& channel);
    void start_dm_page_job(const Uuid& conversation);
    void start_voice_participants_job(const Uuid& channel);
    void start_older_channel_page_job(const Uuid& channel, const Uuid& before);
    void start_older_dm_page_job(const Uuid& conversation, const Uuid& before);

    // ---- Small operations of other groups that the result loop calls (defined in this group) ----
    void play_sfx(bool enabled);
    void refresh_controls(const Uuid& server);
    // Stops the call's worker and removes its files; nothing is sent to the server.
    void stop_voice_worker();

    // ---- Sending and attachment pictures ----
    // The draft of the open conversation, and a chosen file, each as a message of the outbox on its way.
    void send();
    void send_attachment(const std::filesystem::path& path);
    // A message of the outbox that did not go: sent again, after every other (one that may have reached
    // the server is first looked for in the server's pages back to its start), or taken back (its text
    // into the composer's draft, once the server's pages showed it is not there, where it may be).
    void send_again(std::uint64_t outgoing);
    void take_back(std::uint64_t outgoing);
    // A message whose look found one on the server that may be its copy, which the user says it is: it
    // was sent. ("Send anyway" is send_again.)
    void take_as_sent(std::uint64_t outgoing);
    void put_back_in_composer(std::uint64_t outgoing);
    // The outbox and the result loop (outbox_results.cpp): a failed send stays in its conversation, and
    // the status line counts what did not go; a send's answer, or a copy found in a list of one that
    // may have reached the server, takes its message out. The outbox is kept on disk as it changes.
    void keep_unsent(const SendFailure& failure, const std::string& reason);
    void settle_outgoing(const ResultData& result);
    // A list of a conversation with messages in the outbox changed: its copies are looked for again.
    void note_list_change(const Screen& conversation, const ListChange& change);
    void confirm_stored_copies();
    // The status line tells what became of a message (`lead`, about the outgoing message `about`) with
    // the count of those that did not go; each frame it follows the count (outbox_notice.cpp).
    void tell_about_outbox(std::string lead, std::optional<std::uint64_t> about = std::nullopt);
    void follow_outbox_count();
    // Written when the outbox changed since the last save, or again once a failed save's pause is over.
    void save_unsent_messages();
    // Starts the files' thread, whose first look takes over what the last session left.
    void restore_unsent_messages();
    std::vector<UnsentMessageRecord> unsent_records() const;
    // Whether the file holds the outbox as it is now.
    bool unsent_kept() const;
    // What the file's thread did: shutdown.cpp takes in the first once the window is gone, too.
    void on_result(ResultData::UnsentRestored&& result);
    void on_result(ResultData::UnsentSaved&& result);
    // The last save, once the window is gone and what the files' thread said is taken in, within its own
    // bound; told on the standard error when it fails.
    void keep_unsent_at_exit();
    // The start of an attempt to send `message`: what the desktop saw of its conversation, and the
    // earliest stamp a copy could have on the server's clock (sending.cpp).
    void begin_attempt(OutgoingMessage& message) const;
    // Once an answer has told the server's stamping clock, the attempts nothing bounded are bounded by it.
    void place_by_the_servers_clock();
    // Of a send job: posts `message` (outbox.hpp), after looking for a stored copy when it may have
    // reached the server in an earlier attempt; for one being checked, only looks.
    void start_send_job(OutgoingMessage& message);
    // Starts the sends that wait in a conversation: its texts one at a time, each once the one before it
    // has its answer or has failed; its files at once. Without a conversation: in every one, when the
    // outbox changed since.
    void start_waiting_sends(const Screen& conversation);
    void start_waiting_sends();
    void load_media(const Uuid& attachment, bool direct_message);
    // Called by the view for each picture attachment of the rows in view and near it, most needed
    // first; a picture drawn from its texture counts as wanted too. The next frame's picture step acts on it.
    void want_picture(const protocol::Attachment& attachment, PictureNeed need);
    // Once per frame, before the views: uploads decoded pictures within the frame's share, starts the
    // jobs for the pictures wanted while there is room, and releases textures over the budget.
    void step_pictures();

    // ---- Background sync and start-up jobs ----
    // Renews presence, the channel list, the remote-access requests, the voice membership and the
    // participants in one job, and reads the first page of each recent channel in a job of its own.
    void schedule_background_sync();
    // Presence, the voice membership and the remote-access requests, on a lane of their own.
    void schedule_renewals();
    // The first page of each channel, each in a job of its own.
    void start_prefetch_job(std::vector<Uuid> channels);
    // The longest a page read in the background may take: it is not for the screen shown, and the
    // next sync asks again.
    std::chrono::milliseconds background_page_limit = default_background_page_limit;
    void start_update_check_job();

    // ---- Live updates ----
    void watch_all_dms();
    void watch_servers();
    void watch_channel(const Uuid& channel, std::optional<Uuid> after);

    // ---- Remote access and direct addresses ----
    void respond_control(const Uuid& request, bool accepted, protocol::ControlPermissions permissions);
    void update_control_permissions(const Uuid& request, protocol::ControlPermissions permissions);
    void share_direct_candidates(const Uuid& server, const Uuid& request, const std::string& requester_key);
    void find_direct_peer(const Uuid& server, const Uuid& request, const std::string& host_key);

    // ---- Workers and the worker log ----
    // Both throw Error with the reason when the worker cannot be started.
    std::unique_ptr<ChildHandle> launch_media_command(const std::vector<std::string>& arguments);
    std::unique_ptr<ChildHandle> launch_screen_command(const std::vector<std::string>& arguments);
    void write_voice_controls();
    void start_p2p_video_host(const Uuid& request, const std::string& viewer_key);     // throws Error
    void start_p2p_video_viewer(const Uuid& request, const std::string& host_key);     // throws Error
    void stop_p2p_video();

    // ---- Remote-control workers ----
    void start_control_host(const Uuid& request, const std::string& requester_key,
                            protocol::ControlPermissions permissions);   // throws Error
    void stop_control_host();
    void start_control_sender(const Uuid& request, const std::string& host_key,
                              protocol::ControlPermissions permissions);  // throws Error
    void send_control_event(const std::string& line);
    void stop_control_sender();
    // The server a listed request belongs to (the selected one for a request not listed).
    std::optional<Uuid> server_of_request(const Uuid& request) const;

    // ---- The windows' actions and jobs (add_server_actions.cpp, server_admin_jobs.cpp, voice_actions.cpp,
    //      screen_share_actions.cpp, control_window_jobs.cpp) ----
    // Add a server: both fields hold something besides white space.
    bool add_server_form_ready() const;
    // The field of the mode the window is open in (the invite's while it is closed).
    std::string& add_server_field();
    const std::string& add_server_field() const;
    // "Cancel": the window closes; a request on its way is called off, and what it makes once the server
    // answers is undone (left or deleted again), with a word on the status line each time.
    void cancel_add_server();
    // The answer of a request called off, which goes no further (a server it made is undone): whether
    // the answer was of one. `result` is none for a failure.
    bool settle_called_off(Form form, const ResultData* result);
    // Stores the trimmed display name, then starts the join or create job (a failure to store it becomes
    // the status line and sends nothing); the window closes once the server has taken it.
    void submit_add_server();
    // A form's request answered: gone through (no `failure`), the window or the field it came from is
    // done with; failed, the form keeps its text and says why, unless it was only cut short by the
    // close (form_requests.cpp).
    void settle_form(Form form, const JobError* failure);
    // Why the form's last request about `server` failed, if it did.
    const std::string* form_failure(Form form, const std::optional<Uuid>& server = std::nullopt) const;
    bool form_on_its_way(Form form) const;
    void join_server_job(std::string invite, std::string display_name);
    void create_server_job(std::string name, std::string display_name);
    void start_dm_job(std::string member_key);
    void member_role_job(const Uuid& server, std::string member_key, std::string role);
    void member_kick_job(const Uuid& server, std::string member_key);
    void member_ban_job(const Uuid& server, std::string member_key);
    void server_members_job(const Uuid& server);
    // The members read for their roles and names alone (the rows tell look-alike names apart by them).
    void server_members_read(const Uuid& server);
    void rename_server_job(const Uuid& server, std::string name);
    void create_invite_job(const Uuid& server);
    void create_channel_job(const Uuid& server, std::string name, std::string kind);
    void delete_channel_job(const Uuid& channel, const Uuid& server);
    void delete_server_job(const Uuid& server);

    // Voice channel: "Join voice" (ends any call, writes the control file, starts the worker, then
    // the join job), "Leave voice", a change of Mute or Deafen, a soundboard button.
    void join_voice(const Uuid& channel);
    // The call's worker, once its control file holds the call's state; then the join job.
    void start_call_worker();
    void call_not_started(const std::optional<Uuid>& call_before, const std::string& why);
    void leave_voice(const Uuid& channel);
    void change_voice_state(const Uuid& channel);
    void press_soundboard(std::uint8_t clip);
    void voice_join_job(std::optional<Uuid> previous, const Uuid& channel, std::uint64_t call);
    void voice_state_job(const Uuid& channel, bool now_muted, bool now_deafened);
    void voice_leave_job(const Uuid& channel, std::uint64_t call);
    // Ends a membership no call of ours stands behind (its worker ended, or the user went on); its
    // answer is silent, and a failure goes to the debug log.
    void drop_voice_membership(const Uuid& channel);
    // Whether a call of ours runs in the channel.
    bool calling_in(const Uuid& channel) const;
    // The own row goes from the channel's participants as soon as the desktop knows it is not there,
    // without waiting for the server to let the membership lapse.
    void forget_own_voice_row(const Uuid& channel);
    // Once per frame: a worker that ended, or whose beat stopped, ends its call; its status file is read
    // once a second.
    void supervise_own_call();
    // The membership the background sync renews: the call's, once joined, while its worker answers.
    std::optional<Uuid> renewable_voice_membership() const;
    // The call ended here without the user asking (its worker ended or stopped answering, its join
    // failed, its server went away): the worker is stopped, the membership and a share in its channel
    // are ended, and `why` becomes the status line and the window's note.
    void end_own_call(const std::string& why);

    // Screen sharing: the share settings as one record, the three buttons, and the supervision that
    // runs while the window is open (ended viewers leave the list). A share runs only where the user's
    // call is, if there is one: a share's membership elsewhere would make the key of that channel wait
    // on a voice worker that is not there.
    protocol::ScreenShareSettings share_settings() const;
    bool share_allowed_in(const Uuid& channel) const;
    void start_screen_share(const Uuid& channel);
    void stop_screen_share();
    // The share ended here without the user asking: its worker is stopped, what it held on the server
    // is ended, and `why` is shown.
    void end_screen_share(const std::string& why);
    // A share worker that ended on its own: what it held on the server is ended. A share stopped for a
    // call starts again once the call runs.
    void supervise_screen_share();
    // Joining voice where the user shares without a call: the share's membership is the first of that
    // channel and its worker keeps the channel's keys. The call would make keys of its own under the
    // same membership, which no one else would take for a change. So the share and its membership end,
    // the call joins anew, and the share comes back once the call's worker runs (and keeps the keys).
    void hand_share_to_call(const Uuid& channel);
    void resume_screen_share();
    void watch_screen_share(const Uuid& channel);
    bool start_viewer(const Uuid& channel);
    void supervise_screen_workers();
    // A share whose viewer lost its stream is followed: its channel is read again, a viewer starts
    // again when a list shows the share, and the share is back once that viewer gets its bytes; one
    // that stayed away or silent long enough is over (share_following.cpp).
    void follow_share(WatchedShare share);
    void check_followed_shares();
    void share_check_job(const Uuid& channel, JobRunning running);
    // Every participant list of a channel read: a followed share it shows is watched again, a silent
    // share it no longer lists is forgotten, and the word that a share there ended goes once a share
    // that may send is listed there.
    void note_shares_listed(const Uuid& channel, const std::vector<protocol::VoiceParticipant>& participants);
    void share_is_back(const Uuid& channel);
    // What the viewers said of their shares' bytes: a share whose bytes came sends, one whose viewer
    // got none in a few seconds is silent.
    void note_viewers_bytes();
    void mark_silent(const WatchedShare& share);
    bool viewing(const Uuid& channel) const;
    // Whether the participant is listed sharing in the channel and the share is not known to be silent:
    // what the rows say.
    bool shown_sharing(const Uuid& channel, const protocol::VoiceParticipant& participant) const;
    // The member the lists show sharing in the channel, if any.
    std::optional<std::string> sharer_listed_in(const Uuid& channel) const;
    // The member's "sharing" mark goes from the lists held of the channel (of every channel: none).
    void mark_not_sharing(const std::string& key, std::optional<Uuid> channel);

    // Remote control: every frame, the exit checks of host, sender and direct video and, while one
    // runs, the check of its session on the server; the window's jobs.
    void supervise_control_workers();
    void control_request_job(const Uuid& server, std::string recipient_key, protocol::ControlPermissions permissions);
    void control_stop_all_job(const Uuid& server);
    // Ends the session here and on the server; `done_text` goes on the status line once it has (none:
    // the line keeps what it says).
    void control_end_job(const Uuid& request, std::string done_text = "Remote control session ended");
    // Lets go of what the host's input worker may have left held on this display.
    void release_host_input_job();
    // The session of a worker that ended by itself, ended here and on the server.
    void end_dead_workers_session(const Uuid& request);
    // Every worker of the request stops (the session is over), and `why` is shown.
    void end_control_session(const Uuid& request, const std::string& why);
    // After the request list changed: the workers of a request the list shows ended stop.
    void end_control_sessions_not_accepted();

    // What belongs to a server that is no longer in `listed` ends: the call, the share and the
    // remote-control sessions, and the windows showing it close with a word on the status line.
    void leave_servers_gone(const std::vector<protocol::ServerSummary>& listed);

    // Ends on the server what has already ended here (a membership, a share, a session), each ending
    // in one job, in order, and asked again until it is done (repair_jobs.cpp); failures go to the
    // debug log and the status line says what is still asked.
    void end_on_server(std::vector<ServerEnding> endings);
    // The same for one ending, and `then` on the UI thread once it is done.
    void end_on_server_then(ServerEnding ending, std::function<void()> then);
    // A state made anew at `path` (a join, a share) is not for an ending still waiting to be asked again.
    void keep_on_server(const std::string& path);
    // The attempts of the repairs that are due, and the repaint for the next one.
    void start_due_repairs();
    // The endings not done yet, for the shutdown's last try.
    std::vector<ServerEnding> endings_not_done() const;
    // The direct messages read again after their stream broke, until every page is applied.
    void reread_direct_messages();

    // ---- The frame (gui/views/frame_driver.cpp) ----
    // Called by the shell once per frame on the UI thread, between ImGui's NewFrame and Render.
    void update(const FrameInput& input, ViewServices& views);

    // ---- Shutdown ----
    // Stops every worker in order, then closes the job lanes while what the workers held on the server
    // is ended (within the final requests' bound), and keeps what of the user's did not go for the next
    // start; run once by the destructor.
    void shutdown();
    // The worker stops of the shutdown, in their order; gives what the stopped workers held on the server.
    std::vector<ServerEnding> stop_workers_for_close();

private:
    using MenuEventSender = ChannelSender<std::string>;
    Desktop(std::pair<ResultSender, ResultReceiver> results, std::pair<MenuEventSender, MenuEventReceiver> menu,
            std::string server_url, SigningKey identity, DesktopServices services);
    void create_tray(MenuEventSender menu_sender);
    // What was loaded for one server is neither shown nor acted on under another.
    void forget_server_lists();
    void reload_open_server_windows(const Uuid& server);

    // The result loop's pieces: the saturating decrement, the one event sound of a batch, the
    // automatic server choice, and one handler per variant.
    void lower_pending_jobs();
    void apply_failure(const JobError& error);
    void sound_event();
    void select_server_automatically();
    // Opening a server; the start's own choice leaves the user's screen as it is.
    void select_server(const Uuid& server, RestoreTarget::Opened opened);
    // The open list shown anew: its paging flags are its own (message_lists.cpp).
    void show_paging_of_open_list();
    bool is_older_page_shown(const PageRequest& page) const;
    // A channel's first page read in the background (the sync's, the prefetch's) (poll_messages.cpp).
    void apply_background_page(const Uuid& channel, std::vector<protocol::Message> page, bool sent_full);
    // A channel's cache entry after messages came for it: bounded while it is not open (history_bound.cpp).
    void bound_channel_cache(const Uuid& channel);
    // A conversation's cache entry after a direct message: bounded while it is not open, and among the
    // entries of unknown conversations (history_bound.cpp).
    void bound_dm_cache(const Uuid& conversation);
    void forget_known_conversations();
    void on_result(ResultData::Servers&& result);
    void on_result(ResultData::Channels&& result);
    void on_result(ResultData::Messages&& result);
    void on_result(ResultData::MessageSent&& result);
    void on_result(ResultData::OlderMessages&& result);
    void on_result(ResultData::DmConversations&& result);
    void on_result(ResultData::DmMessagesByConversation&& result);
    void on_result(ResultData::PrefetchedMessages&& result);
    void on_result(ResultData::OlderDmMessages&& result);
    void on_result(ResultData::LiveMessages&& result);
    void on_result(ResultData::DmMessage&& result);
    void on_result(ResultData::LiveServers&& result);
    void on_result(ResultData::WatchFailed&& result);
    void on_result(ResultData::Members&& result);
    void on_result(ResultData::VoiceParticipants&& result);
    void on_result(ResultData::VoiceJoined&& result);
    void on_result(ResultData::VoiceLeft&& result);
    void on_result(ResultData::RemoteAccessRequests&& result);
    void on_result(ResultData::InviteCreated&& result);
    void on_result(ResultData::DmStarted&& result);
    void on_result(ResultData::BackgroundSync&& result);
    void on_result(ResultData::UpdateAvailable&& result);
    void on_result(ResultData::NoUpdate&& result);
    void on_result(ResultData::UpdateCheckResult&& result);
    void on_result(ResultData::MediaLoaded&& result);
    void on_result(ResultData::MediaFailed&& result);
    void on_result(ResultData::UpdateInstalled&& result);
    void on_result(ResultData::DirectPeerFound&& result);
    void on_result(ResultData::Notice&& result);
    void on_result(ResultData::ControlSessions&& result);
    void on_result(ResultData::NotStored&& result);
    void on_result(ResultData::EndingAnswered&& result);
    void on_result(ResultData::DirectReread&& result);
    void show_repair_status();
    void apply_dm_conversations(std::vector<protocol::DmConversation> conversations);

    // The remote-control workers that ended on their own leave their slots, and a direct game stream
    // whose media flows is no longer said to connect (control_window_jobs.cpp).
    void supervise_control_exits();
    void note_direct_stream_flowing();

    // The picture step's parts (picture_memory.cpp).
    bool picture_pending(const Uuid& media) const;
    void upload_picture_bands();
    void start_wanted_picture_jobs();
    void release_unused_textures();

    bool event_sound_due_ = false;
    void start_up_jobs();
};

}  // namespace kestrion::gui

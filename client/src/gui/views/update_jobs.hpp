#pragma once
// The two update jobs the views start: the Settings page's manual check and the banner's install.

namespace kestrion::gui {

class Desktop;

// Sets `checking_updates` and starts the check; it always answers ResultData::UpdateCheckResult,
// carrying the release found, or the outermost message of its failure.
void start_manual_update_check(Desktop& desktop);

// Takes the release out of `update_available` (the banner goes) and starts installing it; it answers
// ResultData::UpdateInstalled, or its error. Nothing when no release is kept.
void start_install(Desktop& desktop);

}  // namespace kestrion::gui

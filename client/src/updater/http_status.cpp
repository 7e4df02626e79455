/*
 * Turns a failed download's status and address into the error that the update check and install
 * throw.
 */
#include "updater/http_status.hpp"

#include <fmt/format.h>

#include "api/status_error.hpp"

namespace kestrion::updater {

Error download_status_error(unsigned status, std::string_view url) {
    return Error(fmt::format("HTTP status {} for url ({})", api::status_text(status), url));
}

}  // namespace kestrion::updater

/*
 * Works out the absolute URL a redirect leads to and refuses a step from https down to plain http.
 * The Location value loses its fragment, is resolved against the URL that was requested, and only
 * then is its scheme compared, so relative and absolute forms pass the same check.
 */
#include "api/redirect.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "api/url.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace {

// RFC 3986 scheme: a letter, then letters, digits, "+", "-" or ".", ended by ':'.
bool has_scheme(std::string_view reference) {
    // The first colon may lie beyond a scheme: in "a/b:c" the part before it holds a slash, so the
    // reference counts as relative.
    const auto colon = reference.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const auto is_scheme_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    };
    const std::string_view scheme = reference.substr(0, colon);
    const char first = scheme.front();
    return ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) &&
           std::all_of(scheme.begin(), scheme.end(), is_scheme_char);
}

std::string resolve(const Url& base, std::string_view reference) {
    if (has_scheme(reference)) return std::string(reference);
    // Has to be tested before the single slash, which would otherwise take the host for a path.
    if (reference.starts_with("//")) return base.scheme + ":" + std::string(reference);
    const std::string origin = base.scheme + "://" + base.authority();
    if (reference.starts_with('/')) return origin + std::string(reference);

    const std::string_view target = base.target;
    // The query is cut off first so that a slash inside it is not taken for the last directory:
    // with target "/a/b?x=/y", the reference "c" gives "/a/c".
    const std::string_view path = target.substr(0, target.find('?'));
    if (reference.empty()) return origin + std::string(target);
    if (reference.starts_with('?')) return origin + std::string(path) + std::string(reference);
    return origin + std::string(path.substr(0, path.rfind('/') + 1)) + std::string(reference);
}

}  // namespace

std::string redirect_target(std::string_view from, std::string_view location) {
    const Url base = parse_url(from);
    // A location that is only a fragment becomes empty here and resolves to the base URL's own
    // target.
    const std::string target = resolve(base, location.substr(0, location.find('#')));
    if (base.scheme == "https" && parse_url(target).scheme == "http") {
        throw Error(fmt::format("refused redirect from {} to plain http ({})", from, target));
    }
    return target;
}

}  // namespace kestrion::api

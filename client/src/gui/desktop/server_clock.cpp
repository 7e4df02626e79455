/*
 * Keeps one number, the gap in milliseconds between a server's Unix time and the local steady
 * clock, and answers later questions by adding it back to a steady instant. saw_date parses a Date
 * header and passes a good one to saw, which overwrites the gap that at reads. The gap is the only
 * shared state and sits in one atomic, so threads need no lock.
 */
#include "api/server_clock.hpp"

#include <array>
#include <charconv>

namespace kestrion::api {
namespace {

using namespace std::chrono;

constexpr std::array<std::string_view, 7> day_names{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> month_names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// "Sun, 06 Nov 1994 08:49:37 GMT"
constexpr std::size_t fixdate_length = 29;

// The caller must have checked that from + count lies within the text. Testing every character
// first keeps out the minus sign that from_chars would take, so "-123" is no year.
std::optional<int> digits(std::string_view text, std::size_t from, std::size_t count) {
    int value = 0;
    const char* begin = text.data() + from;
    const char* end = begin + count;
    for (const char* at = begin; at != end; ++at) {
        if (*at < '0' || *at > '9') return std::nullopt;
    }
    std::from_chars(begin, end, value);
    return value;
}

template <std::size_t Count>
std::optional<std::size_t> name_index(const std::array<std::string_view, Count>& names, std::string_view name) {
    for (std::size_t index = 0; index < Count; ++index) {
        if (names[index] == name) return index;
    }
    return std::nullopt;
}

std::int64_t milliseconds_of(steady_clock::time_point at) {
    return duration_cast<milliseconds>(at.time_since_epoch()).count();
}

}  // namespace

std::optional<std::int64_t> parse_http_date(std::string_view text) {
    // The length is tested first, so the fixed positions read here and below all lie inside the
    // text.
    if (text.size() != fixdate_length || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
        return std::nullopt;
    }
    const auto weekday = name_index(day_names, text.substr(0, 3));
    const auto month = name_index(month_names, text.substr(8, 3));
    const auto day = digits(text, 5, 2);
    const auto year = digits(text, 12, 4);
    const auto hour = digits(text, 17, 2);
    const auto minute = digits(text, 20, 2);
    const auto second = digits(text, 23, 2);
    if (!weekday || !month || !day || !year || !hour || !minute || !second) return std::nullopt;
    // A leap second (60) is as good as the end of its minute for what the time is used for.
    if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    // The index counts from 0 and the month from 1: "Nov" is index 10, month 11.
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month) + 1),
                              std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;
    const sys_days days(date);
    // iso_encoding runs from Monday 1 to Sunday 7, one above the index in day_names. A date under
    // the wrong day's name is refused.
    if (std::chrono::weekday(days).iso_encoding() != *weekday + 1) return std::nullopt;
    // For the example date: 9075 days * 86400 + 8 * 3600 + 49 * 60 + 37 = 784111777.
    return days.time_since_epoch().count() * 86400 + *hour * 3600 + *minute * 60 + *second;
}

void ServerClock::saw_date(std::string_view date, steady_clock::time_point arrived) {
    if (const auto seconds = parse_http_date(date)) saw(*seconds, arrived);
}

void ServerClock::saw(std::int64_t server_seconds, steady_clock::time_point arrived) {
    // A reply dated 1000 s that arrives at steady 400000 ms stores 600000; asked at steady 405500
    // ms, the clock reads 1005500 ms, so 1005 s.
    offset_ms_.store(server_seconds * 1000 - milliseconds_of(arrived));
}

std::optional<std::int64_t> ServerClock::at(steady_clock::time_point at) const {
    // Loaded once, so the test and the sum use the same value even if another thread stores a new
    // one between them.
    const std::int64_t offset = offset_ms_.load();
    if (offset == unknown) return std::nullopt;
    // A negative sum needs its own rounding, as integer division cuts towards zero: -1500 ms gives
    // -((1500 + 999) / 1000) = -2, not -1.
    const std::int64_t server_ms = milliseconds_of(at) + offset;
    // Rounded down also before 1970.
    return server_ms >= 0 ? server_ms / 1000 : -((-server_ms + 999) / 1000);
}

}  // namespace kestrion::api

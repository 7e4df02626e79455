/*
 * Builds and parses the names of unsent-message files and sorts their records in memory. A file
 * name splits at its first dot into owner and kind, and an owner that carries a process splits
 * further at its dashes. Text read from a file goes through parse_unsent_file, which fills in
 * missing attempts; unseen_attempts compares records by attempt alone, so that step has to come
 * first. Nothing here keeps state between calls: the set of seen attempts belongs to the caller.
 */
#include "gui/desktop/outbox/unsent_records.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>

#include <sodium.h>

#include <fmt/format.h>

#include "protocol/core/error.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::gui {
namespace {

constexpr std::size_t nonce_bytes = 8;
// Also the size of the buffer in nonce(), so no nonce may ask for more bytes than this.
constexpr std::size_t bare_nonce_bytes = 16;
// The longest name with a process that owner_process reads stays below it: 16 + 10 + 20 + 16
// digits and three dashes make 65.
constexpr std::size_t longest_owner_name = 96;
constexpr std::size_t attempt_bytes = 16;
constexpr std::string_view hex_digits = "0123456789abcdef";
constexpr std::string_view records_suffix = ".json";
constexpr std::string_view lock_suffix = ".lock";
constexpr std::string_view taken_infix = ".taken-";
constexpr std::string_view temporary_mark = ".tmp-";
// Far beyond any number of things a person leaves aside; only ends a folder that refuses every name.
constexpr int aside_names_tried = 10000;

std::string hex(const unsigned char* bytes, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) text += fmt::format("{:02x}", bytes[index]);
    return text;
}

std::string nonce(std::size_t bytes) {
    std::array<unsigned char, bare_nonce_bytes> random{};
    randombytes_buf(random.data(), bytes);
    return hex(random.data(), bytes);
}

// The attempt of a record that was written without one: what it holds (none of it naming who kept
// it), and the number of equal records before it in its file.
std::string attempt_of_content(UnsentMessageRecord record, std::map<std::string, int>& equal_before) {
    // Works on a copy, so the caller's record keeps its owner.
    record.owner.clear();
    const std::string text = json::to_compact_json(record);
    // The count goes in before it is raised: the first of two equal records hashes "0" and its
    // text, the second "1" and the same text.
    const std::string numbered = fmt::format("{}\n{}", equal_before[text]++, text);
    std::array<unsigned char, attempt_bytes> digest{};
    // Unkeyed, so the same content gives the same attempt in every process that reads it.
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(numbered.data()),
                       numbered.size(), nullptr, 0);
    return hex(digest.data(), digest.size());
}

// Upper-case digits are refused, as hex() never writes them.
bool is_hex(std::string_view text, std::size_t length) {
    return text.size() == length && text.find_first_not_of(hex_digits) == std::string_view::npos;
}

template <typename Number>
std::optional<Number> decimal(std::string_view text) {
    Number value{};
    // Without leading zeros each number has one spelling; this refuses "0" itself too. Twenty
    // digits are the most a 64-bit number needs, and from_chars reports a value too large for the
    // type.
    if (text.empty() || text.size() > 20 || text.front() == '0') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string owner_name(const std::optional<platform::ProcessIdentity>& process) {
    // Holds no dash, so owner_process finds no process in it.
    if (!process) return nonce(bare_nonce_bytes);
    return fmt::format("{}-{}-{}-{}", process->place, process->pid, process->started, nonce(nonce_bytes));
}

bool is_owner_name(std::string_view name) {
    // A dot is not allowed either, which lets parse_unsent_file_name end the owner at the first
    // one.
    return !name.empty() && name.size() <= longest_owner_name &&
           name.find_first_not_of("0123456789abcdef-") == std::string_view::npos;
}

std::optional<platform::ProcessIdentity> owner_process(std::string_view owner) {
    std::array<std::string_view, 4> parts;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const auto dash = owner.find('-');
        // A dash must follow each of the first three parts and none the fourth: "a-b" fails at its
        // second part, and a name with four dashes at its last.
        if ((dash == std::string_view::npos) != (index + 1 == parts.size())) return std::nullopt;
        parts[index] = owner.substr(0, dash);
        owner.remove_prefix(dash == std::string_view::npos ? owner.size() : dash + 1);
    }
    const auto pid = decimal<pid_t>(parts[1]);
    const auto started = decimal<std::uint64_t>(parts[2]);
    if (!is_hex(parts[0], 2 * nonce_bytes) || !is_hex(parts[3], 2 * nonce_bytes) || !pid || !started) {
        return std::nullopt;
    }
    return platform::ProcessIdentity{.place = std::string(parts[0]), .pid = *pid, .started = *started};
}

std::optional<UnsentFileName> parse_unsent_file_name(std::string_view name) {
    const auto dot = name.find('.');
    if (dot == std::string_view::npos || !is_owner_name(name.substr(0, dot))) return std::nullopt;
    UnsentFileName parsed{.owner = std::string(name.substr(0, dot)), .kind = UnsentFileKind::records};
    const std::string_view rest = name.substr(dot);
    // Asked first, so a half-written "<owner>.json.tmp-1" is never taken for records.
    if (rest.find(temporary_mark) != std::string_view::npos) {
        parsed.kind = UnsentFileKind::temporary;
    } else if (rest == lock_suffix) {
        parsed.kind = UnsentFileKind::lock;
    } else if (rest.starts_with(taken_infix) && rest.ends_with(records_suffix) &&
               is_hex(rest.substr(taken_infix.size(), rest.size() - taken_infix.size() - records_suffix.size()),
                      2 * nonce_bytes)) {
        // The infix and the suffix cannot overlap, so the length between them never wraps below
        // zero; ".taken-.json" leaves an empty nonce, which is_hex refuses.
        parsed.kind = UnsentFileKind::taken;
    } else if (rest != records_suffix) {
        return std::nullopt;
    }
    return parsed;
}

std::string records_file_name(std::string_view owner) { return fmt::format("{}{}", owner, records_suffix); }

std::string taken_file_name(std::string_view owner) {
    return fmt::format("{}{}{}{}", owner, taken_infix, nonce(nonce_bytes), records_suffix);
}

std::string lock_file_name(std::string_view owner) { return fmt::format("{}{}", owner, lock_suffix); }

std::string new_attempt_id() { return nonce(attempt_bytes); }

UnsentFileContent parse_unsent_file(const std::string& text) {
    UnsentFileContent content;
    try {
        content.records = json::from_json_text<std::vector<UnsentMessageRecord>>(text);
    } catch (const std::exception&) {
        // One failure refuses the whole text: the caller gets no records and a reason, never part
        // of a list.
        return {.records = {}, .unfit = "is not a list of unsent messages"};
    }
    give_attempts(content.records);
    return content;
}

void give_attempts(std::vector<UnsentMessageRecord>& records) {
    // Lives for one call, so counting starts again with each list and reading the same file twice
    // gives the same attempts.
    std::map<std::string, int> equal_before;
    for (UnsentMessageRecord& record : records) {
        if (record.attempt.empty()) record.attempt = attempt_of_content(record, equal_before);
    }
}

std::vector<UnsentMessageRecord> unseen_attempts(std::vector<UnsentMessageRecord> records,
                                                 std::set<std::string, std::less<>>& seen) {
    // insert reports false for an attempt already there: with "a" seen, records a, b, b leave one
    // b, and "b" is then seen too.
    std::erase_if(records, [&](const UnsentMessageRecord& record) { return !seen.insert(record.attempt).second; });
    return records;
}

std::vector<UnsentMessageRecord> foreign_records(std::vector<UnsentMessageRecord> file,
                                                 const std::vector<UnsentMessageRecord>& written) {
    for (const UnsentMessageRecord& record : written) {
        // Strikes off one record for each written one, so a file of A, A, B against a written A
        // leaves A, B.
        const auto found = std::find(file.begin(), file.end(), record);
        if (found != file.end()) file.erase(found);
    }
    return file;
}

SharedOut share_out(std::vector<UnsentMessageRecord> records, std::string_view server) {
    SharedOut shared;
    for (UnsentMessageRecord& record : records) {
        if (record.server != server) {
            // Keeps its owner, unlike an adopted record.
            shared.passed_on.push_back(std::move(record));
            continue;
        }
        record.owner.clear();
        shared.adopted.push_back(std::move(record));
    }
    return shared;
}

std::filesystem::path aside_name(const std::filesystem::path& folder, std::string_view stem, std::string_view suffix,
                                 const std::function<bool(const std::filesystem::path&)>& taken) {
    // The first name has no number and the second gets 2, so "-1" is never used.
    for (int number = 1; number <= aside_names_tried; ++number) {
        const std::string name = number == 1 ? fmt::format("{}{}", stem, suffix)
                                             : fmt::format("{}-{}{}", stem, number, suffix);
        auto candidate = folder / name;
        if (!taken(candidate)) return candidate;
    }
    throw Error(fmt::format("no free name to keep {} aside as", (folder / stem).string()));
}

}  // namespace kestrion::gui

#include "cli/subcommand_parser.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "cli/utf8_text.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::cli {
namespace {

constexpr std::string_view end_of_options = "--";
constexpr std::size_t code_text_length = 43;  // base64url of 32 bytes, no padding

bool is_negative_number(std::string_view token) {
    return token.size() > 1 && token.front() == '-' &&
           std::all_of(token.begin() + 1, token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_code_shaped(std::string_view token) {
    return token.size() == code_text_length && std::all_of(token.begin(), token.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
           });
}

std::string quoted(std::string_view raw) { return fmt::format("'{}'", lossy_utf8(raw)); }

// One run of the parser over a subcommand's tokens.
class SubcommandParse {
public:
    SubcommandParse(const SubcommandDefinition& definition, std::span<const std::string> tokens)
        : definition_(definition),
          tokens_(tokens),
          command_(definition.make_empty()),
          given_(definition.arguments.size(), 0) {
        for (std::size_t i = 0; i < definition.arguments.size(); ++i) {
            if (definition.arguments[i].kind == ArgumentKind::Positional) positionals_.push_back(i);
        }
    }

    // False when help was asked for.
    bool read_tokens() {
        bool options_ended = false;
        for (next_ = 0; next_ < tokens_.size();) {
            const std::string& token = tokens_[next_++];
            if (options_ended || next_takes_code(token)) {
                take_positional(token);
            } else if (token == end_of_options) {
                options_ended = true;
            } else if (token == "-h" || token == "--help") {
                return false;
            } else if (token.starts_with("--")) {
                take_long(token);
            } else if (token.starts_with('-')) {
                throw Error(unexpected_argument(token));
            } else {
                take_positional(token);
            }
        }
        return true;
    }

    void check_conflicts() const {
        for (std::size_t i = 0; i < given_.size(); ++i) {
            const auto& argument = definition_.arguments[i];
            if (given_[i] == 0 || argument.settings.conflicts_with.empty()) continue;
            const std::size_t other = index_of(argument.settings.conflicts_with);
            if (given_[other] > 0) {
                throw Error(fmt::format("the argument '{}' cannot be used with '{}'", argument.display(),
                                        definition_.arguments[other].display()));
            }
        }
    }

    // Environment first, then the default; whatever is still missing and required is reported together.
    void fill_absent(const Environment& environment) {
        std::vector<std::string> missing;
        for (std::size_t i = 0; i < given_.size(); ++i) {
            if (given_[i] > 0) continue;
            const auto& argument = definition_.arguments[i];
            if (!argument.settings.environment.empty()) {
                auto value = environment(std::string(argument.settings.environment));
                if (value && !value->empty()) {
                    assign(argument, *value);
                    continue;
                }
            }
            if (argument.settings.default_text) {
                assign(argument, *argument.settings.default_text);
            } else if (argument.settings.required) {
                missing.push_back(argument.display());
            }
        }
        if (!missing.empty()) {
            throw Error(
                fmt::format("the following required arguments were not provided:\n  {}", fmt::join(missing, "\n  ")));
        }
    }

    Command take_command() { return std::move(command_); }

private:
    void take_long(const std::string& token) {
        const auto equals = token.find('=');
        const std::string_view name = std::string_view(token).substr(0, equals);
        const auto found = std::find_if(definition_.arguments.begin(), definition_.arguments.end(), [&](const auto& a) {
            return a.kind != ArgumentKind::Positional && a.long_name() == name;
        });
        if (found == definition_.arguments.end()) throw Error(unexpected_argument(token));
        const auto& argument = *found;
        note_given(argument);
        if (argument.kind == ArgumentKind::Flag) {
            if (equals != std::string::npos) {
                throw Error(fmt::format("unexpected value {} for '{}' found; no more were expected",
                                        quoted(std::string_view(token).substr(equals + 1)), argument.display()));
            }
            assign(argument, {});
            return;
        }
        if (equals != std::string::npos) {
            assign(argument, std::string_view(token).substr(equals + 1));
            return;
        }
        // A following token that starts with "-" is never the value, except a negative number where allowed.
        if (next_ < tokens_.size()) {
            const std::string& value = tokens_[next_];
            if (!value.starts_with('-') || (argument.settings.negative_numbers && is_negative_number(value))) {
                ++next_;
                assign(argument, value);
                return;
            }
        }
        throw Error(fmt::format("a value is required for '{}' but none was supplied", argument.display()));
    }

    void take_positional(const std::string& token) {
        if (next_positional_ >= positionals_.size()) throw Error(unexpected_argument(token));
        const auto& argument = definition_.arguments[positionals_[next_positional_]];
        ++given_[positionals_[next_positional_]];
        if (!argument.repeatable) ++next_positional_;
        assign(argument, token);
    }

    bool next_takes_code(std::string_view token) const {
        return next_positional_ < positionals_.size() &&
               definition_.arguments[positionals_[next_positional_]].settings.code_text && is_code_shaped(token);
    }

    void note_given(const ArgumentDefinition& argument) {
        const std::size_t index = static_cast<std::size_t>(&argument - definition_.arguments.data());
        if (given_[index] > 0 && !argument.repeatable) {
            throw Error(fmt::format("the argument '{}' cannot be used multiple times", argument.display()));
        }
        ++given_[index];
    }

    void assign(const ArgumentDefinition& argument, std::string_view raw) {
        std::vector<std::string_view> pieces;
        if (argument.settings.delimiter) {
            for (std::size_t start = 0;;) {
                const auto end = raw.find(*argument.settings.delimiter, start);
                pieces.push_back(raw.substr(start, end == std::string_view::npos ? raw.npos : end - start));
                if (end == std::string_view::npos) break;
                start = end + 1;
            }
        } else {
            pieces.push_back(raw);
        }
        for (std::string_view piece : pieces) {
            if (auto error = argument.assign(command_, piece)) {
                throw Error(invalid_value_message(piece, argument.display(), *error));
            }
        }
    }

    std::size_t index_of(std::string_view id) const {
        for (std::size_t i = 0; i < definition_.arguments.size(); ++i) {
            if (definition_.arguments[i].id == id) return i;
        }
        throw std::logic_error(fmt::format("{} names an unknown argument {}", definition_.name, id));
    }

    std::string unexpected_argument(std::string_view token) const {
        std::string message = fmt::format("unexpected argument {} found", quoted(token));
        if (token.starts_with('-') && !positionals_.empty()) {
            const std::string shown = lossy_utf8(token);
            message += fmt::format("\n\n  tip: to pass '{}' as a value, use '-- {}'", shown, shown);
        }
        return message;
    }

    const SubcommandDefinition& definition_;
    std::span<const std::string> tokens_;
    Command command_;
    std::vector<std::size_t> given_;  // occurrences on the command line, per argument
    std::vector<std::size_t> positionals_;
    std::size_t next_positional_ = 0;
    std::size_t next_ = 0;
};

}  // namespace

std::string invalid_value_message(std::string_view raw, std::string_view argument, const ValueError& error) {
    std::string message = fmt::format("invalid value {} for '{}'", quoted(raw), argument);
    if (!error.reason.empty()) message += ": " + error.reason;
    if (!error.possible_values.empty()) {
        message += fmt::format("\n  [possible values: {}]", fmt::join(error.possible_values, ", "));
    }
    return message;
}

std::optional<Command> parse_subcommand(const SubcommandDefinition& definition, std::span<const std::string> tokens,
                                        const Environment& environment) {
    SubcommandParse parse(definition, tokens);
    if (!parse.read_tokens()) return std::nullopt;
    parse.check_conflicts();
    parse.fill_absent(environment);
    return parse.take_command();
}

}  // namespace kestrion::cli

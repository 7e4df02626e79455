#pragma once
// The definition of a subcommand's arguments. A definition names the field of the Command alternative
// that each argument fills; the field's type decides how the text is read, whether the argument may
// repeat (a list) and whether it may stay absent (an optional).

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cli/command.hpp"
#include "cli/value_types.hpp"

namespace kestrion::cli {

enum class ArgumentKind { Positional, Option, Flag };

struct ArgumentSettings {
    std::optional<std::string_view> default_text;  // read like a command-line value when absent
    std::string_view environment;                  // consulted before the default when absent
    std::string_view help;
    bool required = false;
    bool hidden = false;
    std::optional<char> delimiter;    // each occurrence's value is split at every delimiter
    bool negative_numbers = false;    // the next token may be the value when it reads as a negative number
    std::string_view conflicts_with;  // id of an argument that may not be given with this one
    // A token shaped like the text of a 32-byte code (a public key, an invite code: 43 characters of
    // base64url) fills this positional even when it begins with "-": such codes are ordinary (the base64url
    // alphabet has "-"), users paste them as they are, and the desktop writes keys into worker command lines
    // without "--".
    bool code_text = false;
};

struct ArgumentDefinition {
    std::string id;
    ArgumentKind kind = ArgumentKind::Positional;
    ArgumentSettings settings;
    bool repeatable = false;
    std::vector<std::string> possible_values;
    // Reads one value into the matching field of the Command (already holding this subcommand's alternative).
    std::function<ValueResult(Command&, std::string_view raw)> assign;

    std::string long_name() const;   // "--stun-server"
    std::string value_name() const;  // "STUN_SERVER"
    std::string display() const;     // "--stun-server <STUN_SERVER>", "<PEER>", "<EVENT>...", "--keyboard"
};

struct SubcommandDefinition {
    std::string name;
    std::string description;
    std::vector<ArgumentDefinition> arguments;
    std::function<Command()> make_empty;
};

namespace detail {
template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
template <typename T>
struct is_list : std::false_type {};
template <typename T>
struct is_list<std::vector<T>> : std::true_type {};
}  // namespace detail

// Builds the definition of the subcommand whose Command alternative is `Alternative`, argument by argument
// in the order of its fields; the settings calls apply to the argument added last.
template <typename Alternative>
class Define {
public:
    explicit Define(std::string_view name, std::string_view description = {}) {
        definition_.name = name;
        definition_.description = description;
        definition_.make_empty = [] { return Command{Alternative{}}; };
    }

    // Every positional is required.
    template <typename Field>
    Define& positional(std::string_view id, Field Alternative::*field) {
        add(id, ArgumentKind::Positional, field);
        last().settings.required = true;
        return *this;
    }

    template <typename Field>
    Define& option(std::string_view id, Field Alternative::*field) {
        add(id, ArgumentKind::Option, field);
        return *this;
    }

    Define& flag(std::string_view id, bool Alternative::*field) {
        ArgumentDefinition argument{std::string(id), ArgumentKind::Flag, {}, false, {}, {}};
        argument.assign = [field](Command& command, std::string_view) -> ValueResult {
            std::get<Alternative>(command).*field = true;
            return std::nullopt;
        };
        definition_.arguments.push_back(std::move(argument));
        return *this;
    }

    Define& default_value(std::string_view text) {
        last().settings.default_text = text;
        return *this;
    }
    Define& environment(std::string_view name) {
        last().settings.environment = name;
        return *this;
    }
    Define& help(std::string_view text) {
        last().settings.help = text;
        return *this;
    }
    Define& required() {
        last().settings.required = true;
        return *this;
    }
    Define& hidden() {
        last().settings.hidden = true;
        return *this;
    }
    Define& delimiter(char separator) {
        last().settings.delimiter = separator;
        return *this;
    }
    Define& negative_numbers() {
        last().settings.negative_numbers = true;
        return *this;
    }
    Define& conflicts_with(std::string_view id) {
        last().settings.conflicts_with = id;
        return *this;
    }
    Define& code_text() {
        last().settings.code_text = true;
        return *this;
    }

    // A plain field must always receive a value, or it would silently keep its zero.
    operator SubcommandDefinition() const {
        for (std::size_t index : plain_fields_) {
            const auto& settings = definition_.arguments[index].settings;
            if (!settings.required && !settings.default_text) {
                throw std::logic_error("argument " + definition_.arguments[index].id + " of " + definition_.name +
                                       " needs a default or the required setting");
            }
        }
        return definition_;
    }

private:
    ArgumentDefinition& last() { return definition_.arguments.back(); }

    template <typename Field>
    void add(std::string_view id, ArgumentKind kind, Field Alternative::*field) {
        ArgumentDefinition argument{std::string(id), kind, {}, false, {}, {}};
        if constexpr (detail::is_optional<Field>::value) {
            using Value = typename Field::value_type;
            argument.possible_values = possible_values_of<Value>();
            argument.assign = [field](Command& command, std::string_view raw) -> ValueResult {
                Value value{};
                auto error = read_value(raw, value);
                if (!error) std::get<Alternative>(command).*field = std::move(value);
                return error;
            };
        } else if constexpr (detail::is_list<Field>::value) {
            using Value = typename Field::value_type;
            argument.repeatable = true;
            argument.possible_values = possible_values_of<Value>();
            argument.assign = [field](Command& command, std::string_view raw) -> ValueResult {
                Value value{};
                auto error = read_value(raw, value);
                if (!error) (std::get<Alternative>(command).*field).push_back(std::move(value));
                return error;
            };
        } else {
            plain_fields_.push_back(definition_.arguments.size());
            argument.possible_values = possible_values_of<Field>();
            argument.assign = [field](Command& command, std::string_view raw) -> ValueResult {
                return read_value(raw, std::get<Alternative>(command).*field);
            };
        }
        definition_.arguments.push_back(std::move(argument));
    }

    SubcommandDefinition definition_;
    std::vector<std::size_t> plain_fields_;
};

}  // namespace kestrion::cli

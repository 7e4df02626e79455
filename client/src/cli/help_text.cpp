#include "cli/help_text.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "build_settings.hpp"
#include "cli/subcommand_table.hpp"

namespace kestrion::cli {
namespace {

constexpr std::string_view help_line = "Print help";
constexpr std::string_view help_command_about = "Print this message or the help of the given subcommand(s)";
constexpr std::string_view server_url_variable = "KESTRION_URL";

using Rows = std::vector<std::pair<std::string, std::string>>;

// One titled section of two aligned columns; the right column is left out when empty.
std::string section(std::string_view title, const Rows& rows) {
    if (rows.empty()) return {};
    std::size_t width = 0;
    for (const auto& [left, right] : rows) width = std::max(width, left.size());
    std::string text = fmt::format("\n{}:\n", title);
    for (const auto& [left, right] : rows) {
        if (right.empty()) {
            text += fmt::format("  {}\n", left);
        } else {
            text += fmt::format("  {:<{}}  {}\n", left, width, right);
        }
    }
    return text;
}

// Help text, then the environment variable (never its value), the default and the possible values.
std::string describe(std::string_view help, std::string_view environment, std::optional<std::string_view> default_text,
                     const std::vector<std::string>& possible_values) {
    std::vector<std::string> parts;
    if (!help.empty()) parts.emplace_back(help);
    if (!environment.empty()) parts.push_back(fmt::format("[env: {}]", environment));
    if (default_text) parts.push_back(fmt::format("[default: {}]", *default_text));
    if (!possible_values.empty())
        parts.push_back(fmt::format("[possible values: {}]", fmt::join(possible_values, ", ")));
    return fmt::format("{}", fmt::join(parts, " "));
}

std::string heading(std::string_view about, std::string_view usage) {
    std::string text;
    if (!about.empty()) text = fmt::format("{}\n\n", about);
    return text + fmt::format("Usage: {}\n", usage);
}

}  // namespace

std::string version_text() { return fmt::format("{} {}\n", program_name, build::version); }

std::string usage_line(const SubcommandDefinition& definition) {
    std::string usage = fmt::format("{} {}", program_name, definition.name);
    const bool has_optional = std::any_of(definition.arguments.begin(), definition.arguments.end(), [](const auto& a) {
        return a.kind != ArgumentKind::Positional && !a.settings.required && !a.settings.hidden;
    });
    if (has_optional) usage += " [OPTIONS]";
    for (const auto& argument : definition.arguments) {
        if (argument.kind != ArgumentKind::Positional && argument.settings.required) {
            usage += fmt::format(" {}", argument.display());
        }
    }
    for (const auto& argument : definition.arguments) {
        if (argument.kind == ArgumentKind::Positional) usage += fmt::format(" {}", argument.display());
    }
    return usage;
}

std::string subcommand_help(const SubcommandDefinition& definition) {
    Rows positionals;
    Rows options;
    for (const auto& argument : definition.arguments) {
        if (argument.settings.hidden) continue;
        auto row = std::pair{
            argument.kind == ArgumentKind::Positional ? argument.display() : fmt::format("    {}", argument.display()),
            describe(argument.settings.help, argument.settings.environment, argument.settings.default_text,
                     argument.possible_values)};
        (argument.kind == ArgumentKind::Positional ? positionals : options).push_back(std::move(row));
    }
    options.emplace_back("-h, --help", help_line);
    return heading(definition.description, usage_line(definition)) + section("Arguments", positionals) +
           section("Options", options);
}

std::string root_help() {
    Rows commands;
    for (const auto& definition : subcommand_definitions())
        commands.emplace_back(definition.name, definition.description);
    commands.emplace_back("help", help_command_about);
    const Rows options{
        {"    --server <SERVER>", describe({}, server_url_variable, build::default_server_url, {})},
        {"-h, --help", std::string(help_line)},
        {"-V, --version", "Print version"},
    };
    return heading(program_about, root_usage) + section("Commands", commands) + section("Options", options);
}

std::string help_command_help() {
    return heading(help_command_about, help_usage) +
           section("Arguments", {{"[COMMAND]", "Print help for the subcommand"}});
}

std::string usage_error_text(std::string_view message, std::string_view usage) {
    return fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message, usage);
}

}  // namespace kestrion::cli

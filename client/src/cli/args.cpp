#include "cli/args.hpp"

#include <cstdlib>

#include "build_settings.hpp"

namespace kestrion::cli {
namespace {

const std::string usage = "Usage: kestrion [OPTIONS] [COMMAND]\n";

std::string root_help() {
    return "Kestrion Messenger command-line client\n\n" + usage +
           "\nOptions:\n      --server <SERVER>  [env: KESTRION_URL=] [default: " + std::string(build::default_server_url) +
           "]\n  -h, --help             Print help\n  -V, --version          Print version\n";
}

ParseExit usage_error(const std::string& message) {
    return {2, "", "error: " + message + "\n\n" + usage + "\nFor more information, try '--help'.\n"};
}

}  // namespace

std::optional<std::string> process_environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

ParseOutcome parse_args(const std::vector<std::string>& argv, const Environment& environment) {
    Args args;
    std::optional<std::string> server;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& token = argv[i];
        if (token == "-V" || token == "--version") return ParseExit{0, "kestrion " + std::string(build::version) + "\n", ""};
        if (token == "-h" || token == "--help") return ParseExit{0, root_help(), ""};
        if (token == "--server") {
            if (i + 1 >= argv.size()) return usage_error("a value is required for '--server <SERVER>' but none was supplied");
            server = argv[++i];
            continue;
        }
        if (token == "gui" && i + 1 == argv.size()) {
            args.command = cmd::Gui{};
            continue;
        }
        return usage_error("unrecognized subcommand '" + token + "'");
    }
    if (server) {
        args.server = *server;
    } else if (auto from_environment = environment("KESTRION_URL")) {
        args.server = *from_environment;
    } else {
        args.server = std::string(build::default_server_url);
    }
    return args;
}

}  // namespace kestrion::cli

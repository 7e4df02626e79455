#include "cli/subcommand_table.hpp"

#include "cli/definitions/definitions.hpp"

namespace kestrion::cli {
namespace {

std::vector<SubcommandDefinition> build_definitions() {
    std::vector<SubcommandDefinition> all;
    for (auto run : {definitions::local_and_direct_link, definitions::servers_and_messages,
                     definitions::voice_and_screen, definitions::remote_access_dms_and_signals}) {
        for (auto& definition : run()) all.push_back(std::move(definition));
    }
    return all;
}

}  // namespace

const std::vector<SubcommandDefinition>& subcommand_definitions() {
    static const std::vector<SubcommandDefinition> definitions = build_definitions();
    return definitions;
}

const SubcommandDefinition* find_subcommand(std::string_view name) {
    for (const auto& definition : subcommand_definitions()) {
        if (definition.name == name) return &definition;
    }
    return nullptr;
}

}  // namespace kestrion::cli

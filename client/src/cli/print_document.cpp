#include "cli/print_document.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace kestrion::cli {
namespace {

void write_stdout(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        const int error = errno;
        std::clearerr(stdout);
        throw std::system_error(error, std::generic_category(), "cannot write to standard output");
    }
}

}  // namespace

void print_document(const nlohmann::json& document) {
    std::string text = document.dump(2);
    text += '\n';
    write_stdout(text);
}

void print_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    write_stdout(text);
}

}  // namespace kestrion::cli

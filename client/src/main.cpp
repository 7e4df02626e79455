/*
 * Runs the client and makes what run returns the exit code; a std::exception that escapes run
 * becomes a report on stderr and exit code 1 instead.
 */
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/error_report.hpp"
#include "app/process_setup.hpp"
#include "app/startup.hpp"

int main(int argc, char** argv) {
    kestrion::app::prepare_process();
    const std::vector<std::string> arguments(argv, argv + argc);
    try {
        return kestrion::app::run(arguments, kestrion::cli::process_environment);
    } catch (const std::exception& error) {
        const std::string report = kestrion::app::format_error_report(error);
        std::fwrite(report.data(), 1, report.size(), stderr);
        std::fflush(stderr);
        return 1;
    }
}

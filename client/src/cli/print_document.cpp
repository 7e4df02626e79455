#include "cli/print_document.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "protocol/core/error.hpp"
#include "protocol/json/writer.hpp"

namespace kestrion::cli {
namespace {

constexpr std::size_t indent_step = 2;

void append_value(std::string& out, const nlohmann::json& value, std::size_t indent);

void append_line_start(std::string& out, std::size_t indent) {
    out += '\n';
    out.append(indent, ' ');
}

void append_object(std::string& out, const nlohmann::json& object, std::size_t indent) {
    if (object.empty()) {
        out += "{}";
        return;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, member] : object.items()) {
        if (!first) out += ',';
        first = false;
        append_line_start(out, indent + indent_step);
        json::append_string(out, key);
        out += ": ";
        append_value(out, member, indent + indent_step);
    }
    append_line_start(out, indent);
    out += '}';
}

void append_array(std::string& out, const nlohmann::json& array, std::size_t indent) {
    if (array.empty()) {
        out += "[]";
        return;
    }
    out += '[';
    bool first = true;
    for (const auto& element : array) {
        if (!first) out += ',';
        first = false;
        append_line_start(out, indent + indent_step);
        append_value(out, element, indent + indent_step);
    }
    append_line_start(out, indent);
    out += ']';
}

void append_value(std::string& out, const nlohmann::json& value, std::size_t indent) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::object: append_object(out, value, indent); break;
        case Type::array: append_array(out, value, indent); break;
        case Type::string: json::append_string(out, value.get_ref<const std::string&>()); break;
        case Type::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case Type::number_integer: json::append_integer(out, value.get<std::int64_t>()); break;
        case Type::number_unsigned: json::append_integer(out, value.get<std::uint64_t>()); break;
        case Type::null: out += "null"; break;
        // No result document holds a fraction or raw bytes; the library's own text is the fallback.
        default: out += value.dump(); break;
    }
}

void write_stdout(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        const int error = errno;
        std::clearerr(stdout);
        try {
            throw std::system_error(error, std::generic_category());
        } catch (...) {
            throw_with_context("cannot write to standard output");
        }
    }
}

}  // namespace

std::string document_text(const nlohmann::json& document) {
    std::string text;
    append_value(text, document, 0);
    text += '\n';
    return text;
}

void print_document(const nlohmann::json& document) { write_stdout(document_text(document)); }

void print_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    write_stdout(text);
}

}  // namespace kestrion::cli

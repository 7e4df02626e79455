#include "audio/host.hpp"

namespace kestrion::audio {

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::i8: return "i8";
        case SampleFormat::i16: return "i16";
        case SampleFormat::i32: return "i32";
        case SampleFormat::i64: return "i64";
        case SampleFormat::u8: return "u8";
        case SampleFormat::u16: return "u16";
        case SampleFormat::u32: return "u32";
        case SampleFormat::u64: return "u64";
        case SampleFormat::f32: return "f32";
        case SampleFormat::f64: return "f64";
    }
    return "unknown";
}

}  // namespace kestrion::audio

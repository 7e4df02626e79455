// Decoding a 1920x1080 attachment picture as the picture job does, JPEG and PNG: time per decode, and
// the growth of the peak resident memory during one decode (measured in a forked child, so earlier
// runs do not hide it) against the 8.3 MB of decoded RGBA pixels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>
#include <png.h>

#include "gui/desktop/picture/picture.hpp"

namespace kestrion::gui {
namespace {

constexpr std::size_t width = 1920;
constexpr std::size_t height = 1080;

// A photograph-like test card: smooth gradients with some fine detail, so neither encoder finds it trivial.
Bytes test_card_rgb() {
    Bytes rgb(width * height * 3);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = &rgb[(y * width + x) * 3];
            pixel[0] = static_cast<std::uint8_t>(x * 255 / width);
            pixel[1] = static_cast<std::uint8_t>(y * 255 / height);
            pixel[2] = static_cast<std::uint8_t>((x * 7 + y * 13 + (x * y) % 31) & 0xff);
        }
    }
    return rgb;
}

Bytes encode_png(const Bytes& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    Bytes png(size);
    png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr);
    png.resize(size);
    return png;
}

Bytes encode_jpeg(const Bytes& rgb) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(&rgb[info.next_scanline * width * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    Bytes jpeg(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return jpeg;
}

const Bytes& picture(bool png) {
    static const Bytes rgb = test_card_rgb();
    static const Bytes png_file = encode_png(rgb);
    static const Bytes jpeg_file = encode_jpeg(rgb);
    return png ? png_file : jpeg_file;
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Peak resident growth of one decode, in KiB, measured in a child process. Pixels the decoder allocates
// but never touches would not show here; every decoder writes each byte it allocates.
long peak_growth_kib(const Bytes& file) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        // Freed heap the parent kept would serve the decode without growing: give it back, then reset
        // the high-water mark the child inherited to what is resident now.
        malloc_trim(0);
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        const long before = peak_rss_kib();
        const DecodedPicture decoded = decode_picture(file);
        const long growth = peak_rss_kib() - before;
        (void)decoded;
        (void)!write(pipe_ends[1], &growth, sizeof growth);
        _exit(0);
    }
    long growth = -1;
    (void)!read(pipe_ends[0], &growth, sizeof growth);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    waitpid(child, nullptr, 0);
    return growth;
}

void decode(benchmark::State& state, bool png) {
    const Bytes& file = picture(png);
    for (auto _ : state) {
        DecodedPicture decoded = decode_picture(file);
        benchmark::DoNotOptimize(decoded.rgba.data());
    }
    constexpr double decoded_kib = width * height * 4 / 1024.0;
    const long growth = peak_growth_kib(file);
    state.counters["file_KiB"] = static_cast<double>(file.size()) / 1024.0;
    state.counters["peak_growth_KiB"] = static_cast<double>(growth);
    state.counters["peak_per_decoded"] = static_cast<double>(growth) / decoded_kib;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * width * height * 4));
}

void BM_DecodeJpeg1080p(benchmark::State& state) { decode(state, false); }
void BM_DecodePng1080p(benchmark::State& state) { decode(state, true); }
BENCHMARK(BM_DecodeJpeg1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePng1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrion::gui

BENCHMARK_MAIN();

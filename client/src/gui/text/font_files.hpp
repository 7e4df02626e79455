#pragma once
// The font files the atlas is built from, mapped read-only once and shared by every build of the atlas:
// only the parts FreeType reads become resident, and a rebuild reads no file again.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "gui/text/font_fallback.hpp"

namespace kestrion::gui {

class MappedFile {
public:
    // Null when the file cannot be opened or mapped (a font package not installed).
    static std::shared_ptr<const MappedFile> open(const std::filesystem::path& path);
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    // ImGui takes font data as a writable pointer but only reads it.
    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Lets the kernel drop the pages read so far from this process's memory: a build reads glyphs
    // spread over the whole file (most of a 19 MB CJK collection for a few thousand characters), and
    // the next build reads them again from the page cache.
    void release_pages() const;

private:
    MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_;
    std::size_t size_;
};

// The fallback faces' files, each mapped when a build first needs it and kept for the later ones.
class FallbackFiles {
public:
    // Null when the file cannot be mapped.
    std::shared_ptr<const MappedFile> file(const std::string& path);
    void release_pages() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const MappedFile>> files_;
};

struct FontFiles {
    std::shared_ptr<const MappedFile> sans;     // DejaVu Sans: every style's own letters
    std::shared_ptr<const MappedFile> mono;     // DejaVu Sans Mono: the monospace style, the search mark
    std::shared_ptr<const MappedFile> cjk;      // Chinese, Japanese and Korean (a collection)
    std::shared_ptr<const MappedFile> emoji;    // colour emoji (bitmaps)
    std::shared_ptr<const FallbackFonts> fallback;   // faces for the characters these lack
    std::shared_ptr<FallbackFiles> fallback_files = std::make_shared<FallbackFiles>();
};

// The face of the CJK collection that draws it: the simplified Chinese one (with one font for the three
// languages and no language tag on a text, one set of ideograph forms has to serve).
inline constexpr int cjk_face_index = 2;

// The Debian fonts, those that are installed, and the fallback faces fontconfig finds.
FontFiles open_font_files();
void release_pages(const FontFiles& files);

}  // namespace kestrion::gui

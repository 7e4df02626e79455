/*
 * Maps font files into memory read-only and shares the mappings through shared pointers. The
 * desktop's fonts are opened together from fixed paths, while fallback files are mapped when first
 * asked for and kept by path. Resident pages of both can be dropped without unmapping anything.
 */
#include "gui/text/font_files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrion::gui {
namespace {

constexpr const char* sans_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* mono_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
// Noto Sans CJK: Droid Sans Fallback (a twentieth of the package) lacks the Hangul syllables. Mapped, only
// the glyphs drawn become resident.
constexpr const char* cjk_path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* emoji_path = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    void* data = MAP_FAILED;
    // An empty file cannot be mapped, so it ends as null, like one that fails to open.
    if (::fstat(fd, &status) == 0 && status.st_size > 0)
        data = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED) return nullptr;
    return std::shared_ptr<const MappedFile>(new MappedFile(data, static_cast<std::size_t>(status.st_size)));
}

MappedFile::~MappedFile() {
    ::munmap(data_, size_);
}

// Pointers into the mapping stay valid: the next read brings the page back from the file.
void MappedFile::release_pages() const {
    ::madvise(data_, size_, MADV_DONTNEED);
}

std::shared_ptr<const MappedFile> FallbackFiles::file(const std::string& path) {
    const std::lock_guard lock(mutex_);
    auto& mapped = files_[path];
    // A failed open leaves a null entry, so the next request for that path tries again.
    if (!mapped) mapped = MappedFile::open(path);
    return mapped;
}

void FallbackFiles::release_pages() const {
    const std::lock_guard lock(mutex_);
    for (const auto& [path, file] : files_)
        if (file) file->release_pages();
}

void release_pages(const FontFiles& files) {
    for (const auto& file : {files.sans, files.mono, files.cjk, files.emoji})
        if (file) file->release_pages();
    if (files.fallback_files) files.fallback_files->release_pages();
}

FontFiles open_font_files() {
    // The values are matched by position, so their order must follow the fields of FontFiles.
    return FontFiles{MappedFile::open(sans_path), MappedFile::open(mono_path), MappedFile::open(cjk_path),
                     MappedFile::open(emoji_path), FallbackFonts::find_installed()};
}

}  // namespace kestrion::gui

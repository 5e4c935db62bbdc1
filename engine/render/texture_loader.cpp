#include "texture_loader.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "../platform/alerts.h"
#include "../platform/memory.h"
#include "../platform/output_file.h"
#include "../platform/paths.h"
#include "decode/decode_client.h"
#include "engine_state.h"

using namespace quillmark;
namespace dp = quillmark::decodeprotocol;

char _WrappedName[128];

namespace {

// A paper is a texture that tiles: beyond 4096 x 4096 pixels (64 MiB of RGBA, held up to four
// times while it is tiled) it adds nothing a render shows. Anything larger is refused before a
// buffer is sized from it or a process is started for it.
constexpr unsigned kMaxImageSide = 65535;
constexpr size_t kMaxImagePixels = size_t(1) << 24;

constexpr const char* kTruncatedImage = "The image file is incomplete";
constexpr const char* kUnreadableImage = "The image file cannot be read";
constexpr const char* kDamagedHeader = "The image file is damaged (its header cannot be read)";
constexpr const char* kTooManyScans = "The image file has too many scans";
constexpr const char* kTooLargeImage = "The image is too large";

FREE_IMAGE_FORMAT libraryFormat(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: return FIF_PNG;
        case ImageFormat::Jpeg: return FIF_JPEG;
        case ImageFormat::Tiff: return FIF_TIFF;
        case ImageFormat::Bmp: return FIF_BMP;
        case ImageFormat::Targa: return FIF_TARGA;
        case ImageFormat::Gif: return FIF_GIF;
        default: return FIF_UNKNOWN;
    }
}

const char* libraryFormatName(FREE_IMAGE_FORMAT format) {
    switch (format) {
        case FIF_PNG: return "PNG";
        case FIF_JPEG: return "JPEG";
        case FIF_TIFF: return "TIFF";
        case FIF_BMP: return "BMP";
        case FIF_TARGA: return "TARGA";
        case FIF_GIF: return "GIF";
        default: return nullptr;
    }
}

// The format a file's name gives, by the extensions the image library knows for the formats
// quillmark decodes.
ImageFormat formatFromName(const char* path) {
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot || std::strchr(dot, '/')) return ImageFormat::Unknown;
    static const struct {
        const char* extension;
        ImageFormat format;
    } kExtensions[] = {{"png", ImageFormat::Png},   {"jpg", ImageFormat::Jpeg},   {"jpeg", ImageFormat::Jpeg},
                       {"jpe", ImageFormat::Jpeg},  {"jif", ImageFormat::Jpeg},   {"tif", ImageFormat::Tiff},
                       {"tiff", ImageFormat::Tiff}, {"bmp", ImageFormat::Bmp},    {"tga", ImageFormat::Targa},
                       {"targa", ImageFormat::Targa}, {"gif", ImageFormat::Gif}};
    for (const auto& e : kExtensions)
        if (strcasecmp(dot + 1, e.extension) == 0) return e.format;
    return ImageFormat::Unknown;
}

void reportOpenFailure(const char* path) {
    char message[400];
    std::snprintf(message, sizeof message, "FreeImage_Load: failed to open file %s", path ? path : "");
    FreeImageErrorHandler(libraryFormat(formatFromName(path)), message);
}

// A file in the paper folder is opened beneath it: a link may point within the folder, never out
// of it. Other paths (a test's own files) are opened as they are. Either way only a regular file.
int openPaper(const char* path) {
    const size_t folder = std::strlen(TexturesPath);
    if (folder == 0 || std::strncmp(path, TexturesPath, folder) != 0) return openPictureFile(path);
    const int dir = open(TexturesPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const int fd = int(syscall(SYS_openat2, dir, path + folder, &how, sizeof how));
    const int openError = errno;
    close(dir);
    if (fd < 0 && openError == ENOSYS) {
        // Without openat2: the file's real path must lie in the folder's.
        char real[PATH_MAX], base[PATH_MAX];
        if (!realpath(path, real) || !realpath(TexturesPath, base)) return -1;
        const size_t n = std::strlen(base);
        if (std::strncmp(real, base, n) != 0 || real[n] != '/') {
            errno = EXDEV;
            return -1;
        }
        return openPictureFile(real);
    }
    if (fd < 0) {
        errno = openError;
        return -1;
    }
    return keepRegularFile(fd);
}

// Decodes the paper open at `fd` as RGBA in the decode program; false after reporting why, or
// silently for a file of a type that is not decoded.
bool decodePaper(int fd, const char* path, DecodedImage& image) {
    const ByteSource bytes(fd);
    ImageFormat format = sniffImageFormat(bytes, path);
    if (format == ImageFormat::Unknown) format = formatFromName(path);
    if (format == ImageFormat::Unknown) return false;
    const FREE_IMAGE_FORMAT fif = libraryFormat(format);
    ImageHeader header;
    if (!readImageHeader(format, bytes, header)) {
        FreeImageErrorHandler(fif, kDamagedHeader);
        return false;
    }
    if (header.width > kMaxImageSide || header.height > kMaxImageSide || header.pixels() > kMaxImagePixels) {
        FreeImageErrorHandler(fif, kTooLargeImage);
        return false;
    }
    if (!header.holdsItsPicture()) {
        FreeImageErrorHandler(fif, kTruncatedImage);
        return false;
    }
    if (header.hasTooManyScans()) {
        FreeImageErrorHandler(fif, kTooManyScans);
        return false;
    }
    std::string folder = PluginPath;
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    std::string why;
    if (!decodeOutside(decoderProgram(folder), fd, format, dp::Mode::Rgba, decodeLimitsFor(header, dp::Mode::Rgba),
                       image, why)) {
        FreeImageErrorHandler(fif, ("The image file could not be read: " + why).c_str());
        return false;
    }
    const dp::Reply& r = image.reply();
    if (r.status == dp::Status::Decoded) return true;
    const std::string message = image.message();
    if (r.status == dp::Status::Refused || r.status == dp::Status::Unsupported) {
        FreeImageErrorHandler(fif, message.empty() ? kUnreadableImage : message.c_str());
    } else if (const char* damage = dp::damageName(r.status)) {
        FreeImageErrorHandler(
            fif, ("The image file is damaged (" + std::string(damage) + ")" + (message.empty() ? "" : ": " + message)).c_str());
    } else {
        FreeImageErrorHandler(fif, kTooLargeImage);
    }
    return false;
}

// Opens and decodes a paper. False when there is none to be had.
bool loadPaper(const char* path, DecodedImage& image) {
    if (!path || !*path) return false;
    const int fd = openPaper(path);
    if (fd < 0) {
        reportOpenFailure(path);
        return false;
    }
    const bool decoded = decodePaper(fd, path, image);
    close(fd);
    return decoded;
}

// A paper file as it is now: its path and, when it opens, its device, inode, size and
// modification time.
struct PaperFile {
    std::string path;
    bool opened = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    PaperFile() = default;
    explicit PaperFile(const char* p) : path(p) {
        const int fd = openPaper(p);
        struct stat st{};
        opened = fd >= 0 && fstat(fd, &st) == 0;
        if (fd >= 0) close(fd);
        if (!opened) return;
        device = st.st_dev;
        inode = st.st_ino;
        size = st.st_size;
        modified = st.st_mtim;
    }
    bool operator==(const PaperFile& o) const {
        return path == o.path && opened == o.opened && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// The last paper RasterImgAsTMyTexture32 decoded, and the last one it could not have, which was
// reported then and is not tried again while it stays as it is.
struct DecodedPaper {
    PaperFile file;
    TMyTexture* texture = nullptr;
};
DecodedPaper gDecodedPaper;
PaperFile gFailedPaper;
bool gPaperFailed = false;

TMyTexture* copyOf(const TMyTexture& from) {
    auto* copy = new (std::nothrow) TMyTexture;
    if (copy) copy->Construct(from.width, from.height, from.channels);
    if (!copy || !copy->data) {
        delete copy;
        return nullptr;
    }
    std::memcpy(copy->data, from.data, size_t(from.width) * size_t(from.height) * size_t(from.channels));
    return copy;
}

}  // namespace

void FreeImageErrorHandler(FREE_IMAGE_FORMAT format, const char* message) {
    char text[512] = "";
    const char* name = libraryFormatName(format);
    if (name) std::snprintf(text, sizeof(text), "%s Format is unsupported\n", name);
    if (message) std::strncat(text, message, 255);
    DebugAlert(text);
}

void ReportUnopenableImage(const char* name) { reportOpenFailure(name); }

void ForgetDecodedPaper() {
    delete gDecodedPaper.texture;
    gDecodedPaper = DecodedPaper{};
    gPaperFailed = false;
}

bool RasterOneFreeImageAs32bit(uint8_t*& bytes, int32_t& width, int32_t& height, const char* path) {
    bytes = nullptr;
    DecodedImage image;
    if (!loadPaper(path, image)) return false;
    const dp::Reply& r = image.reply();
    bytes = reinterpret_cast<uint8_t*>(NewPtr(size_t(r.pixelBytes)));
    if (!bytes) return false;
    std::memcpy(bytes, image.pixels(), size_t(r.pixelBytes));
    width = int32_t(r.width);
    height = int32_t(r.height);
    return true;
}

bool RasterImgAsTMyTexture32(TMyTexture*& tex, const char* path) {
    if (!path || !*path) return false;
    // A paper kept from an earlier render is taken while its file is unchanged.
    const PaperFile file(path);
    if (gDecodedPaper.texture && gDecodedPaper.file == file) {
        if (TMyTexture* copy = copyOf(*gDecodedPaper.texture)) {
            delete tex;
            tex = copy;
            return true;
        }
    }
    if (gPaperFailed && gFailedPaper == file) return false;
    DecodedImage image;
    auto* loaded = new (std::nothrow) TMyTexture;
    const bool decoded = loadPaper(path, image);
    if (!decoded) {
        gFailedPaper = file;
        gPaperFailed = true;
        delete loaded;
        return false;
    }
    const dp::Reply& r = image.reply();
    if (loaded) loaded->Construct(int32_t(r.width), int32_t(r.height), 4);
    if (!loaded || !loaded->data) {
        delete loaded;
        return false;
    }
    // The reply's RGBA pixels straight into the texture's four planes.
    const size_t pixels = size_t(r.width) * size_t(r.height);
    const uint8_t* rgba = image.pixels();
    for (int c = 0; c < 4; ++c) {
        uint8_t* plane = loaded->channel(c);
        for (size_t i = 0; i < pixels; ++i) plane[i] = rgba[4 * i + c];
    }
    ForgetDecodedPaper();
    gDecodedPaper.texture = copyOf(*loaded);
    gDecodedPaper.file = file;
    delete tex;
    tex = loaded;
    return true;
}

bool RasterImgTill(TMyTexture*& tex, const char* path, int32_t startI, int32_t startJ, int32_t width,
                   int32_t height, float scale) {
    if (!path || !*path) return false;
    TMyTexture* loaded = nullptr;
    if (!RasterImgAsTMyTexture32(loaded, path)) return false;
    delete tex;
    tex = new (std::nothrow) TMyTexture;
    if (tex) tex->Construct(width, height, 4);
    float f = scale >= 100 ? 1 - (scale - 100) / 400 : 1 + (100 - scale) / 100;
    f = f * ScaleF;
    // The paper lies on the picture: pixel (x, y) of the texture is the picture's (startI + x, startJ + y).
    const bool tiled = Tilling(tex, loaded, f, f, 0, 0, startI, startJ);
    delete loaded;
    if (!tiled) {
        // A texture that holds no tiled paper must not be drawn from: without one the canvas
        // gets white paper, and the next render tries again.
        DebugAlert("Tilling Fail");
        delete tex;
        tex = nullptr;
        return false;
    }
    return true;
}

bool SaveBMP(const uint8_t* pixels, int32_t width, int32_t height, int32_t, const char* path) {
    if (!pixels || !path || !*path || width <= 0 || height <= 0) return false;
    const size_t rowSize = (size_t(width) * 24 + 31) / 32 * 4;
    const size_t pixelBytes = checkedBufferSize(rowSize, size_t(height));
    if (!pixelBytes || pixelBytes > 0xFFFFFFFFu - 54) return false;
    const size_t fileSize = pixelBytes + 54;
    auto* file = reinterpret_cast<uint8_t*>(NewPtrClear(fileSize));
    if (!file) return false;

    auto put16 = [&](size_t at, uint32_t v) {
        file[at] = uint8_t(v);
        file[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(fileSize));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    put16(26, 1);
    put16(28, 24);
    const size_t rowBytes = size_t(width) * 3;
    for (size_t y = 0; y < size_t(height); ++y) std::memcpy(file + 54 + y * rowSize, pixels + y * rowBytes, rowBytes);

    // Written as every file for the user is: readers never see half a file, a link stays a link
    // and the old file's permissions are kept. A thumbnail is remade when lost: no wait for the disk.
    OutputFile out;
    std::string error;
    const bool ok = out.open(path, error) && out.write(file, fileSize) && out.commit(error);
    DisposePtr(file);
    return ok;
}

const char* WrapNoExtention(const char* name) {
    if (!name) return nullptr;
    const char* dot = std::strrchr(name, '.');
    if (!dot) return name;
    size_t n = size_t(dot - name);
    if (n > sizeof(_WrappedName) - 1) {
        // Too long a stem is cut, but never inside a UTF-8 character.
        n = sizeof(_WrappedName) - 1;
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(_WrappedName, name, n);
    _WrappedName[n] = '\0';
    return _WrappedName;
}

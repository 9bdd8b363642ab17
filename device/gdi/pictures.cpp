// Picture decoders over libpng, giflib and libjpeg-turbo, and our own BMP reader; SHLoadImageFile.
#include "gdi/pictures.h"

#include <gif_lib.h>
#include <png.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "gdi/api_util.h"
#include "gdi/objects.h"
#include "kernel/device.h"
#include "image/profile.h"
#include "kernel/files.h"
#include "lx/imaging.h"
#include "lx/resources.h"

namespace lx::gdi {

namespace {

// Decodes PNG, GIF, JPEG and BMP data into a Picture of 0xAARRGGBB pixels and makes bitmaps from
// it. DecodePicture picks a decoder by the first bytes; each decoder checks the declared size
// through SizeAllowed before it allocates pixels, and reports trouble by filling the caller's
// PictureError and returning nothing. The two SHLoadImage functions fetch the bytes and pass them
// to BitmapFromBytes, which applies the limits of the calling device. A refusal there is kept in
// this per-thread variable and also becomes an error code, while a successful decode clears it.
thread_local PictureError lastPictureError;

// Returns nullopt so that a decoder can report and leave in one statement. The error pointer may
// be null when the caller does not want the reason.
std::nullopt_t Refuse(PictureError* error, PictureFault fault, std::string reason) {
    if (error) *error = PictureError{fault, std::move(reason)};
    return std::nullopt;
}

// Checks a header's size against the limits before anything is allocated for it.
bool SizeAllowed(int64_t w, int64_t h, const PictureLimits& limits, const char* format, PictureError* error) {
    if (w <= 0 || h <= 0) {
        Refuse(error, PictureFault::Malformed,
               std::string(format) + ": " + std::to_string(w) + " x " + std::to_string(h) + " has no pixels");
        return false;
    }
    // The side test comes first, so the product is formed only for sides within kMaxPictureSide
    // and not for whatever two 32-bit numbers a header claims. A picture exactly at a limit is
    // accepted.
    if (w > kMaxPictureSide || h > kMaxPictureSide || w * h > limits.maxPixels) {
        Refuse(error, PictureFault::TooManyPixels,
               std::string(format) + ": " + std::to_string(w) + " x " + std::to_string(h) +
                   " is past the limit of " + std::to_string(limits.maxPixels) + " pixels and " +
                   std::to_string(kMaxPictureSide) + " a side");
        return false;
    }
    return true;
}

// These readers put numbers together byte by byte, so they work at any alignment and on any host.
// PNG stores its numbers with the high byte first; BMP, read by the two below, with the low byte
// first.
uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
// The result is unsigned; DecodeBmp casts it to int16_t where a field is signed.
uint32_t Le16(const uint8_t* p) {
    return p[0] | (uint32_t(p[1]) << 8);
}
uint32_t Le32(const uint8_t* p) {
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Sets the flag when at least one pixel is not fully opaque. It looks at the finished pixels and
// not at the format, so a PNG with an alpha channel that is 0xFF throughout counts as opaque.
void MarkAlpha(Picture& p) {
    p.alpha = std::any_of(p.argb.begin(), p.argb.end(), [](uint32_t v) { return (v >> 24) != 0xFF; });
}

// ---- PNG ----

struct PngContext {
    const uint8_t* data;
    size_t size;
    size_t pos;
    char message[160];  // libpng's error, kept without allocating inside its callback
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<PngContext*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding n to pos, so a huge n cannot wrap around.
    // png_error does not return, so the copy below runs only when all n bytes are there.
    if (n > r->size - r->pos) png_error(png, "truncated");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

// libpng requires that an error handler does not return. The jump goes back to the setjmp in
// DecodePng, which then releases the reader and reports the message.
void PngError(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message ? message : "damaged");
    png_longjmp(png, 1);
}
// Warnings are dropped, where libpng's default handler would print them to stderr.
void PngWarning(png_structp, png_const_charp) {}

}  // namespace

// Larger pictures get fewer scans, since each scan costs work in proportion to the pixels. If
// jpegScanPixels were 100 million, a picture of 1 million pixels could have 100 scans before the
// clamp.
int JpegScansAllowed(int64_t pixels, const PictureLimits& limits) {
    int64_t byWork = limits.jpegScanPixels / std::max<int64_t>(pixels, 1);
    // The lower bound is itself held to maxJpegScans, because std::clamp needs its low end not to
    // exceed its high end.
    int floor = std::min(kMinJpegScans, limits.maxJpegScans);
    return int(std::clamp<int64_t>(byWork, floor, limits.maxJpegScans));
}

// Without a device the default limits apply. With one, the limit is kPictureScreens times the
// pixels of its screen, but at most kMaxPicturePixels; a 240 x 320 screen counts as 76800 pixels.
PictureLimits CallerPictureLimits() {
    PictureLimits limits;
    if (const Device* device = DevOrNull()) {
        const Profile& screen = device->Prof();
        int64_t pixels = int64_t(std::max(screen.width, 1)) * std::max(screen.height, 1) * kPictureScreens;
        limits.maxPixels = std::min(pixels, kMaxPicturePixels);
    }
    return limits;
}

// The reference is to the calling thread's own variable, so the next load on that thread changes
// what it shows.
const PictureError& LastPictureError() {
    return lastPictureError;
}

std::optional<Picture> DecodePng(const uint8_t* data, size_t size, const PictureLimits& limits,
                                 PictureError* error) {
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return Refuse(error, PictureFault::Malformed, "PNG: no PNG signature");
    // The size comes from the first chunk, which must be the header; refuse before libpng reads any further.
    if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0 &&
        !SizeAllowed(Be32(data + 16), Be32(data + 20), limits, "PNG", error))
        return std::nullopt;
    // The position starts at 0 because png_sig_cmp consumed nothing and libpng reads the signature
    // itself. The message starts out empty and so is always a terminated string.
    auto context = std::make_unique<PngContext>(PngContext{data, size, 0, {}});
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, context.get(), PngError, PngWarning);
    if (!png) return Refuse(error, PictureFault::Malformed, "PNG: no memory for the reader");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Refuse(error, PictureFault::Malformed, "PNG: no memory for the reader");
    }
    // Declared before setjmp and only touched through pointers afterwards, so a longjmp leaves them valid.
    auto picture = std::make_unique<Picture>();
    std::vector<png_bytep> rows;
    // Locals that change between setjmp and longjmp have no defined value after the jump unless
    // they are volatile.
    volatile bool ok = false;
    volatile bool sizeRefused = false;
    // setjmp returns 0 the first time. A libpng error inside the block makes it return again with
    // 1, which skips to the clean-up below with ok still false.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, context.get(), PngRead);
        png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
        // libpng's own chunk-size check only warns in release builds and then allocates the declared length
        // (a text chunk claiming 2 GB in a 57-byte file), so every ancillary chunk but tRNS is skipped
        // unread: none of them changes the pixels we produce. The other limits guard what is still read.
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        png_set_chunk_malloc_max(png, 8u << 20);
        png_set_chunk_cache_max(png, 128);
        png_read_info(png, info);
        png_uint_32 w = 0, h = 0;
        int depth = 0, color = 0, interlace = 0;
        png_get_IHDR(png, info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
        // Repeats the size check on the numbers libpng parsed, as the early one is skipped when
        // the first chunk is not a plain header.
        if (!SizeAllowed(w, h, limits, "PNG", error)) {
            sizeRefused = true;
        } else {
            // Together these settings bring every PNG colour type to four bytes a pixel: palettes
            // and low depths are expanded and tRNS becomes alpha, 16-bit samples are cut to 8,
            // grey is spread to three channels, and pictures without alpha get 0xFF.
            png_set_expand(png);
            png_set_strip_16(png);
            png_set_gray_to_rgb(png);
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
            png_set_bgr(png);  // B, G, R, A in memory is 0xAARRGGBB on this little-endian host
            png_set_interlace_handling(png);
            // Applies the settings above to the info structure. png_get_rowbytes would otherwise
            // describe the rows as they are stored in the file.
            png_read_update_info(png, info);
            // The row pointers below assume exactly four bytes a pixel, so another layout must be
            // refused before libpng writes through them.
            if (png_get_rowbytes(png, info) == size_t(w) * 4) {
                picture->width = int(w);
                picture->height = int(h);
                picture->argb.assign(size_t(w) * h, 0);
                rows.resize(h);
                for (png_uint_32 y = 0; y < h; ++y)
                    rows[y] = reinterpret_cast<png_bytep>(picture->argb.data() + size_t(y) * w);
                // All row pointers are needed at once, because an interlaced picture is read in
                // several passes over the same rows.
                png_read_image(png, rows.data());
                // Reads on to the end of the file. ok is set only afterwards, so an error behind
                // the pixel data still refuses the picture.
                png_read_end(png, nullptr);
                ok = true;
            } else {
                std::snprintf(context->message, sizeof context->message, "unsupported pixel layout");
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    // SizeAllowed has already filled in the error, and the general message below would overwrite
    // it.
    if (sizeRefused) return std::nullopt;
    if (!ok) return Refuse(error, PictureFault::Malformed, std::string("PNG: ") + context->message);
    MarkAlpha(*picture);
    return std::move(*picture);
}

// ---- GIF ----

namespace {
struct GifReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};
// Returns fewer bytes than asked for at the end of the data, which giflib takes as a read error. A
// negative count is treated as 0, so it cannot turn into a huge size_t.
int GifRead(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<GifReader*>(gif->UserData);
    size_t k = std::min(size_t(n < 0 ? 0 : n), r->size - r->pos);
    std::memcpy(out, r->data + r->pos, k);
    r->pos += k;
    return int(k);
}

std::nullopt_t GifFailed(const GifFileType* gif, PictureError* error) {
    const char* text = GifErrorString(gif->Error);
    return Refuse(error, PictureFault::Malformed, std::string("GIF: ") + (text ? text : "damaged"));
}

// Reads records up to the first image and decodes that one alone, line by line: later frames of an
// animation are never shown, so they cost nothing however many or large they are.
std::optional<Picture> GifFirstFrame(GifFileType* gif, const PictureLimits& limits, PictureError* error) {
    // The check is on the logical screen and not on the frame, because the picture allocated below
    // has the screen's size.
    if (!SizeAllowed(gif->SWidth, gif->SHeight, limits, "GIF", error)) return std::nullopt;
    // No colour index is negative, so -1 means that no index is transparent.
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return GifFailed(gif, error);
        if (type == IMAGE_DESC_RECORD_TYPE) break;
        if (type == TERMINATE_RECORD_TYPE) return Refuse(error, PictureFault::Malformed, "GIF: no image");
        if (type != EXTENSION_RECORD_TYPE)
            return Refuse(error, PictureFault::Malformed, "GIF: unknown record");
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return GifFailed(gif, error);
        // Only a graphics control extension sets the transparent index. giflib passes the block's
        // length in block[0] and its data after it; a block of the wrong length fails the
        // conversion and leaves the earlier value in place.
        GraphicsControlBlock gcb;
        if (code == GRAPHICS_EXT_FUNC_CODE && block &&
            DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
            transparent = gcb.TransparentColor;
        // Reads the remaining sub-blocks until giflib gives a null block. The next record starts
        // only after them, so this is needed for extensions that are otherwise ignored too.
        while (block)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return GifFailed(gif, error);
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) return GifFailed(gif, error);
    const GifImageDesc& d = gif->Image;
    // A colour map that belongs to the frame takes precedence over the one for the whole file.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    int64_t right = int64_t(d.Left) + d.Width, bottom = int64_t(d.Top) + d.Height;
    if (!map) return Refuse(error, PictureFault::Malformed, "GIF: no colour map");
    // readRow writes at the frame's offset without further checks, so the frame has to lie wholly
    // inside the screen.
    if (d.Width <= 0 || d.Height <= 0 || right > gif->SWidth || bottom > gif->SHeight)
        return Refuse(error, PictureFault::Malformed, "GIF: the first frame lies outside the screen");
    Picture p;
    p.width = gif->SWidth;
    p.height = gif->SHeight;
    // Outside the first frame the picture is transparent, as the frame's background shows through.
    p.argb.assign(size_t(p.width) * p.height, 0);
    std::vector<GifPixelType> line(size_t(d.Width));
    // Decodes the next stored line and places it at row y of the frame. giflib hands lines over in
    // file order, so the caller decides which row each one belongs to.
    auto readRow = [&](int y) {
        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return false;
        uint32_t* out = p.argb.data() + size_t(d.Top + y) * p.width + d.Left;
        for (int x = 0; x < d.Width; ++x) {
            int index = line[size_t(x)];
            // The pixel keeps the 0 it was filled with, fully transparent. That also covers an
            // index past the map, such as 7 in a map of 4 colours.
            if (index == transparent || index >= map->ColorCount) continue;
            const GifColorType& c = map->Colors[index];
            out[x] = 0xFF000000u | (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue;
        }
        return true;
    };
    if (d.Interlace) {
        // Rows arrive in four passes: every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
        static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        // For a frame 10 rows high the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9, so
        // each row is filled exactly once.
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < d.Height; y += kStep[pass])
                if (!readRow(y)) return GifFailed(gif, error);
    } else {
        for (int y = 0; y < d.Height; ++y)
            if (!readRow(y)) return GifFailed(gif, error);
    }
    MarkAlpha(p);
    return p;
}
}  // namespace

std::optional<Picture> DecodeGif(const uint8_t* data, size_t size, const PictureLimits& limits,
                                 PictureError* error) {
    if (size < 6 || std::memcmp(data, "GIF8", 4) != 0)
        return Refuse(error, PictureFault::Malformed, "GIF: no GIF signature");
    // The reader lives on the stack and giflib keeps a pointer to it, so every path below closes
    // the file before this function returns.
    GifReader reader{data, size, 0};
    int code = 0;
    GifFileType* gif = DGifOpen(&reader, GifRead, &code);
    if (!gif) {
        const char* text = GifErrorString(code);
        return Refuse(error, PictureFault::Malformed, std::string("GIF: ") + (text ? text : "damaged"));
    }
    std::optional<Picture> result;
    // Allocating the pixels can throw. The file is closed first and the exception then passes on
    // to the caller.
    try {
        result = GifFirstFrame(gif, limits, error);
    } catch (...) {
        DGifCloseFile(gif, &code);
        throw;
    }
    DGifCloseFile(gif, &code);
    return result;
}

// ---- JPEG ----

namespace {
// make_unique sets all of it to zero, so scans starts at 0 and the message starts empty. All three
// callbacks find it through the err pointer.
struct JpegContext {
    jpeg_error_mgr mgr;  // first, so that libjpeg's pointer to it is a pointer to the whole context
    jpeg_progress_mgr progress;
    jmp_buf jump;
    int maxScans;  // for this picture's size
    int scans;     // how many scans were seen when the limit refused the picture; 0 while it did not
    JDIMENSION width, height;
    char message[JMSG_LENGTH_MAX];
};
// libjpeg expects error_exit not to return. The text is formatted before the jump, while the
// error's details are still in the manager.
void JpegExit(j_common_ptr info) {
    auto* context = reinterpret_cast<JpegContext*>(info->err);
    info->err->format_message(info, context->message);
    longjmp(context->jump, 1);
}
// Keeps libjpeg's messages off stderr. A mere warning, such as data that ends early, does not
// refuse the picture, because libjpeg carries on after it.
void JpegMessage(j_common_ptr) {}
// libjpeg calls this between the pieces of work while it reads a multi-scan file.
void JpegProgress(j_common_ptr info) {
    auto* context = reinterpret_cast<JpegContext*>(info->err);
    int scans = reinterpret_cast<j_decompress_ptr>(info)->input_scan_number;
    // Scans count from 1, so a picture with exactly maxScans passes and the next scan stops it.
    // Recording the number tells DecodeJpeg that this limit, and not an error in the data, caused
    // the jump.
    if (scans > context->maxScans) {
        context->scans = scans;
        longjmp(context->jump, 1);
    }
}
}  // namespace

std::optional<Picture> DecodeJpeg(const uint8_t* data, size_t size, const PictureLimits& limits,
                                  PictureError* error) {
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8)
        return Refuse(error, PictureFault::Malformed, "JPEG: no JPEG signature");
    jpeg_decompress_struct info;
    // Declared before setjmp and only touched through pointers afterwards, so a longjmp leaves them valid.
    auto context = std::make_unique<JpegContext>();
    // Fills the manager with libjpeg's defaults, so our own handlers must be put in after it.
    info.err = jpeg_std_error(&context->mgr);
    context->mgr.error_exit = JpegExit;
    context->mgr.output_message = JpegMessage;
    context->progress.progress_monitor = JpegProgress;
    auto picture = std::make_unique<Picture>();
    // Tells the clean-up whether info was set up, since an error inside jpeg_create_decompress
    // itself would leave nothing fit to destroy.
    volatile bool created = false;
    volatile bool ok = false;
    volatile bool sizeRefused = false;
    if (setjmp(context->jump) == 0) {
        jpeg_create_decompress(&info);
        created = true;
        // Has to follow jpeg_create_decompress, which clears the structure apart from a few fields
        // such as err.
        info.progress = &context->progress;
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        jpeg_read_header(&info, TRUE);
        if (!SizeAllowed(info.image_width, info.image_height, limits, "JPEG", error)) {
            sizeRefused = true;
        } else {
            context->width = info.image_width;
            context->height = info.image_height;
            // Must be set before jpeg_start_decompress, which reads all the scans of a multi-scan
            // file and calls JpegProgress while it does.
            context->maxScans = JpegScansAllowed(int64_t(info.image_width) * info.image_height, limits);
            // A libjpeg-turbo extension that writes B, G, R and a fourth byte, which is 0xAARRGGBB
            // on a little-endian host. Colours libjpeg cannot convert to it end in JpegExit.
            info.out_color_space = JCS_EXT_BGRA;
            // Progressive pictures buffer every coefficient; bound that memory too.
            info.mem->max_memory_to_use = 256L << 20;
            jpeg_start_decompress(&info);
            if (info.output_components == 4) {
                picture->width = int(info.output_width);
                picture->height = int(info.output_height);
                picture->argb.assign(size_t(picture->width) * picture->height, 0);
                // output_scanline is advanced by the library as it delivers rows, so it serves as
                // both the loop counter and the row index.
                while (info.output_scanline < info.output_height) {
                    JSAMPROW out = reinterpret_cast<JSAMPROW>(picture->argb.data() +
                                                              size_t(info.output_scanline) * picture->width);
                    jpeg_read_scanlines(&info, &out, 1);
                }
                jpeg_finish_decompress(&info);
                ok = true;
            } else {
                std::snprintf(context->message, sizeof context->message, "unsupported colour layout");
            }
        }
    }
    if (created) jpeg_destroy_decompress(&info);
    if (sizeRefused) return std::nullopt;
    // Tested before ok, because stopping at the scan limit leaves no message in the context.
    if (context->scans > 0)
        return Refuse(error, PictureFault::TooManyScans,
                      "JPEG: more than " + std::to_string(context->maxScans) + " scans, past the limit for " +
                          std::to_string(context->width) + " x " + std::to_string(context->height) +
                          " pixels");
    if (!ok) return Refuse(error, PictureFault::Malformed, std::string("JPEG: ") + context->message);
    // JPEG has no transparency, so every pixel is made opaque and MarkAlpha is not needed.
    for (uint32_t& v : picture->argb) v |= 0xFF000000u;
    return std::move(*picture);
}

// ---- BMP ----

std::optional<Picture> DecodeBmp(const uint8_t* data, size_t size, bool packed, const PictureLimits& limits,
                                 PictureError* error) {
    auto malformed = [&](const char* why) {
        return Refuse(error, PictureFault::Malformed, std::string("BMP: ") + why);
    };
    // A BMP file has a 14-byte header that gives the pixel offset at byte 10. A packed DIB starts
    // at the info header, and its pixels follow the masks or palette, so bitsAt is worked out
    // further down.
    size_t headerAt = 0;
    size_t bitsAt = 0;
    if (!packed) {
        if (size < 14 || data[0] != 'B' || data[1] != 'M') return malformed("no BMP signature");
        headerAt = 14;
        bitsAt = Le32(data + 10);
    }
    // The smallest header has 12 bytes, and this much is needed before its size field can be
    // believed. headerAt is at most size here, so the subtraction cannot wrap.
    if (size - headerAt < 12) return malformed("truncated header");
    const uint8_t* h = data + headerAt;
    uint32_t hsize = Le32(h);
    // 64 bits wide, so that negating the most negative 32-bit height below does not overflow.
    int64_t width, height;
    uint32_t bpp, compression = 0, colorsUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t paletteAt, entryBytes;
    if (hsize == 12) {  // the old core header
        width = Le16(h + 4);
        height = int16_t(Le16(h + 6));
        bpp = Le16(h + 10);
        entryBytes = 3;
    } else if (hsize >= 40 && hsize <= 256 && size - headerAt >= hsize) {
        width = int32_t(Le32(h + 4));
        height = int32_t(Le32(h + 8));
        if (Le16(h + 12) != 1) return malformed("more than one plane");
        bpp = Le16(h + 14);
        compression = Le32(h + 16);
        colorsUsed = Le32(h + 32);
        entryBytes = 4;
        // Longer headers carry the colour masks inside, from offset 40, and from 56 bytes on an
        // alpha mask at 52.
        if (hsize >= 52) {
            for (int i = 0; i < 3; ++i) masks[i] = Le32(h + 40 + 4 * i);
            if (hsize >= 56) masks[3] = Le32(h + 52);
        }
    } else {
        return malformed("unknown header");
    }
    paletteAt = headerAt + hsize;
    // With the 40-byte header the three masks stand behind it, so whatever comes next starts 12
    // bytes later.
    if (compression == BI_BITFIELDS && hsize == 40) {
        if (size - paletteAt < 12) return malformed("truncated bit fields");
        for (int i = 0; i < 3; ++i) masks[i] = Le32(data + paletteAt + 4 * i);
        paletteAt += 12;
    }
    // A negative height marks rows stored from the top down; the usual order is bottom row first.
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (!SizeAllowed(width, height, limits, "BMP", error)) return std::nullopt;
    if (compression != BI_RGB && compression != BI_BITFIELDS) return malformed("unsupported compression");
    if (compression == BI_BITFIELDS && bpp != 16 && bpp != 32) return malformed("bit fields at that depth");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return malformed("unsupported depth");
    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        // Zero means a full palette for the depth, so 4 bits a pixel gives 16 entries.
        size_t count = colorsUsed ? colorsUsed : (size_t(1) << bpp);
        if (count > 256) return malformed("palette past 256 colours");
        // Dividing the bytes left by the entry size avoids a product that a bad count could make
        // too large.
        if (paletteAt > size || (size - paletteAt) / entryBytes < count)
            return malformed("truncated palette");
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = data + paletteAt + i * entryBytes;
            // Entries are stored as blue, green, red. The fourth byte of the longer form is not
            // read, so palette colours are always opaque.
            palette.push_back(0xFF000000u | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0]);
        }
        if (packed) bitsAt = paletteAt + count * entryBytes;
    } else if (packed) {
        bitsAt = paletteAt;
    }
    // Without bit fields the layout is fixed: 5 bits a channel at 16 bpp and 8 at 32 bpp. Masks
    // read from a longer header are replaced, and at 32 bpp the fourth byte is not taken as alpha.
    if (compression == BI_RGB) {
        if (bpp == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else if (bpp == 32) {
            masks[0] = 0xFF0000;
            masks[1] = 0xFF00;
            masks[2] = 0xFF;
            masks[3] = 0;
        }
    }
    // Rows are padded to a multiple of 4 bytes. Five pixels at 24 bpp take 15 bytes, and (120 +
    // 31) / 32 * 4 gives 16.
    size_t stride = ((size_t(width) * bpp + 31) / 32) * 4;
    // Every row, the last one included, must be present with its padding. The stride is at least
    // 4, as the width is already known to be positive, so the division is defined.
    if (bitsAt > size || (size - bitsAt) / stride < size_t(height)) return malformed("truncated pixels");
    // Bit-field channels scale to 8 bits by their own width.
    auto channel = [](uint32_t v, uint32_t mask) -> uint32_t {
        if (!mask) return 0;
        // Moves the channel down to bit 0 and scales it with rounding. In the 5-bit mask 0x7C00,
        // 31 becomes 255 and 16 becomes (16 * 255 + 15) / 31 = 132. The product is taken in 64
        // bits because a mask may be wider than 8 bits.
        int shift = __builtin_ctz(mask);
        uint32_t bits = mask >> shift;
        uint32_t c = (v & mask) >> shift;
        return bits == 0xFF ? c : uint32_t((uint64_t(c) * 255 + bits / 2) / bits);
    };
    Picture p;
    p.width = int(width);
    p.height = int(height);
    p.argb.resize(size_t(width) * height);
    for (int64_t y = 0; y < height; ++y) {
        // The output is always top row first, so for a bottom-up picture of 3 rows, output row 0
        // comes from stored row 2.
        const uint8_t* row = data + bitsAt + stride * size_t(topDown ? y : height - 1 - y);
        uint32_t* out = p.argb.data() + size_t(y) * width;
        for (int64_t x = 0; x < width; ++x) {
            uint32_t v;
            if (bpp <= 8) {
                size_t bit = size_t(x) * bpp;
                // The leftmost pixel sits in the highest bits of a byte. At 4 bpp pixel 3 starts
                // at bit 12, so it is the low half of byte 1: the shift is 8 - 4 - 4 = 0.
                uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // A palette may be shorter than the depth allows; an index past its end gives
                // opaque black.
                v = index < palette.size() ? palette[index] : 0xFF000000u;
            } else if (bpp == 24) {
                const uint8_t* q = row + x * 3;
                v = 0xFF000000u | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
            } else {
                uint32_t raw = bpp == 16 ? Le16(row + x * 2) : Le32(row + x * 4);
                uint32_t a = masks[3] ? channel(raw, masks[3]) : 0xFF;
                v = (a << 24) | (channel(raw, masks[0]) << 16) | (channel(raw, masks[1]) << 8) |
                    channel(raw, masks[2]);
            }
            out[x] = v;
        }
    }
    MarkAlpha(p);
    return p;
}

std::optional<Picture> DecodePicture(const uint8_t* data, size_t size, const PictureLimits& limits,
                                     PictureError* error) {
    // Four bytes are enough for every test of the first two bytes below; each decoder then checks
    // the length its own format needs.
    if (!data || size < 4) return Refuse(error, PictureFault::Malformed, "too short for a picture");
    if (size > kMaxPictureFileBytes)
        return Refuse(
            error, PictureFault::FileTooLarge,
            std::to_string(size) + " bytes is past the limit of " + std::to_string(kMaxPictureFileBytes));
    // Only the content decides the format, not a file name or resource type. Once a decoder is
    // chosen its answer is final, and no other one is tried.
    if (data[0] == 0x89 && data[1] == 'P') return DecodePng(data, size, limits, error);
    if (data[0] == 'G' && data[1] == 'I') return DecodeGif(data, size, limits, error);
    if (data[0] == 0xFF && data[1] == 0xD8) return DecodeJpeg(data, size, limits, error);
    if (data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, false, limits, error);
    return Refuse(error, PictureFault::Malformed, "not a PNG, GIF, JPEG or BMP picture");
}

HBITMAP CreateBitmapFromPackedDib(const uint8_t* data, size_t size) {
    // Uses the default limits and asks for no reason, so a failure shows only as a null handle and
    // LastPictureError stays as it was.
    auto p = DecodeBmp(data, size, true);
    if (!p) return nullptr;
    return CreateBitmapFromArgb(p->width, p->height, p->argb.data(), p->alpha);
}

namespace {
DWORD LastErrorFor(PictureFault fault) {
    switch (fault) {
        case PictureFault::None:
            return ERROR_SUCCESS;
        case PictureFault::FileTooLarge:
        // Both kinds of too-large picture are reported to the program as a lack of memory; the
        // precise reason stays available through LastPictureError.
        case PictureFault::TooManyPixels:
            return ERROR_NOT_ENOUGH_MEMORY;
        case PictureFault::TooManyScans:
            return ERROR_NOT_SUPPORTED;
        case PictureFault::Malformed:
            break;
    }
    return ERROR_BAD_FORMAT;
}

// The code is taken from the error before the error is moved into the thread's variable.
HBITMAP Refused(PictureError error) {
    DWORD code = LastErrorFor(error.fault);
    lastPictureError = std::move(error);
    return Fail<HBITMAP>(nullptr, code);
}

HBITMAP BitmapFromBytes(const uint8_t* data, size_t size) {
    PictureError error;
    // The limits are worked out on each call, so they follow the device of the calling thread.
    auto p = DecodePicture(data, size, CallerPictureLimits(), &error);
    if (!p) return Refused(std::move(error));
    lastPictureError = PictureError{};
    return CreateBitmapFromArgb(p->width, p->height, p->argb.data(), p->alpha);
}
}  // namespace

}  // namespace lx::gdi

using namespace lx::gdi;

LX_API HBITMAP SHLoadImageFile(LPCWSTR pszFileName) {
    return Guarded<HBITMAP>(nullptr, [&]() -> HBITMAP {
        if (!pszFileName || !*pszFileName) return Fail<HBITMAP>(nullptr, ERROR_INVALID_PARAMETER);
        auto resolved = lx::Dev().Files().Resolve(pszFileName);
        if (!resolved) return Fail<HBITMAP>(nullptr, resolved.Error());
        if (resolved->isDirectory) return Fail<HBITMAP>(nullptr, ERROR_FILE_NOT_FOUND);
        std::ifstream in(resolved->hostPath, std::ios::binary);
        if (!in) return Fail<HBITMAP>(nullptr, ERROR_FILE_NOT_FOUND);
        in.seekg(0, std::ios::end);
        std::streamoff length = in.tellg();
        // tellg gives -1 when the position cannot be found. This must be ruled out before the cast
        // to size_t below, where it would become a huge number.
        if (length < 0) return Fail<HBITMAP>(nullptr, ERROR_READ_FAULT);
        // Checked before the buffer is allocated, so an oversized file costs no memory. An empty
        // file passes here and is refused by DecodePicture as too short.
        if (size_t(length) > kMaxPictureFileBytes)
            return Refused(PictureError{PictureFault::FileTooLarge,
                                        std::to_string(length) + " bytes is past the limit of " +
                                            std::to_string(kMaxPictureFileBytes)});
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), length))
            return Fail<HBITMAP>(nullptr, ERROR_READ_FAULT);
        return BitmapFromBytes(bytes.data(), bytes.size());
    });
}

LX_API HBITMAP SHLoadImageResource(HINSTANCE hinst, UINT uIdGif) {
    return Guarded<HBITMAP>(nullptr, [&]() -> HBITMAP {
        // windres carries pictures as custom resource types named by their format.
        HRSRC res = FindResourceW(hinst, MAKEINTRESOURCE(uIdGif), u"GIF");
        // GIF is tried first, then PNG under the same id. The type name only helps to find the
        // resource, as DecodePicture goes by the bytes.
        if (!res) res = FindResourceW(hinst, MAKEINTRESOURCE(uIdGif), u"PNG");
        if (!res) return nullptr;  // FindResource set the error
        HGLOBAL data = LoadResource(hinst, res);
        DWORD size = SizeofResource(hinst, res);
        // The bytes are decoded straight from the locked resource without a copy, and the bitmap
        // is made from the decoded pixels.
        const void* bytes = data ? LockResource(data) : nullptr;
        if (!bytes) return Fail<HBITMAP>(nullptr, ERROR_RESOURCE_DATA_NOT_FOUND);
        return BitmapFromBytes(static_cast<const uint8_t*>(bytes), size);
    });
}

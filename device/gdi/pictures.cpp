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

#include "gdi/api_util.h"
#include "gdi/objects.h"
#include "kernel/device.h"
#include "kernel/files.h"
#include "lx/imaging.h"
#include "lx/resources.h"

namespace lx::gdi {

namespace {

bool SizeAllowed(int64_t w, int64_t h) {
    return w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide && w * h <= kMaxPicturePixels;
}

uint32_t Le16(const uint8_t* p) {
    return p[0] | (uint32_t(p[1]) << 8);
}
uint32_t Le32(const uint8_t* p) {
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void MarkAlpha(Picture& p) {
    p.alpha = std::any_of(p.argb.begin(), p.argb.end(), [](uint32_t v) { return (v >> 24) != 0xFF; });
}

// ---- PNG ----

struct PngReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (n > r->size - r->pos) png_error(png, "truncated");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

}  // namespace

std::optional<Picture> DecodePng(const uint8_t* data, size_t size) {
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    PngReader reader{data, size, 0};
    // Declared before setjmp and only touched through pointers afterwards, so a longjmp leaves them valid.
    auto picture = std::make_unique<Picture>();
    std::vector<png_bytep> rows;
    volatile bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &reader, PngRead);
        png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
        png_set_chunk_malloc_max(png, 8u << 20);
        png_read_info(png, info);
        png_uint_32 w = 0, h = 0;
        int depth = 0, color = 0, interlace = 0;
        png_get_IHDR(png, info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
        if (SizeAllowed(w, h)) {
            png_set_expand(png);
            png_set_strip_16(png);
            png_set_gray_to_rgb(png);
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
            png_set_bgr(png);  // B, G, R, A in memory is 0xAARRGGBB on this little-endian host
            png_set_interlace_handling(png);
            png_read_update_info(png, info);
            if (png_get_rowbytes(png, info) == size_t(w) * 4) {
                picture->width = int(w);
                picture->height = int(h);
                picture->argb.assign(size_t(w) * h, 0);
                rows.resize(h);
                for (png_uint_32 y = 0; y < h; ++y)
                    rows[y] = reinterpret_cast<png_bytep>(picture->argb.data() + size_t(y) * w);
                png_read_image(png, rows.data());
                png_read_end(png, nullptr);
                ok = true;
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return std::nullopt;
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
int GifRead(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<GifReader*>(gif->UserData);
    size_t k = std::min(size_t(n < 0 ? 0 : n), r->size - r->pos);
    std::memcpy(out, r->data + r->pos, k);
    r->pos += k;
    return int(k);
}
}  // namespace

std::optional<Picture> DecodeGif(const uint8_t* data, size_t size) {
    if (size < 6 || std::memcmp(data, "GIF8", 4) != 0) return std::nullopt;
    GifReader reader{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, GifRead, &error);
    if (!gif) return std::nullopt;
    std::optional<Picture> result;
    // The screen size bounds what DGifSlurp allocates per frame; check it before decoding anything.
    if (SizeAllowed(gif->SWidth, gif->SHeight) && DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& frame = gif->SavedImages[0];
        const GifImageDesc& d = frame.ImageDesc;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        int transparent = -1;
        GraphicsControlBlock gcb;
        if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
        int64_t right = int64_t(d.Left) + d.Width, bottom = int64_t(d.Top) + d.Height;
        if (map && frame.RasterBits && d.Width > 0 && d.Height > 0 && right <= gif->SWidth &&
            bottom <= gif->SHeight) {
            Picture p;
            p.width = gif->SWidth;
            p.height = gif->SHeight;
            // Outside the first frame the picture is transparent, as the frame's background shows through.
            p.argb.assign(size_t(p.width) * p.height, 0);
            for (int y = 0; y < d.Height; ++y)
                for (int x = 0; x < d.Width; ++x) {
                    int index = frame.RasterBits[size_t(y) * d.Width + x];
                    if (index == transparent || index >= map->ColorCount) continue;
                    const GifColorType& c = map->Colors[index];
                    p.argb[size_t(d.Top + y) * p.width + d.Left + x] =
                        0xFF000000u | (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue;
                }
            MarkAlpha(p);
            result = std::move(p);
        }
    }
    DGifCloseFile(gif, &error);
    return result;
}

// ---- JPEG ----

namespace {
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
void JpegExit(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
void JpegMessage(j_common_ptr) {}
}  // namespace

std::optional<Picture> DecodeJpeg(const uint8_t* data, size_t size) {
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegExit;
    err.mgr.output_message = JpegMessage;
    auto picture = std::make_unique<Picture>();
    auto row = std::make_unique<std::vector<uint8_t>>();
    volatile bool created = false;
    volatile bool ok = false;
    if (setjmp(err.jump) == 0) {
        jpeg_create_decompress(&info);
        created = true;
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        jpeg_read_header(&info, TRUE);
        if (SizeAllowed(info.image_width, info.image_height)) {
            info.out_color_space = JCS_EXT_BGRA;
            // Progressive pictures buffer every coefficient; bound that memory too.
            info.mem->max_memory_to_use = 256L << 20;
            jpeg_start_decompress(&info);
            if (info.output_components == 4) {
                picture->width = int(info.output_width);
                picture->height = int(info.output_height);
                picture->argb.assign(size_t(picture->width) * picture->height, 0);
                while (info.output_scanline < info.output_height) {
                    JSAMPROW out =
                        reinterpret_cast<JSAMPROW>(picture->argb.data() + size_t(info.output_scanline) * picture->width);
                    jpeg_read_scanlines(&info, &out, 1);
                }
                jpeg_finish_decompress(&info);
                ok = true;
            }
        }
    }
    if (created) jpeg_destroy_decompress(&info);
    if (!ok) return std::nullopt;
    for (uint32_t& v : picture->argb) v |= 0xFF000000u;
    return std::move(*picture);
}

// ---- BMP ----

std::optional<Picture> DecodeBmp(const uint8_t* data, size_t size, bool packed) {
    size_t headerAt = 0;
    size_t bitsAt = 0;
    if (!packed) {
        if (size < 14 || data[0] != 'B' || data[1] != 'M') return std::nullopt;
        headerAt = 14;
        bitsAt = Le32(data + 10);
    }
    if (size - headerAt < 12) return std::nullopt;
    const uint8_t* h = data + headerAt;
    uint32_t hsize = Le32(h);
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
        if (Le16(h + 12) != 1) return std::nullopt;
        bpp = Le16(h + 14);
        compression = Le32(h + 16);
        colorsUsed = Le32(h + 32);
        entryBytes = 4;
        if (hsize >= 52) {
            for (int i = 0; i < 3; ++i) masks[i] = Le32(h + 40 + 4 * i);
            if (hsize >= 56) masks[3] = Le32(h + 52);
        }
    } else {
        return std::nullopt;
    }
    paletteAt = headerAt + hsize;
    if (compression == BI_BITFIELDS && hsize == 40) {
        if (size - paletteAt < 12) return std::nullopt;
        for (int i = 0; i < 3; ++i) masks[i] = Le32(data + paletteAt + 4 * i);
        paletteAt += 12;
    }
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (!SizeAllowed(width, height)) return std::nullopt;
    if (compression != BI_RGB && compression != BI_BITFIELDS) return std::nullopt;
    if (compression == BI_BITFIELDS && bpp != 16 && bpp != 32) return std::nullopt;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        size_t count = colorsUsed ? colorsUsed : (size_t(1) << bpp);
        if (count > 256) return std::nullopt;
        if (paletteAt > size || (size - paletteAt) / entryBytes < count) return std::nullopt;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = data + paletteAt + i * entryBytes;
            palette.push_back(0xFF000000u | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0]);
        }
        if (packed) bitsAt = paletteAt + count * entryBytes;
    } else if (packed) {
        bitsAt = paletteAt;
    }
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
    size_t stride = ((size_t(width) * bpp + 31) / 32) * 4;
    if (bitsAt > size || (size - bitsAt) / stride < size_t(height)) return std::nullopt;
    // Bit-field channels scale to 8 bits by their own width.
    auto channel = [](uint32_t v, uint32_t mask) -> uint32_t {
        if (!mask) return 0;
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
        const uint8_t* row = data + bitsAt + stride * size_t(topDown ? y : height - 1 - y);
        uint32_t* out = p.argb.data() + size_t(y) * width;
        for (int64_t x = 0; x < width; ++x) {
            uint32_t v;
            if (bpp <= 8) {
                size_t bit = size_t(x) * bpp;
                uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                v = index < palette.size() ? palette[index] : 0xFF000000u;
            } else if (bpp == 24) {
                const uint8_t* q = row + x * 3;
                v = 0xFF000000u | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
            } else {
                uint32_t raw = bpp == 16 ? Le16(row + x * 2) : Le32(row + x * 4);
                uint32_t a = masks[3] ? channel(raw, masks[3]) : 0xFF;
                v = (a << 24) | (channel(raw, masks[0]) << 16) | (channel(raw, masks[1]) << 8) | channel(raw, masks[2]);
            }
            out[x] = v;
        }
    }
    MarkAlpha(p);
    return p;
}

std::optional<Picture> DecodePicture(const uint8_t* data, size_t size) {
    if (!data || size < 4 || size > kMaxPictureFileBytes) return std::nullopt;
    if (data[0] == 0x89 && data[1] == 'P') return DecodePng(data, size);
    if (data[0] == 'G' && data[1] == 'I') return DecodeGif(data, size);
    if (data[0] == 0xFF && data[1] == 0xD8) return DecodeJpeg(data, size);
    if (data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size);
    return std::nullopt;
}

HBITMAP CreateBitmapFromPackedDib(const uint8_t* data, size_t size) {
    auto p = DecodeBmp(data, size, true);
    if (!p) return nullptr;
    return CreateBitmapFromArgb(p->width, p->height, p->argb.data(), p->alpha);
}

namespace {
HBITMAP BitmapFromBytes(const uint8_t* data, size_t size) {
    auto p = DecodePicture(data, size);
    if (!p) return Fail<HBITMAP>(nullptr, ERROR_BAD_FORMAT);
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
        if (length < 0) return Fail<HBITMAP>(nullptr, ERROR_READ_FAULT);
        if (size_t(length) > kMaxPictureFileBytes) return Fail<HBITMAP>(nullptr, ERROR_BAD_FORMAT);
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) return Fail<HBITMAP>(nullptr, ERROR_READ_FAULT);
        return BitmapFromBytes(bytes.data(), bytes.size());
    });
}

LX_API HBITMAP SHLoadImageResource(HINSTANCE hinst, UINT uIdGif) {
    return Guarded<HBITMAP>(nullptr, [&]() -> HBITMAP {
        HRSRC res = FindResourceW(hinst, MAKEINTRESOURCE(uIdGif), u"GIF");
        if (!res) return nullptr;  // FindResource set the error
        HGLOBAL data = LoadResource(hinst, res);
        DWORD size = SizeofResource(hinst, res);
        const void* bytes = data ? LockResource(data) : nullptr;
        if (!bytes) return Fail<HBITMAP>(nullptr, ERROR_RESOURCE_DATA_NOT_FOUND);
        return BitmapFromBytes(static_cast<const uint8_t*>(bytes), size);
    });
}

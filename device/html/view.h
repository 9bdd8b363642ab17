// The HTML view's insides: one View per window, holding the page's source, the laid-out document and the
// document container through which the layout engine measures and draws with the device's GDI.
#pragma once

#include <litehtml/litehtml.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "html/source_text.h"
#include "lx/gdi.h"
#include "lx/htmlview.h"

namespace lx::html {

extern const char kMasterCss[];

// A font the engine asked for, with the widths of the words measured in it.
struct Font {
    HFONT handle = nullptr;
    int ascent = 0, descent = 0, height = 0;
    bool underline = false, strikeOut = false;
    std::unordered_map<std::string, int> widths;
};

// A picture a page shows, loaded once per view by its device path.
struct Picture {
    HBITMAP bitmap = nullptr;
    int width = 0, height = 0;  // as drawn: the picture's pixels times the screen's scale
};

class View;

class Container final : public litehtml::document_container {
  public:
    explicit Container(View& view) : view_(view) {}
    ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // Where the next drawing goes: the back buffer's DC, its pixels and the document's offset in it.
    void BeginDraw(HDC dc, uint32_t* pixels, int width, int height);
    void EndDraw();
    void FreePictures();

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                    bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                        litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                      const litehtml::position& draw_pos, bool root) override;
    void set_caption(const litehtml::tchar_t* caption) override;
    void set_base_url(const litehtml::tchar_t* base_url) override;
    void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override;
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
    void set_cursor(const litehtml::tchar_t* cursor) override;
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url,
                    litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                  bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(
        const litehtml::tchar_t* tag_name, const litehtml::string_map& attributes,
        const std::shared_ptr<litehtml::document>& doc) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

    const std::optional<std::string>& Caption() const { return caption_; }
    void ResetPage() {
        caption_.reset();
        baseFolder_.clear();
    }

  private:
    const Picture* PictureFor(const std::string& src, const std::string& baseurl);
    std::u16string ResolvePath(const std::string& src, const std::string& baseurl) const;
    void Fill(const RECT& rc, litehtml::web_color color);
    void DrawPicture(const Picture& pic, int x, int y, int w, int h);
    RECT ClipRect() const;

    View& view_;
    HDC dc_ = nullptr;
    uint32_t* pixels_ = nullptr;
    int bufWidth_ = 0, bufHeight_ = 0;
    std::vector<RECT> clips_;
    std::optional<std::string> caption_;
    std::string baseFolder_;  // from <base href>, else the view's folder
    std::map<std::u16string, Picture> pictures_;
};

class View {
  public:
    explicit View(HWND hwnd);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    LRESULT Message(UINT msg, WPARAM wp, LPARAM lp);

    HWND Hwnd() const { return hwnd_; }
    HDC MeasureDC() const { return measure_; }
    int Dpi() const { return dpi_; }
    int Scale() const { return dpi_ >= 144 ? dpi_ / 96 : 1; }
    int ClientWidth() const;
    int ClientHeight() const;
    const SourceCodec& Codec() const { return codec_; }

  private:
    void AddSource(std::string bytes, bool utf8);
    void Clear();
    // Parses and lays out the page when its source or the view's width changed since the last time.
    void EnsureLayout();
    void Paint();
    void ScrollTo(int y);
    void UpdateScrollBar();
    bool ScrollToAnchor(const std::string& nameUtf8);
    litehtml::element::ptr LinkAt(int x, int y);
    LRESULT Notify(UINT code, const std::string& target);
    void Tap(int x, int y);

    HWND hwnd_;
    HDC measure_ = nullptr;
    int dpi_ = 96;
    std::string source_;  // as the caller gave it (8-bit), or UTF-8 for UTF-16 source
    bool sourceIsUtf8_ = false;
    bool plainText_ = false;
    bool ended_ = false;
    bool dirty_ = true;
    SourceCodec codec_;
    litehtml::context context_;
    Container container_;
    litehtml::document::ptr doc_;
    int layoutWidth_ = -1;
    int docHeight_ = 0;
    int scrollY_ = 0;
    // The pen: where it went down, the scroll position then, and whether it has moved enough to scroll.
    bool penDown_ = false, dragging_ = false;
    POINT penStart_{};
    int scrollAtPen_ = 0;
    // Set by the container when the engine reports a link was followed.
    std::optional<std::string> clicked_;
    friend class Container;
};

}  // namespace lx::html

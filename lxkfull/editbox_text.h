// The edit box's text without its window: the cells with their laid-out rectangles, the line starts, the
// caret and the selection, and the editing rules (typing, line breaks, automatic capitals, deletion, caret
// moves, words) that the window procedure applies.
//
// Break cells (character 0) end every wrapped line, and the layout puts one after every CR LF, so a line
// break is always the three cells CR LF 0; the last cell is always a 0 end cell. A caret standing on the
// 0 cell of a line break means the end of the line before it: text typed there goes in front of the CR.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lx/base.h"

namespace lxkfull {

inline constexpr WCHAR kCharTab = 9;
inline constexpr WCHAR kCharLf = 10;
inline constexpr WCHAR kCharCr = 13;
inline constexpr WCHAR kCharBackspace = 8;

struct Cell {
    WCHAR ch = 0;
    RECT rc{0, 0, 0, 0};  // in the unrotated text plane, before scrolling
};

struct LayoutParams {
    LONG width = 0;  // of the text plane
    LONG leftMargin = 2;
    LONG topMargin = 2;
    LONG lineHeight = 1;
    LONG tabWidth = 57;
    bool multiLine = true;
};

// The advance width of one character in the box's font.
using MeasureFn = std::function<LONG(WCHAR)>;

// Advance widths of one font by character, each measured once on first use: a flat table in pages of 256
// characters, so that a layout looks a width up without a call.
class CharWidths {
  public:
    LONG Get(WCHAR c, const MeasureFn& measure) {
        const int32_t* page = pages_[c >> 8].get();
        if (page && page[c & 0xFF] >= 0) return page[c & 0xFF];
        return Fill(c, measure);
    }
    // For another font: every width is measured again.
    void Reset();

  private:
    LONG Fill(WCHAR c, const MeasureFn& measure);
    std::array<std::unique_ptr<int32_t[]>, 256> pages_;
};

class EditText;

// The cells as a sequence of Cell values, rectangles included; each rectangle's line is looked up, so a
// loop over many cells is better served by Char and CellRect with the line at hand.
class CellView {
  public:
    class Iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Cell;
        using difference_type = std::ptrdiff_t;
        using pointer = const Cell*;
        using reference = Cell;
        Iterator(const EditText* text, size_t index) : text_(text), index_(index) {}
        Cell operator*() const;
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }
        bool operator!=(const Iterator& other) const { return index_ != other.index_; }

      private:
        const EditText* text_;
        size_t index_;
    };
    explicit CellView(const EditText* text) : text_(text) {}
    size_t size() const;
    bool empty() const { return size() == 0; }
    Cell operator[](size_t index) const;
    Cell back() const { return (*this)[size() - 1]; }
    Iterator begin() const { return Iterator(text_, 0); }
    Iterator end() const { return Iterator(text_, size()); }

  private:
    const EditText* text_;
};

class EditText {
  public:
    EditText();

    // Replaces the whole text; caret at 0, no selection.
    void SetText(std::u16string_view text);
    // The characters without break and end cells.
    std::u16string Text() const;
    size_t Length() const;

    CellView Cells() const { return CellView(this); }
    int Last() const { return static_cast<int>(cells_.Size()) - 1; }
    WCHAR Char(int index) const { return cells_.At(size_t(index)).ch; }
    // A cell's rectangle as of the last layout; its line given saves the look-up.
    RECT CellRect(int index) const { return CellRect(index, LineOf(index)); }
    RECT CellRect(int index, int line) const;
    bool LayoutNeeded() const { return layoutNeeded_; }
    // The next layout covers the whole text (another font, size or margins).
    void RequestLayout() { layoutNeeded_ = wholeLayout_ = true; }

    // Lays the cells out on a plane of p.width pixels (wrapping at spaces and tabs) and corrects the caret
    // and selection for the break cells that came and went. After edits under the same parameters only
    // the lines from the one before the first edit on are laid out, up to the first line that starts
    // where it started before, past the last edit; what follows keeps its layout.
    void Layout(const LayoutParams& p, CharWidths& widths, const MeasureFn& measure);
    void Layout(const LayoutParams& p, const MeasureFn& measure);

    // Lines as of the last layout.
    int LineCount() const { return static_cast<int>(lineStarts_.size()); }
    int LineStart(int line) const { return lineStarts_[static_cast<size_t>(line)]; }
    int LineOf(int index) const;
    // The line's last cell: its break cell, or the end cell on the last line.
    int LineEnd(int line) const;

    int Caret() const { return caret_; }
    void SetCaret(int index);
    int Anchor() const { return anchor_; }
    int SelectionEnd() const { return selEnd_; }
    // True when the selection holds at least one position of text (the cells of one line break, which are
    // a single position, hold none).
    bool HasSelection() const;
    // The selection as an ordered [start, end) range of cells.
    std::pair<int, int> Selection() const;
    bool Selected(int index) const;
    void Select(int anchor, int end);
    void SelectAll() { Select(0, Last()); }
    void DropSelection() { anchor_ = selEnd_ = caret_; }
    std::u16string SelectedText() const;

    // WM_CHAR: a selection goes first; then Backspace, Enter (CR LF 0) or the character itself.
    void Type(WCHAR c, bool capitalize);
    // The Delete key: the selection, else the character at the caret (a line break as one).
    void DeleteForward();
    // Deletes the selection; false when there was none.
    bool DeleteSelection();
    // Inserts text at the caret as it comes (paste).
    void Insert(std::u16string_view text);

    // Caret moves of the arrow keys; they leave the selection alone.
    void MoveLeft();
    void MoveRight();
    void MoveUp();
    void MoveDown();

    // The caret index for a point of the laid-out text (scrolling already added to y).
    int HitTest(POINT point, const LayoutParams& p) const;
    // The word around a cell, ending with one trailing space, tab, '.', '!' or '?' when present.
    std::pair<int, int> WordAt(int index) const;

  private:
    // A cell as kept: its character and horizontal extent; its line gives the vertical one.
    struct Slot {
        WCHAR ch = 0;
        LONG left = 0;
        LONG right = 0;
    };
    // The cells in a gap buffer: edits near the last one move only the cells between them.
    class Store {
      public:
        size_t Size() const { return data_.size() - gap_; }
        const Slot& At(size_t i) const { return data_[i < gapStart_ ? i : i + gap_]; }
        Slot& At(size_t i) { return data_[i < gapStart_ ? i : i + gap_]; }
        // Replaces count cells at index with n new ones.
        void Replace(size_t index, size_t count, const Slot* slots, size_t n);
        void Clear() { data_.clear(), gapStart_ = gap_ = 0; }

      private:
        void MoveGap(size_t index);
        std::vector<Slot> data_;
        size_t gapStart_ = 0;
        size_t gap_ = 0;
    };

    bool IsHardBreak(int index) const;
    // The position where text goes for a caret or selection bound: a line break's cells count as the
    // place in front of its CR.
    int Logical(int index) const;
    int Clamp(int index) const;
    void Normalise(int& index) const;
    // Every change of the cells goes through here, which keeps the line starts on their cells and
    // widens the range the next layout has to cover.
    void ReplaceCells(int index, int count, std::u16string_view chars);
    void Touched(int start, int end);
    void Erase(int start, int end);
    void InsertAt(int index, std::u16string_view chars);
    void Capitalize(WCHAR c, int at);
    int Column(int index, int line) const;
    int RealLength(int line) const;
    int AtColumn(int line, int column) const;

    Store cells_;
    std::vector<int> lineStarts_{0};
    // Per line: it starts as a line laid out from its first cell would, so a layout may stop there.
    std::vector<uint8_t> lineFresh_{1};
    int caret_ = 0;
    int anchor_ = 0;
    int selEnd_ = 0;
    bool layoutNeeded_ = true;
    bool wholeLayout_ = true;
    // The cells edited since the last layout, [dirtyStart_, dirtyEnd_).
    int dirtyStart_ = INT_MAX;
    int dirtyEnd_ = 0;
    LayoutParams laidOut_;
    LONG top_ = 2;
    LONG lineHeight_ = 1;
};

inline Cell CellView::Iterator::operator*() const {
    return CellView(text_)[index_];
}

inline size_t CellView::size() const {
    return size_t(text_->Last() + 1);
}

inline Cell CellView::operator[](size_t index) const {
    return Cell{text_->Char(int(index)), text_->CellRect(int(index))};
}

}  // namespace lxkfull

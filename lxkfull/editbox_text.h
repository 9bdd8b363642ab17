// The edit box's text without its window: the cells with their laid-out rectangles, the line starts, the
// caret and the selection, and the editing rules (typing, line breaks, automatic capitals, deletion, caret
// moves, words) that the window procedure applies.
//
// Break cells (character 0) end every wrapped line, and the layout puts one after every CR LF, so a line
// break is always the three cells CR LF 0; the last cell is always a 0 end cell. A caret standing on the
// 0 cell of a line break means the end of the line before it: text typed there goes in front of the CR.
#pragma once

#include <functional>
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

class EditText {
  public:
    EditText();

    // Replaces the whole text; caret at 0, no selection.
    void SetText(std::u16string_view text);
    // The characters without break and end cells.
    std::u16string Text() const;
    size_t Length() const;

    const std::vector<Cell>& Cells() const { return cells_; }
    int Last() const { return static_cast<int>(cells_.size()) - 1; }
    bool LayoutNeeded() const { return layoutNeeded_; }
    void RequestLayout() { layoutNeeded_ = true; }

    // Lays the cells out on a plane of p.width pixels (wrapping at spaces and tabs) and corrects the caret
    // and selection for the break cells that came and went.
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
    bool HasSelection() const { return anchor_ != selEnd_; }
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
    bool IsHardBreak(int index) const;
    // The position where text goes for a caret or selection bound: a line break's cells count as the
    // place in front of its CR.
    int Logical(int index) const;
    int Clamp(int index) const;
    void Normalise(int& index) const;
    void Erase(int start, int end);
    void InsertAt(int index, std::u16string_view chars);
    void Capitalize(WCHAR c, int at);
    int Column(int index, int line) const;
    int RealLength(int line) const;
    int AtColumn(int line, int column) const;

    std::vector<Cell> cells_;
    std::vector<int> lineStarts_{0};
    int caret_ = 0;
    int anchor_ = 0;
    int selEnd_ = 0;
    bool layoutNeeded_ = true;
};

}  // namespace lxkfull

#pragma once

#include <QRect>
#include <QSize>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/command_button.h"

class QAbstractItemView;
class QLabel;
class QModelIndex;
class QWidget;

namespace noctaris::ui {

// Places a control by name, with its left, top, width and height in twips.
void place(QWidget* control, const char* name, QRect twips);

// A caption label in "ＭＳ Ｐゴシック" 11.25 pt, or smaller where the caption would not fit.
QLabel* newLabel(QWidget* parent, const char* name, std::string_view caption, QRect twips,
                 Qt::Alignment alignment = Qt::AlignLeft);

// A command button; a size of 0 points keeps the window's font. Its name for screen readers is
// its caption without the blanks that space it out ("Ｏ Ｋ" reads "ＯＫ").
CommandButton* newButton(QWidget* parent, const char* name, std::string_view caption, QRect twips,
                         double points = 0, bool bold = false);

// Moves a window to `place`, or as near to it as keeps the window whole on the screen there (the
// screen of its far corner, else the primary one); a window larger than the screen keeps its top
// left corner on it.
void moveOnScreen(QWidget* window, QPoint place);

// Gives each control the caption of its label as its name for screen readers, and makes the label
// its buddy.
void labelBuddies(std::initializer_list<std::pair<QLabel*, QWidget*>> captions);

// Keeps controls where they stand relative to the window's edges once the window is larger than
// designed: each control is pinned to the left or the right edge and to the top or the bottom, or
// stretches between both edges of a pair. At its designed size or smaller, every control stands
// where it was placed.
class EdgeLayout {
 public:
  enum Pin { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

  // The window's client area as designed, in twips.
  EdgeLayout(int widthTwips, int heightTwips);
  // Takes the control's current geometry as its designed one.
  void add(QWidget* control, int pins);
  // Changes a control's designed geometry (a label grown for its text).
  void redesign(QWidget* control, QRect designed);
  QRect designed(const QWidget* control) const;
  // Places every control for a window of this size.
  void apply(QSize size) const;

 private:
  struct Entry {
    QWidget* control;
    QRect designed;
    int pins;
  };
  QSize designedSize_;
  std::vector<Entry> entries_;
};

// Frames the current row of the list, two pixels wide in the row's text colour, while the list has
// the focus: the keyboard's place is clear on white and on blue rows alike.
void frameCurrentRow(QAbstractItemView* view);

// Return and Enter on a list run `activate` with the list's current cell, as a double click on it
// does.
void activateByKeyboard(QAbstractItemView* view, std::function<void(const QModelIndex&)> activate);

}  // namespace noctaris::ui

#pragma once

#include <QRect>
#include <string_view>

#include "ui/command_button.h"

class QLabel;
class QWidget;

namespace noctaris::ui {

// Places a control by name, with its left, top, width and height in twips.
void place(QWidget* control, const char* name, QRect twips);

// A caption label in "ＭＳ Ｐゴシック" 11.25 pt.
QLabel* newLabel(QWidget* parent, const char* name, std::string_view caption, QRect twips,
                 Qt::Alignment alignment = Qt::AlignLeft);

// A command button; a size of 0 points keeps the window's font.
CommandButton* newButton(QWidget* parent, const char* name, std::string_view caption, QRect twips,
                         double points = 0, bool bold = false);

}  // namespace noctaris::ui

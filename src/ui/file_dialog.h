#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace noctaris::ui {

// The save dialog of the address export: the chosen file name, or an empty one when the user
// cancelled. Tests put a chooser of their own in its place.
using SaveFileChooser = std::function<QString(QWidget* parent)>;
// The open dialog for the import, alike.
using OpenFileChooser = std::function<QString(QWidget* parent)>;

// Qt's save dialog with the filter "ＣＳＶファイル(*.csv)", an empty file name, and a question
// before an existing file is replaced.
QString chooseCsvFile(QWidget* parent);
// Qt's open dialog with the same filter: an existing file.
QString chooseCsvFileToOpen(QWidget* parent);

}  // namespace noctaris::ui

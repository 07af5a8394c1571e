#pragma once

#include <QWidget>
#include <string_view>

namespace noctaris::ui {

// A window that the main window opens: shown without blocking, loaded anew at every opening
// (closing deletes it), with a client area of a given size in twips and controls that stay where
// they are when it is resized. Its unload, however it is closed, is announced so that the main
// window takes input again. Escape closes it as its close box does.
class SecondaryWindow : public QWidget {
  Q_OBJECT

 public:
  SecondaryWindow(const char* name, std::string_view title, int clientWidth, int clientHeight);

  // Puts the window's outer edges at the main window's outer edges moved by the given twips, or
  // as near to there as keeps the window on the screen.
  void placeFrom(const QWidget& mainWindow, int rightTwips, int downTwips);

 signals:
  void unloaded();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace noctaris::ui

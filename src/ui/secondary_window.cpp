#include "ui/secondary_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "ui/application.h"
#include "ui/controls.h"
#include "ui/twips.h"

namespace noctaris::ui {

SecondaryWindow::SecondaryWindow(const char* name, std::string_view title, int clientWidth,
                                 int clientHeight) {
  setObjectName(QString::fromUtf8(name));
  // A dialog in the window system's eyes: only then does it honour the transient parent that
  // keeps it above the main window. The frame keeps its minimize and maximize buttons.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(qText(title));
  setFont(pGothic(9));
  // No larger than the screen (a high scale on a small one): the window's lists grow with it, and
  // shrink with it too.
  QSize size(toPixels(clientWidth), toPixels(clientHeight));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    constexpr int kFrame = 40;  // room for the window manager's title bar and borders
    size = size.boundedTo(screen->availableGeometry().size() - QSize(kFrame / 4, kFrame));
  }
  resize(size);
}

void SecondaryWindow::placeFrom(const QWidget& mainWindow, int rightTwips, int downTwips) {
  moveOnScreen(this, mainWindow.pos() + QPoint(toPixels(rightTwips), toPixels(downTwips)));
}

void SecondaryWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  emit unloaded();
}

void SecondaryWindow::keyPressEvent(QKeyEvent* event) {
  // Reaches the window only when the control with the focus has no use for the key.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace noctaris::ui

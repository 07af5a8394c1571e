#include "ui/secondary_window.h"

#include <QCloseEvent>

#include "ui/application.h"
#include "ui/twips.h"

namespace noctaris::ui {

SecondaryWindow::SecondaryWindow(const char* name, std::string_view title, int clientWidth,
                                 int clientHeight) {
  setObjectName(QString::fromUtf8(name));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(qText(title));
  setFont(pGothic(9));
  resize(toPixels(clientWidth), toPixels(clientHeight));
}

void SecondaryWindow::placeFrom(const QWidget& form1, int rightTwips, int downTwips) {
  move(form1.pos() + QPoint(toPixels(rightTwips), toPixels(downTwips)));
}

void SecondaryWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  emit unloaded();
}

}  // namespace noctaris::ui

#include "ui/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace noctaris::ui {

namespace {

constexpr double kTwipsPerInch = 1440;

double logicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInch() : 0;
  return dpi > 0 ? dpi : 96;
}

}  // namespace

int toPixels(double twips) {
  return static_cast<int>(std::lround(twips * logicalDpi() / kTwipsPerInch));
}

double toTwips(double pixels) {
  return pixels * kTwipsPerInch / logicalDpi();
}

void place(QWidget* control, const char* name, int left, int top, int width, int height) {
  control->setObjectName(QString::fromUtf8(name));
  control->setGeometry(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}

}  // namespace noctaris::ui

/*
 * Converts twips to pixels and back using the primary screen's logical DPI, which is read afresh
 * on each call.
 */
#include "ui/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace noctaris::ui {

namespace {

constexpr double kTwipsPerInch = 1440;

double logicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInch() : 0;
  // If there is no screen, or it reports a DPI of zero or less, 96 DPI is used.
  return dpi > 0 ? dpi : 96;
}

}  // namespace

int toPixels(double twips) {
  return static_cast<int>(std::lround(twips * logicalDpi() / kTwipsPerInch));
}

double toTwips(double pixels) {
  return pixels * kTwipsPerInch / logicalDpi();
}

}  // namespace noctaris::ui

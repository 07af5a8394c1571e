#include "ui/application.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace noctaris::ui {

namespace {

const QString kFamily = QStringLiteral("ＭＳ Ｐゴシック");

// Every drawn size of the icon, so that each place takes its own rather than a scaled one.
QIcon applicationIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/%1/noctaris.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace

QFont pGothic(double pointSize, bool bold) {
  static const bool substituted = [] {
    QFont::insertSubstitutions(kFamily,
                               {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    return true;
  }();
  (void)substituted;
  QFont font(kFamily);
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

void setUpApplication(QApplication& app) {
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  auto* translator = new QTranslator(&app);
  if (translator->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(translator);
  }
  QApplication::setFont(pGothic(9));
  QApplication::setWindowIcon(applicationIcon());
  // So that a Wayland desktop finds the program's menu entry and icon.
  QGuiApplication::setDesktopFileName(kDesktopEntry);
}

}  // namespace noctaris::ui

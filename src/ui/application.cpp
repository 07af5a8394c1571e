#include "ui/application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace noctaris::ui {

namespace {

const QString kFamily = QStringLiteral("ＭＳ Ｐゴシック");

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
}

}  // namespace noctaris::ui

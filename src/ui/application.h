#pragma once

#include <QFont>
#include <QString>
#include <exception>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/prompter.h"

class QApplication;

namespace noctaris::ui {

// The installed desktop entry's name (without .desktop) and the icon it names in the icon theme.
inline const QString kDesktopEntry = QStringLiteral("io.github.noctaris.Noctaris");
inline const QString kThemeIcon = QStringLiteral("noctaris");

// The font the windows name: "ＭＳ Ｐゴシック", drawn with IPAPGothic (the same metrics) where it
// is missing, then with Noto Sans CJK JP.
QFont pGothic(double pointSize, bool bold = false);

// Qt's own buttons and dialogs in Japanese (Qt's translation of itself), the Japanese locale, the
// windows' default font, and the application's icon (every window's, and the tray's).
void setUpApplication(QApplication& app);

// The core's UTF-8 texts and back.
inline QString qText(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string utf8(const QString& text) {
  return text.toStdString();
}

// Runs the work of one event handler; a failure of the core is shown as a message instead of
// leaving the handler.
template <typename Work>
void showingFailures(Prompter& prompter, Work&& work) {
  try {
    work();
  } catch (const std::exception& e) {
    informFailure(prompter, e);
  }
}

}  // namespace noctaris::ui

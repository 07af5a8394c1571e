#include "ui/message_box_prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

#include "common/messages.h"
#include "ui/application.h"

namespace noctaris::ui {

namespace {

// The lines of a message that fit on the screen beside the box's frame and buttons.
int linesThatFit(const QWidget* owner, const QFontMetrics& metrics) {
  const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  const int height = screen ? screen->availableGeometry().height() : 600;
  return std::max(3, height / 2 / std::max(1, metrics.lineSpacing()));
}

// A text of more lines than fit: its first lines and a pointer to the details, which hold all.
QString boundedText(const QString& text, int maxLines) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  if (lines.size() <= maxLines) return text;
  return lines.mid(0, maxLines - 1).join(QLatin1Char('\n')) + QLatin1Char('\n') +
         qText(msg::kMoreInDetails);
}

// A word longer than a box is wide (a mail's title without blanks) may break anywhere: the lines
// below it, the address a return registers, stay in sight.
QString breakable(const QString& text) {
  constexpr int kLongestWord = 20;
  QString out;
  int run = 0;
  for (const QChar c : text) {
    run = c.isSpace() ? 0 : run + 1;
    out += c;
    if (run == kLongestWord) {
      out += QChar(0x200B);  // zero width space: a place to break, drawn as nothing
      run = 0;
    }
  }
  return out;
}

}  // namespace

int MessageBoxPrompter::show(std::string_view text, int buttons, int defaultButton,
                             std::string_view details) {
  // A box that is already open asks on behalf of the same window: the new one goes over it.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner && askingWindow_) owner = askingWindow_();
  if (!owner) owner = QApplication::activeWindow();
  QMessageBox box(QMessageBox::NoIcon, qText(msg::kTitle), QString(),
                  QMessageBox::StandardButtons(buttons), owner);
  box.setTextFormat(Qt::PlainText);
  const QString whole = qText(text);
  const QString shown = boundedText(whole, linesThatFit(owner, box.fontMetrics()));
  box.setText(breakable(shown));
  QString detailed = qText(details);
  if (shown != whole) detailed = detailed.isEmpty() ? whole : whole + "\n\n" + detailed;
  box.setDefaultButton(static_cast<QMessageBox::StandardButton>(defaultButton));
  if (!detailed.isEmpty()) box.setDetailedText(detailed);
  // Plain buttons: the text alone says what each does.
  for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
  return box.exec();
}

void MessageBoxPrompter::inform(std::string_view text) {
  show(text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBoxPrompter::informFailure(std::string_view text, std::string_view cause) {
  show(text, QMessageBox::Ok, QMessageBox::Ok, cause);
}

bool MessageBoxPrompter::askYesNo(std::string_view text) {
  // A Yes that throws away what cannot be had back is not the default: one Enter keeps it all.
  const bool destructive = text == msg::kDeleteAllQuestion || text == msg::kClearQuestion;
  const int defaultButton = destructive ? QMessageBox::No : QMessageBox::Yes;
  return show(text, QMessageBox::Yes | QMessageBox::No, defaultButton) == QMessageBox::Yes;
}

}  // namespace noctaris::ui

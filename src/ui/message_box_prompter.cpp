#include "ui/message_box_prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include "common/messages.h"
#include "ui/application.h"

namespace noctaris::ui {

int MessageBoxPrompter::show(std::string_view text, int buttons, int defaultButton,
                             std::string_view details) {
  // A box that is already open asks on behalf of the same window: the new one goes over it.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner && askingWindow_) owner = askingWindow_();
  if (!owner) owner = QApplication::activeWindow();
  QMessageBox box(QMessageBox::NoIcon, qText(msg::kTitle), qText(text),
                  QMessageBox::StandardButtons(buttons), owner);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(static_cast<QMessageBox::StandardButton>(defaultButton));
  if (!details.empty()) box.setDetailedText(qText(details));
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
  return show(text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

}  // namespace noctaris::ui

#include "ui/message_box_prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include "common/messages.h"
#include "ui/application.h"

namespace noctaris::ui {

namespace {

QMessageBox::StandardButton show(std::string_view text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton) {
  QMessageBox box(QMessageBox::NoIcon, qText(msg::kTitle), qText(text), buttons,
                  QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(defaultButton);
  // Plain buttons: the text alone says what each does.
  for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void MessageBoxPrompter::inform(std::string_view text) {
  show(text, QMessageBox::Ok, QMessageBox::Ok);
}

bool MessageBoxPrompter::askYesNo(std::string_view text) {
  return show(text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

}  // namespace noctaris::ui

#include "ui/form5.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "addresses/address_list.h"
#include "common/messages.h"
#include "ui/application.h"
#include "ui/command_button.h"
#include "ui/twips.h"

namespace noctaris::ui {

Form5::Form5(Store& db, Prompter& prompter)
    : SecondaryWindow("Form5", msg::kAddTitle, 3735, 1815), db_(db), prompter_(prompter) {
  auto* label0 = new QLabel(qText(msg::kAddressCaption), this);
  place(label0, "Label1(0)", 120, 120, 3495, 255);
  label0->setFont(pGothic(11.25));
  text1_ = new QLineEdit(this);
  place(text1_, "Text1", 120, 360, 3495, 270);
  auto* label1 = new QLabel(qText(msg::kFullNameCaption), this);
  place(label1, "Label1(1)", 120, 720, 3495, 255);
  label1->setFont(pGothic(11.25));
  text2_ = new QLineEdit(this);
  place(text2_, "Text2", 120, 960, 3495, 270);
  auto* command1 = new CommandButton(qText(msg::kRegisterButton), this);
  place(command1, "Command1", 2880, 1320, 735, 375);

  setTabOrder(text1_, text2_);
  setTabOrder(text2_, command1);
  text1_->setFocus();
  connect(command1, &QPushButton::clicked, this, &Form5::command1Click);
}

void Form5::command1Click() {
  showingFailures(prompter_, [&] {
    if (addAddress(db_, prompter_, utf8(text1_->text()), utf8(text2_->text())) ==
        WindowAfter::Close) {
      close();
    }
  });
}

}  // namespace noctaris::ui

/*
 * Registers an address with a full name: the two text fields go to addAddress, and the window
 * closes only when it answers Close.
 */
#include "ui/form5.h"

#include <QLineEdit>
#include <QPushButton>

#include "addresses/address_list.h"
#include "common/messages.h"
#include "ui/application.h"
#include "ui/controls.h"

namespace noctaris::ui {

Form5::Form5(Store& db, Prompter& prompter)
    : SecondaryWindow("Form5", msg::kAddTitle, 3735, 1815), db_(db), prompter_(prompter) {
  newLabel(this, "Label1(0)", msg::kAddressCaption, {120, 120, 3495, 255});
  text1_ = new QLineEdit(this);
  place(text1_, "Text1", {120, 360, 3495, 270});
  newLabel(this, "Label1(1)", msg::kFullNameCaption, {120, 720, 3495, 255});
  text2_ = new QLineEdit(this);
  place(text2_, "Text2", {120, 960, 3495, 270});
  auto* command1 = newButton(this, "Command1", msg::kRegisterButton, {2880, 1320, 735, 375});

  setTabOrder(text1_, text2_);
  setTabOrder(text2_, command1);
  text1_->setFocus();
  connect(command1, &QPushButton::clicked, this, &Form5::command1Click);
}

void Form5::command1Click() {
  showingFailures(prompter_, [&] {
    // Any answer other than Close, or a failure, leaves the window and its typed text as they
    // were.
    if (addAddress(db_, prompter_, utf8(text1_->text()), utf8(text2_->text())) ==
        WindowAfter::Close) {
      close();
    }
  });
}

}  // namespace noctaris::ui

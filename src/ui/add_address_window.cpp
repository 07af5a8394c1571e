/*
 * Builds the window that registers one typed address with a display name: two captioned text
 * fields and a register button, placed in twips, with each caption tied to its field. Pressing the
 * button passes both texts as UTF-8 to addAddress with the window's store and prompter. A failure
 * becomes a message, and the window closes only when the address was registered.
 */
#include "ui/add_address_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "addresses/address_list.h"
#include "common/messages.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/object_names.h"

namespace noctaris::ui {

AddAddressWindow::AddAddressWindow(Store& db, Prompter& prompter)
    : SecondaryWindow(names::addAddressWindow, msg::kAddTitle, 3735, 1815),
      db_(db),
      prompter_(prompter) {
  QLabel* addressCaption =
      newLabel(this, names::addressCaption, msg::kAddressCaption, {120, 120, 3495, 255});
  addressText_ = new QLineEdit(this);
  place(addressText_, names::addressText, {120, 360, 3495, 270});
  QLabel* nameCaption =
      newLabel(this, names::nameCaption, msg::kFullNameCaption, {120, 720, 3495, 255});
  nameText_ = new QLineEdit(this);
  place(nameText_, names::nameText, {120, 960, 3495, 270});
  auto* registerButton =
      newButton(this, names::registerButton, msg::kRegisterButton, {2880, 1320, 735, 375});

  labelBuddies({{addressCaption, addressText_}, {nameCaption, nameText_}});

  // Tab runs from address to name to the button, and the focus starts on the address so that
  // typing can begin at once.
  setTabOrder(addressText_, nameText_);
  setTabOrder(nameText_, registerButton);
  addressText_->setFocus();
  connect(registerButton, &QPushButton::clicked, this, &AddAddressWindow::onRegister);
}

void AddAddressWindow::onRegister() {
  showingFailures(prompter_, [&] {
    // A refused address stays in the window to be corrected.
    if (addAddress(db_, prompter_, utf8(addressText_->text()), utf8(nameText_->text()))) close();
  });
}

}  // namespace noctaris::ui

/*
 * Deletes registered addresses. Search fills the editable address box with the matches for the
 * typed text. Delete removes whatever text the box holds, chosen or typed, and on success empties
 * both fields. Delete all closes the window when deleteAllAddresses asks for it.
 */
#include "ui/form3.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "addresses/address_list.h"
#include "common/messages.h"
#include "ui/application.h"
#include "ui/controls.h"

namespace noctaris::ui {

Form3::Form3(Store& db, Prompter& prompter)
    : SecondaryWindow("Form3", msg::kDeleteTitle, 3735, 1830), db_(db), prompter_(prompter) {
  text1_ = new QLineEdit(this);
  place(text1_, "Text1", {120, 120, 2775, 270});
  auto* command1 = newButton(this, "Command1", msg::kSearchButton, {2880, 60, 735, 375});
  newLabel(this, "Label1", msg::kDeleteAddressCaption, {120, 600, 3495, 255});
  combo1_ = new QComboBox(this);
  place(combo1_, "Combo1", {120, 840, 3495, 300});
  combo1_->setEditable(true);
  // Enter in the typed text adds nothing to the list: only a search fills it.
  combo1_->setInsertPolicy(QComboBox::NoInsert);
  auto* command3 = newButton(this, "Command3", msg::kDeleteAllButton, {120, 1320, 1335, 375});
  auto* command2 = newButton(this, "Command2", msg::kDeleteButton, {2640, 1320, 975, 375});

  setTabOrder(text1_, command1);
  setTabOrder(command1, combo1_);
  setTabOrder(combo1_, command2);
  setTabOrder(command2, command3);
  text1_->setFocus();
  connect(command1, &QPushButton::clicked, this, &Form3::command1Click);
  connect(command2, &QPushButton::clicked, this, &Form3::command2Click);
  connect(command3, &QPushButton::clicked, this, &Form3::command3Click);
}

void Form3::command1Click() {
  showingFailures(prompter_, [&] {
    auto found = searchAddresses(db_, prompter_, utf8(text1_->text()));
    // When the search gives nothing back, the earlier list and text are left as they were.
    if (!found) return;
    combo1_->clear();
    combo1_->clearEditText();
    for (const std::string& address : *found) combo1_->addItem(qText(address));
    // An empty result leaves the box with no entry chosen.
    if (combo1_->count() > 0) combo1_->setCurrentIndex(0);
  });
}

void Form3::command2Click() {
  showingFailures(prompter_, [&] {
    // currentText is used because the box is editable: an address typed without searching is
    // deleted too.
    if (deleteAddress(db_, prompter_, utf8(combo1_->currentText())) == DeleteOutcome::Deleted) {
      text1_->clear();
      combo1_->clear();
      combo1_->clearEditText();
    }
  });
}

void Form3::command3Click() {
  showingFailures(prompter_, [&] {
    // Any other answer keeps the window open for another search.
    if (deleteAllAddresses(db_, prompter_).window == WindowAfter::Close) close();
  });
}

}  // namespace noctaris::ui

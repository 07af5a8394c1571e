/*
 * Builds the address-deletion window and answers its three buttons. Each handler runs inside
 * showingFailures, so a failure it throws reaches the prompter. A search replaces the combo box's
 * items with the matches. A delete uses whatever text the box shows, typed or chosen. Delete-all
 * closes the window afterwards. The tab order is set explicitly because it differs from the order
 * in which the controls are created.
 */
#include "ui/delete_address_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "addresses/address_list.h"
#include "common/messages.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/object_names.h"

namespace noctaris::ui {

DeleteAddressWindow::DeleteAddressWindow(Store& db, Prompter& prompter)
    : SecondaryWindow(names::deleteAddressWindow, msg::kDeleteTitle, 3735, 1830),
      db_(db),
      prompter_(prompter) {
  searchText_ = new QLineEdit(this);
  place(searchText_, names::searchText, {120, 120, 2775, 270});
  auto* searchButton =
      newButton(this, names::searchButton, msg::kSearchButton, {2880, 60, 735, 375});
  QLabel* deleteCaption =
      newLabel(this, names::deleteCaption, msg::kDeleteAddressCaption, {120, 600, 3495, 255});
  addressBox_ = new QComboBox(this);
  place(addressBox_, names::addressBox, {120, 840, 3495, 300});
  addressBox_->setEditable(true);
  // Enter in the typed text adds nothing to the list: only a search fills it.
  addressBox_->setInsertPolicy(QComboBox::NoInsert);
  auto* deleteAllButton =
      newButton(this, names::deleteAllButton, msg::kDeleteAllButton, {120, 1320, 1335, 375});
  auto* deleteButton =
      newButton(this, names::deleteButton, msg::kDeleteButton, {2640, 1320, 975, 375});

  labelBuddies({{deleteCaption, addressBox_}});
  // The search key has no label: it is named after its button.
  searchText_->setAccessibleName(searchButton->accessibleName());

  setTabOrder(searchText_, searchButton);
  setTabOrder(searchButton, addressBox_);
  setTabOrder(addressBox_, deleteButton);
  setTabOrder(deleteButton, deleteAllButton);
  searchText_->setFocus();
  connect(searchButton, &QPushButton::clicked, this, &DeleteAddressWindow::onSearch);
  connect(deleteButton, &QPushButton::clicked, this, &DeleteAddressWindow::onDelete);
  connect(deleteAllButton, &QPushButton::clicked, this, &DeleteAddressWindow::onDeleteAll);
}

void DeleteAddressWindow::onSearch() {
  showingFailures(prompter_, [&] {
    auto found = searchAddresses(db_, prompter_, utf8(searchText_->text()));
    // When searchAddresses returns no list, the box keeps its previous items and text.
    if (!found) return;
    addressBox_->clear();
    // The typed text is cleared as well as the items, so no earlier address stays in the field.
    addressBox_->clearEditText();
    for (const std::string& address : *found) addressBox_->addItem(qText(address));
    // The first match goes into the edit field, so Delete acts on it at once; with no matches the
    // box stays blank.
    if (addressBox_->count() > 0) addressBox_->setCurrentIndex(0);
  });
}

void DeleteAddressWindow::onDelete() {
  showingFailures(prompter_, [&] {
    // The text may be typed rather than found. Both fields are emptied only on Deleted, so after
    // any other outcome the user can correct the text and try again.
    if (deleteAddress(db_, prompter_, utf8(addressBox_->currentText())) == DeleteOutcome::Deleted) {
      searchText_->clear();
      addressBox_->clear();
      addressBox_->clearEditText();
    }
  });
}

void DeleteAddressWindow::onDeleteAll() {
  showingFailures(prompter_, [&] {
    // The window closes on either answer.
    deleteAllAddresses(db_, prompter_);
    close();
  });
}

}  // namespace noctaris::ui

/*
 * A settings panel for the user's own addresses, one per line, and two check boxes, all read from
 * and written to the store. The constructor builds the controls and fills them through load.
 * acceptable checks the box's words and reports the refused ones. save writes whatever the box
 * holds without that check. onPropose replaces the box's text with addresses proposed from the
 * mailbox folder and stores nothing.
 */
#include "ui/own_addresses_panel.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/settings.h"
#include "common/messages.h"
#include "harvest/own_addresses.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/object_names.h"

namespace noctaris::ui {

namespace {

// An empty vector gives an empty string, which leaves the box empty.
QString oneALine(const std::vector<std::string>& addresses) {
  QStringList lines;
  for (const std::string& address : addresses) lines << qText(address);
  return lines.join('\n');
}

}  // namespace

OwnAddressesPanel::OwnAddressesPanel(QWidget* parent, Store& db, Prompter& prompter,
                                     std::function<std::string()> mailboxFolder)
    : QWidget(parent), db_(db), prompter_(prompter), mailboxFolder_(std::move(mailboxFolder)) {
  QLabel* caption =
      newLabel(this, names::ownAddressesCaption, msg::kOwnAddressesCaption, {120, 0, 2895, 255});
  addresses_ = new QPlainTextEdit(this);
  place(addresses_, names::ownAddressesText, {120, 300, 2895, 780});
  labelBuddies({{caption, addresses_}});
  addresses_->setAccessibleName(qText(msg::kOwnAddressesName));
  // Tab moves focus on instead of entering a tab character, and without wrapping each address
  // stays on a line of its own.
  addresses_->setTabChangesFocus(true);
  addresses_->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* proposeButton =
      newButton(this, names::proposeOwnButton, msg::kProposeOwnButton, {120, 1140, 1695, 345});
  afterSendBox_ = new QCheckBox(qText(msg::kRecipientsAfterSendBox), this);
  place(afterSendBox_, names::recipientsAfterSendBox, {120, 1530, 2895, 255});
  harvestRecipientsBox_ = new QCheckBox(qText(msg::kHarvestRecipientsBox), this);
  place(harvestRecipientsBox_, names::harvestRecipientsBox, {120, 1830, 2895, 255});
  load();
  connect(proposeButton, &QPushButton::clicked, this, &OwnAddressesPanel::onPropose);
}

void OwnAddressesPanel::load() {
  // Any failure leaves the controls as far as they were filled: if the addresses cannot be read,
  // nothing changes; if a setting fails, the addresses show and the boxes keep their earlier
  // state.
  try {
    addresses_->setPlainText(oneALine(readOwnAddresses(db_)));
    afterSendBox_->setChecked(settings::kRecipientsAfterSend.read(db_));
    harvestRecipientsBox_->setChecked(settings::kHarvestRecipients.read(db_));
  } catch (const std::exception&) {
  }
}

namespace {

std::vector<std::string> wordsOf(const QPlainTextEdit& box) {
  const std::string text = utf8(box.toPlainText());
  std::vector<std::string> words;
  // Each word is copied, because the views point into `text`, which ends with this function.
  for (std::string_view word : ownAddressWordsOf(text)) words.emplace_back(word);
  return words;
}

}  // namespace

bool OwnAddressesPanel::acceptable() {
  const std::vector<std::string> refused = refusedOwnAddresses(wordsOf(*addresses_));
  if (refused.empty()) return true;
  std::string text;
  // Two refused words give two lines, each ending in a line feed, followed by the closing note.
  // The box keeps its text, and false is returned.
  for (const std::string& word : refused) text += msg::notAnOwnAddress(word) + "\n";
  prompter_.inform(text + std::string(msg::kOwnAddressesKept));
  return false;
}

void OwnAddressesPanel::save() {
  saveOwnAddresses(db_, wordsOf(*addresses_));
  settings::kRecipientsAfterSend.save(db_, afterSendBox_->isChecked());
  settings::kHarvestRecipients.save(db_, harvestRecipientsBox_->isChecked());
}

// The proposal only fills the box: the user reads it, and OK stores it.
void OwnAddressesPanel::onPropose() {
  std::vector<std::string> proposed;
  // The folder is read at the moment of the click, so the proposal follows the folder as it stands
  // then.
  for (const OwnAddressProposal& proposal : proposeOwnAddresses(mailboxFolder_())) {
    proposed.push_back(proposal.address);
  }
  // With no proposal, the box keeps its text.
  if (proposed.empty()) {
    prompter_.inform(msg::kNoOwnProposal);
    return;
  }
  addresses_->setPlainText(oneALine(proposed));
  prompter_.inform(msg::kOwnProposalNote);
}

}  // namespace noctaris::ui

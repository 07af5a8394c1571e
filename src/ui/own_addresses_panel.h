#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "common/prompter.h"
#include "store/store.h"

class QCheckBox;
class QPlainTextEdit;

namespace noctaris::ui {

// The settings of the people the user writes to, in the settings window: the own addresses (one
// a line), a button that fills in the addresses proposed from the mail for the user to confirm,
// whether the automatic check registers the recipients of mail sent since the last one, and
// whether the address harvest registers the recipients of the user's own mail too (decided here,
// before a harvest starts). Nothing is stored before save().
class OwnAddressesPanel : public QWidget {
  Q_OBJECT

 public:
  // mailboxFolder gives the folder the proposal looks in: the one chosen in the window.
  OwnAddressesPanel(QWidget* parent, Store& db, Prompter& prompter,
                    std::function<std::string()> mailboxFolder);
  // Its height in twips.
  static constexpr int kHeight = 2100;

  // True when every word of the box (ownAddressWordsOf) is an own address; otherwise names the
  // others through the prompter, and nothing should be stored.
  bool acceptable();
  void save();

 private:
  void load();
  void onPropose();

  Store& db_;
  Prompter& prompter_;
  std::function<std::string()> mailboxFolder_;
  QPlainTextEdit* addresses_;
  QCheckBox* afterSendBox_;
  QCheckBox* harvestRecipientsBox_;
};

}  // namespace noctaris::ui

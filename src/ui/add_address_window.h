#pragma once

#include "common/prompter.h"
#include "store/store.h"
#include "ui/secondary_window.h"

class QLineEdit;

namespace noctaris::ui {

// "メールアドレス追加": registers an address typed by the user with a display name.
class AddAddressWindow : public SecondaryWindow {
  Q_OBJECT

 public:
  AddAddressWindow(Store& db, Prompter& prompter);

 private:
  void onRegister();

  Store& db_;
  Prompter& prompter_;
  QLineEdit* addressText_;
  QLineEdit* nameText_;
};

}  // namespace noctaris::ui

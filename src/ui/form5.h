#pragma once

#include "common/prompter.h"
#include "store/store.h"
#include "ui/secondary_window.h"

class QLineEdit;

namespace noctaris::ui {

// "メールアドレス追加": registers an address typed by the user with a display name.
class Form5 : public SecondaryWindow {
  Q_OBJECT

 public:
  Form5(Store& db, Prompter& prompter);

 private:
  void command1Click();

  Store& db_;
  Prompter& prompter_;
  QLineEdit* text1_;
  QLineEdit* text2_;
};

}  // namespace noctaris::ui

#pragma once

#include "common/prompter.h"
#include "store/store.h"
#include "ui/secondary_window.h"

class QComboBox;
class QLineEdit;

namespace noctaris::ui {

// "メールアドレス削除": searches the registered addresses and deletes one of them, or all.
class Form3 : public SecondaryWindow {
  Q_OBJECT

 public:
  Form3(Store& db, Prompter& prompter);

 private:
  void command1Click();
  void command2Click();
  void command3Click();

  Store& db_;
  Prompter& prompter_;
  QLineEdit* text1_;
  QComboBox* combo1_;
};

}  // namespace noctaris::ui

#pragma once

#include "common/prompter.h"
#include "store/store.h"
#include "ui/secondary_window.h"

class QComboBox;
class QLineEdit;

namespace noctaris::ui {

// "メールアドレス削除": searches the registered addresses and deletes one of them, or all.
class DeleteAddressWindow : public SecondaryWindow {
  Q_OBJECT

 public:
  DeleteAddressWindow(Store& db, Prompter& prompter);

 private:
  void onSearch();
  void onDelete();
  void onDeleteAll();

  Store& db_;
  Prompter& prompter_;
  QLineEdit* searchText_;
  QComboBox* addressBox_;
};

}  // namespace noctaris::ui

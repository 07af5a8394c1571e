#pragma once

#include "common/prompter.h"
#include "store/store.h"
#include "ui/secondary_window.h"

class QComboBox;

namespace noctaris::ui {

class DirListBox;

// "設定": the mailbox folder (Dir1, with Drive1 choosing the volume) and the interval of the
// automatic check (Combo1). Saving stores both and announces it; the main window then loads
// itself anew with them.
class Form2 : public SecondaryWindow {
  Q_OBJECT

 public:
  Form2(Store& db, Prompter& prompter);

 signals:
  void saved();

 private:
  void load();
  void drive1Change();
  void command1Click();

  Store& db_;
  Prompter& prompter_;
  QComboBox* drive1_;
  DirListBox* dir1_;
  QComboBox* combo1_;
};

}  // namespace noctaris::ui

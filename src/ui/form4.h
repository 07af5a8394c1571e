#pragma once

#include <QElapsedTimer>
#include <string>

#include "common/prompter.h"
#include "harvest/harvest.h"
#include "store/store.h"
#include "ui/secondary_window.h"

class QProgressBar;
class QTimer;

namespace noctaris::ui {

// "進捗": the first tick of Timer1 runs the address harvest over the mailbox folder of the main
// window's Label2, with ProgressBar1 showing the mail files done, and then closes the window.
class Form4 : public SecondaryWindow {
  Q_OBJECT

 public:
  Form4(Store& db, std::string label2, Prompter& prompter);

 private:
  void timer1Timer();

  Store& db_;
  std::string label2_;
  Prompter& prompter_;
  Harvest harvest_;
  QProgressBar* progressBar1_;
  QTimer* timer1_;
  QElapsedTimer sinceDrawn_;
};

}  // namespace noctaris::ui

#pragma once

#include <string>

#include "common/prompter.h"
#include "store/store.h"
#include "ui/secondary_window.h"

class QCloseEvent;
class QProgressBar;
class QPushButton;
class QTimer;

namespace noctaris::ui {

class BackgroundWork;

// "進捗": the first tick of the timer starts the address harvest over the mailbox folder off the
// window's thread, with the progress bar showing the mail files done, and the window closes once
// it has ended. "中止", the close box and Escape stop it between two mail files: the senders of
// the files read by then stay registered. The harvest registers the recipients of the user's own
// mail as well where the settings say so (settings::kHarvestRecipients, read when it starts).
class HarvestWindow : public SecondaryWindow {
  Q_OBJECT

 public:
  HarvestWindow(Store& db, std::string mailboxFolder, Prompter& prompter, BackgroundWork& work);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void onHarvestTimer();
  void stop();

  Store& db_;
  std::string mailboxFolder_;
  Prompter& prompter_;
  BackgroundWork& work_;
  bool started_ = false;
  bool running_ = false;
  QProgressBar* progressBar_;
  QPushButton* cancelButton_;
  QTimer* harvestTimer_;
};

}  // namespace noctaris::ui

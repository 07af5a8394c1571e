#pragma once

#include <QElapsedTimer>
#include <string>

#include "common/prompter.h"
#include "harvest/harvest.h"
#include "store/store.h"
#include "ui/secondary_window.h"

class QCheckBox;
class QProgressBar;
class QTimer;

namespace noctaris::ui {

// "進捗": the first tick of the timer runs the address harvest over the mailbox folder, with the
// progress bar showing the mail files done, and then closes the window. Its check box, kept as a
// setting, has the harvest register the recipients of the user's own mail as well.
class HarvestWindow : public SecondaryWindow {
  Q_OBJECT

 public:
  HarvestWindow(Store& db, std::string mailboxFolder, Prompter& prompter);

 private:
  void onHarvestTimer();

  Store& db_;
  std::string mailboxFolder_;
  Prompter& prompter_;
  Harvest harvest_;
  QProgressBar* progressBar_;
  QCheckBox* recipientsBox_;
  QTimer* harvestTimer_;
  QElapsedTimer sinceDrawn_;
};

}  // namespace noctaris::ui

#pragma once

#include <vector>

#include "app/app_state.h"
#include "check/check.h"
#include "check/junk_list.h"
#include "common/prompter.h"
#include "ui/secondary_window.h"

class QLabel;
class QModelIndex;
class QResizeEvent;
class QTableView;

namespace noctaris::ui {

class BackgroundWork;
class PreviewSplit;
class TrashListModel;

// The trash listing newest first (a check appends its lines to the trash index). Throws Error as
// forEachTrashRow does.
std::vector<JunkMail> readTrashRows(const AppState& appState);

// "以前に移動したメール": the mails that a check moved and that still stand in the trash index, one
// row each (name, title, sender with its encoded words decoded), as the command line's trash lists
// them. A double click asks and returns a mail as the junk list's does (off the window's thread,
// as the main window returns its mails); the row then turns blue
// as there and stays, so that the rows under the pointer never shift. The list grows with the
// window; the preview pane below it (Space, or its button) shows the current row's mail, opened
// and as high as the main window's was when last stored.
class TrashWindow : public SecondaryWindow {
  Q_OBJECT

 public:
  TrashWindow(AppState& appState, CheckSession& session, Prompter& prompter, BackgroundWork& work,
              std::vector<JunkMail> rows);

 signals:
  // A mail went back to the inbox; the junk list may show it restored too.
  void mailRestored();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onDoubleClick(const QModelIndex& index);

  AppState& appState_;
  CheckSession& session_;
  Prompter& prompter_;
  BackgroundWork& work_;
  TrashListModel* model_ = nullptr;
  QTableView* view_ = nullptr;
  PreviewSplit* previewSplit_ = nullptr;
};

}  // namespace noctaris::ui

#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "check/check.h"
#include "common/prompter.h"
#include "store/store.h"

class QThread;

namespace noctaris::ui {

// The messages of a work, kept while it runs and shown on the window's thread once it has ended.
// No question is asked off that thread: one asked here is answered No.
class KeptMessages : public Prompter {
 public:
  void inform(std::string_view text) override;
  void informFailure(std::string_view text, std::string_view cause) override;
  void informError(const Error& error) override;
  bool askYesNo(std::string_view text) override;

  // Shows the kept messages in their order, and forgets them.
  void showThrough(Prompter& prompter);

 private:
  std::vector<std::function<void(Prompter&)>> messages_;
};

// The work that may take time (a check, a trial, a restore, the harvest, an import, and the wait
// for the mailbox lock within them) runs here on a thread of its own, one at a time, so that the
// windows keep drawing and answering meanwhile. A work gets a connection to the store of its own
// (SQLite's connections are not shared between threads; the window's stays with the window) and a
// prompter that keeps its messages. Questions are asked before a work starts; its messages are
// shown once it has ended.
class BackgroundWork : public QObject {
  Q_OBJECT

 public:
  // What a work is given on its thread.
  struct Context {
    // Closed with the work's state on its thread, when the work does not take it.
    std::unique_ptr<Store>& db;
    Prompter& prompter;
    // True once a stop was asked for (a cancel, the window closing): a work that can stop ends at
    // its next safe point.
    std::function<bool()> stopAsked;
  };
  using Work = std::function<void(Context& context)>;
  // Runs on the window's thread once the work has ended, before its messages are shown (unless it
  // shows them itself).
  using Done = std::function<void(KeptMessages& messages)>;

  // prompter: the window's, which shows the messages.
  BackgroundWork(std::filesystem::path storePath, Prompter& prompter, QObject* parent = nullptr);
  // Asks the work to stop and waits for it.
  ~BackgroundWork() override;

  // Starts the work unless one runs already (false then). status is what the window shows
  // meanwhile. A failure that the work throws is shown as the windows show failures; a stop that
  // it throws (Stopped) as msg::kStopped.
  bool start(std::string_view status, Work work, Done done = {});
  bool busy() const { return thread_ != nullptr; }
  const std::string& status() const { return status_; }
  // Asks the running work to stop at its next safe point.
  void requestStop() { stop_ = true; }
  bool stopRequested() const { return stop_; }

  // Tests: runs on the work's thread each time the work asks whether to stop, before the answer.
  void setStopQuestionSeam(std::function<void()> seam) { stopSeam_ = std::move(seam); }

 signals:
  void busyChanged(bool busy);
  // The work has ended and its messages were shown.
  void finished();

 private:
  void onThreadFinished();

  std::filesystem::path storePath_;
  Prompter& prompter_;
  QThread* thread_ = nullptr;
  std::string status_;
  std::atomic<bool> stop_{false};
  std::function<void()> stopSeam_;
  KeptMessages messages_;
  Done done_;
};

// The state a check or a restore needs on the work's thread: a copy of the window's settings and
// clock, taken on the window's thread, and in db the work's own store connection.
AppState workState(const AppState& appState);

// Returns the mail of an answered request on the work's thread (restoreAnswered); restored runs
// on the window's thread once it went back. False when another work runs.
bool startRestore(BackgroundWork& work, const AppState& appState, RestoreRequest request,
                  std::function<void()> beforeReplace, std::function<void()> restored);

}  // namespace noctaris::ui

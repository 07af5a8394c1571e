/*
 * Runs one long work at a time on a thread of its own and brings its outcome back to the window's
 * thread. start makes the thread, which opens its own store connection, runs the work with a
 * KeptMessages prompter and a stop question, and turns a throw into a kept message. When the
 * thread ends, onThreadFinished clears the busy state, calls the done callback and then shows the
 * kept messages through the window's prompter.
 */
#include "ui/background_work.h"

#include <QThread>
#include <utility>

#include "common/error.h"
#include "common/messages.h"
#include "common/stop_request.h"

namespace noctaris::ui {

void KeptMessages::inform(std::string_view text) {
  messages_.push_back([text = std::string(text)](Prompter& p) { p.inform(text); });
}

void KeptMessages::informFailure(std::string_view text, std::string_view cause) {
  messages_.push_back([text = std::string(text), cause = std::string(cause)](Prompter& p) {
    p.informFailure(text, cause);
  });
}

void KeptMessages::informError(const Error& error) {
  messages_.push_back([error](Prompter& p) { p.informError(error); });
}

// Every question is answered No, since no dialog may be shown off the window's thread.
bool KeptMessages::askYesNo(std::string_view) {
  return false;
}

void KeptMessages::showThrough(Prompter& prompter) {
  std::vector<std::function<void(Prompter&)>> shown;
  shown.swap(messages_);
  for (const auto& message : shown) message(prompter);
}

BackgroundWork::BackgroundWork(std::filesystem::path storePath, Prompter& prompter, QObject* parent)
    : QObject(parent), storePath_(std::move(storePath)), prompter_(prompter) {}

BackgroundWork::~BackgroundWork() {
  if (!thread_) return;
  // The stop is asked for before the wait, so that a work which checks stopAsked ends at its next
  // safe point rather than running to its end while the window goes.
  stop_ = true;
  thread_->wait();
  delete thread_;
}

bool BackgroundWork::start(std::string_view status, Work work, Done done) {
  if (thread_) return false;
  stop_ = false;
  status_ = std::string(status);
  done_ = std::move(done);
  thread_ = QThread::create([this, work = std::move(work)] {
    auto stopAsked = [this] {
      if (stopSeam_) stopSeam_();
      return stop_.load();
    };
    try {
      // Opened and closed on this thread.
      std::unique_ptr<Store> db = Store::open(storePath_);
      Context context{db, messages_, stopAsked};
      work(context);
    } catch (const Stopped&) {
      messages_.inform(msg::kStopped);
    } catch (const std::exception& e) {
      informFailure(messages_, e);
    }
  });
  connect(thread_, &QThread::finished, this, &BackgroundWork::onThreadFinished);
  thread_->start();
  emit busyChanged(true);
  return true;
}

void BackgroundWork::onThreadFinished() {
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  status_.clear();
  // done_ is taken out before busyChanged(false), so that a new start made from that signal cannot
  // have its callback replaced.
  const Done done = std::exchange(done_, {});
  // A work that starts while these messages are shown keeps its own.
  KeptMessages kept = std::exchange(messages_, {});
  emit busyChanged(false);
  if (done) done(kept);
  kept.showThrough(prompter_);
  emit finished();
}

AppState workState(const AppState& appState) {
  AppState work;
  work.inboxFolder = appState.inboxFolder;
  work.mailboxFolder = appState.mailboxFolder;
  work.timer = appState.timer;
  work.providerVerdict = appState.providerVerdict;
  work.lockWait = appState.lockWait;
  return work;
}

bool startRestore(BackgroundWork& work, const AppState& appState, RestoreRequest request,
                  std::function<void()> beforeReplace, std::function<void()> restored) {
  struct Run {
    AppState appState;
    RestoreRequest request;
    std::function<void()> beforeReplace;
    bool restored = false;
  };
  // The run is shared by the work and the done callback, so the restored flag set on the work's
  // thread is read on the window's thread once that thread has finished.
  auto run =
      std::make_shared<Run>(Run{workState(appState), std::move(request), std::move(beforeReplace)});
  return work.start(
      msg::kRestoreRunning,
      [run](BackgroundWork::Context& context) {
        // The work's connection moves into the restore's state, and the reset below closes it on
        // this thread once restoreAnswered returns.
        run->appState.db = std::move(context.db);
        run->restored =
            restoreAnswered(run->appState, run->request, context.prompter, run->beforeReplace);
        run->appState.db.reset();
      },
      [run, restored = std::move(restored)](KeptMessages&) {
        if (run->restored) restored();
      });
}

}  // namespace noctaris::ui

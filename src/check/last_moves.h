#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "check/junk_list.h"
#include "common/prompter.h"
#include "mailbox/cp932_text.h"

// What the last check that moved mails moved, and its undo.
namespace noctaris {

// The file in the inbox folder that holds the entry lines that the last check which moved mails
// moved, one a line.
inline constexpr const char* kLastMovesFileName = "noctaris.moved";

// Keeps the entry lines of rows[first] on as the last check's moves, for its undo: written
// atomically by the check while it holds the mailbox lock. The record before is removed first, so
// that an undo never returns the mails of a check before; a failure to write throws Error.
void rememberLastMoves(const std::string& inboxFolder, const std::vector<JunkMail>& rows,
                       std::size_t first);
// The entry lines the last check moved; none when there is no record.
std::vector<Cp932Text> lastMoves(const std::string& inboxFolder);

// The undo of the last check: every mail it moved that still stands in Trash.box goes back to
// the inbox in one step (restoreMails), registering nobody, so that the next check decides them
// again with the white list as it then stands. The question names how many.
struct UndoRequest {
  std::vector<JunkMail> mails;
  std::string question;
};
// None when the last check left nothing to return; the prompter says so.
std::optional<UndoRequest> undoRequest(const AppState& appState, Prompter& prompter);
// After Yes: returns the mails and forgets the record. The entry lines returned; none on a
// failure, which is shown through the prompter.
std::vector<Cp932Text> undoAnswered(AppState& appState, const UndoRequest& request,
                                    Prompter& prompter,
                                    const std::function<void()>& beforeReplace = {});

}  // namespace noctaris

/*
 * Maps a failure's SQLite code, or failing that its errno, to the class a front end names it by,
 * and shows an Error through the prompter with or without its cause.
 */
#include "common/error.h"

#include <sqlite3.h>

#include <cerrno>

namespace noctaris {

// A failure without a cause beneath its text is a message like any other.
void Prompter::informError(const Error& error) {
  if (error.cause().empty()) {
    inform(error.text());
  } else {
    informFailure(error.text(), error.cause());
  }
}

FailureClass Error::failureClass() const noexcept {
  // Masking to the low byte turns an extended result code into its primary one:
  // SQLITE_BUSY_SNAPSHOT (517) becomes SQLITE_BUSY (5).
  switch (storeCode_ & 0xFF) {
    case SQLITE_FULL:
      return FailureClass::DiskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return FailureClass::Busy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return FailureClass::ReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return FailureClass::Corrupt;
    default:
      break;
  }
  // The system error is looked at only when the store code matched no class.
  switch (systemError_) {
    case ENOSPC:
    case EDQUOT:
      return FailureClass::DiskFull;
    case EROFS:
    case EACCES:
    case EPERM:
      return FailureClass::ReadOnly;
    default:
      return FailureClass::Other;
  }
}

}  // namespace noctaris

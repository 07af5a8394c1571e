/*
 * Wraps SQLite's default VFS in one registered as the new default, so databases opened while a
 * FullDisk lives go through it. Each opened file is a File header followed by the real VFS's own
 * file, and every method except write forwards to that real file. The write counter and flag are
 * static, shared by all FullDisk objects.
 */
#pragma once

#include <sqlite3.h>

namespace noctaris::test {

// A disk that fills up under the store: SQLite's files go through the system's own VFS, but from
// a chosen write on every write fails with SQLITE_FULL, as on a disk with no room left.
class FullDisk {
 public:
  FullDisk() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "noctaris-full-disk";
    // Each file SQLite allocates holds the File header and, right after it, room for the real
    // VFS's file, which open places at file + 1.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pNext = nullptr;
    vfs_.xOpen = &open;
    // Registering with 1 makes this the default VFS, so a store opened without naming one uses it;
    // the destructor unregisters it.
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FullDisk() { sqlite3_vfs_unregister(&vfs_); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // The disk is full after `writes` more writes; never with -1.
  static void fillAfter(int writes) {
    writesLeft_ = writes;
    filled_ = false;
  }
  // A write has failed since fillAfter.
  static bool filled() { return filled_; }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
  };
  static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  static int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    File* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    const int rc = real_->xOpen(real_, name, file->real, flags, outFlags);
    // SQLite calls xClose only on a file whose pMethods is set, so the wrapper takes its methods
    // only when the real open left a file to close.
    file->base.pMethods = file->real->pMethods ? &methods_ : nullptr;
    return rc;
  }
  static int write(sqlite3_file* f, const void* data, int size, sqlite3_int64 offset) {
    // The count stays at zero once reached: with fillAfter(2) the first write leaves 1, the second
    // 0, and the third and every later write fail without reaching the real file. A negative count
    // is never decremented, so -1 never fills.
    if (writesLeft_ == 0) {
      filled_ = true;
      return SQLITE_FULL;
    }
    if (writesLeft_ > 0) --writesLeft_;
    return real(f)->pMethods->xWrite(real(f), data, size, offset);
  }

  static inline sqlite3_vfs* real_ = nullptr;
  static inline int writesLeft_ = -1;
  static inline bool filled_ = false;
  // Version 3 of the table, listing every method through xUnfetch; each forwards to the real file
  // except write.
  static inline const sqlite3_io_methods methods_ = {
      3,
      [](sqlite3_file* f) {
        const int rc = real(f)->pMethods->xClose(real(f));
        // After the real file is closed, the wrapper no longer counts as an open file.
        f->pMethods = nullptr;
        return rc;
      },
      [](sqlite3_file* f, void* data, int size, sqlite3_int64 offset) {
        return real(f)->pMethods->xRead(real(f), data, size, offset);
      },
      &write,
      [](sqlite3_file* f, sqlite3_int64 size) {
        return real(f)->pMethods->xTruncate(real(f), size);
      },
      [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
      [](sqlite3_file* f, sqlite3_int64* size) {
        return real(f)->pMethods->xFileSize(real(f), size);
      },
      [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
      [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
      [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
      [](sqlite3_file* f, int op, void* arg) {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
      },
      [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
      [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
      [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
      },
      [](sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
      },
      [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
      [](sqlite3_file* f, int deleteFlag) {
        return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
      },
      [](sqlite3_file* f, sqlite3_int64 offset, int size, void** out) {
        return real(f)->pMethods->xFetch(real(f), offset, size, out);
      },
      [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
        return real(f)->pMethods->xUnfetch(real(f), offset, page);
      },
  };
  sqlite3_vfs vfs_;
};

}  // namespace noctaris::test

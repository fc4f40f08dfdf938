/*
 * Stands between SQLite and its default VFS: vfs_open puts the real file behind a FaultyFile
 * header in the block SQLite allocates, and the file methods forward to that real file. Reads,
 * writes and syncs first ask the owning FaultyVfs through should_fail, which counts the call and
 * decides under a mutex whether the armed fault strikes. Open files point back to that object, so
 * they must be closed while it lives. The helpers at the end repeat a test body over successive
 * fault places and check a database's integrity.
 */
#include "core/testing/faulty_vfs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/store/store.h"
#include "core/testing/test_store.h"

namespace vellumark::testing {
namespace {

// A file of the faulty VFS: its own header, then the wrapped VFS's file.
struct FaultyFile {
  // Must stay the first member: SQLite holds only the address of this sqlite3_file, and faulty()
  // casts it back to the whole struct.
  sqlite3_file base;
  FaultyVfs* owner;
  sqlite3_file* real;
};

// The header size rounded up to a multiple of 16, so that the real file behind it is aligned: a
// header of 24 bytes puts it at 32.
constexpr std::size_t kRealOffset = (sizeof(FaultyFile) + 15) & ~std::size_t{15};

FaultyFile* faulty(sqlite3_file* f) {
  return reinterpret_cast<FaultyFile*>(f);
}
sqlite3_file* real(sqlite3_file* f) {
  return faulty(f)->real;
}

// Both full and short_write report SQLITE_FULL; only io_error depends on the kind of call.
int error_for(FaultyVfs::Call call, FaultyVfs::Fault fault) {
  if (fault != FaultyVfs::Fault::io_error) return SQLITE_FULL;
  switch (call) {
    case FaultyVfs::Call::write:
      return SQLITE_IOERR_WRITE;
    case FaultyVfs::Call::sync:
      return SQLITE_IOERR_FSYNC;
    case FaultyVfs::Call::read:
      return SQLITE_IOERR_READ;
  }
  return SQLITE_IOERR;
}

int file_close(sqlite3_file* f) {
  sqlite3_file* r = real(f);
  return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}

int file_read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  // Left unset until should_fail answers true, so it may be read only inside that branch.
  FaultyVfs::Fault fault;
  if (faulty(f)->owner->should_fail(FaultyVfs::Call::read, &fault))
    return error_for(FaultyVfs::Call::read, fault);
  return real(f)->pMethods->xRead(real(f), data, amount, offset);
}

int file_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  FaultyVfs::Fault fault;
  if (faulty(f)->owner->should_fail(FaultyVfs::Call::write, &fault)) {
    // Of 4096 bytes the first 2048 are written at the offset. A write of one byte has no half and
    // simply fails. The inner result is dropped because the caller hears SQLITE_FULL either way.
    if (fault == FaultyVfs::Fault::short_write && amount > 1)
      (void)real(f)->pMethods->xWrite(real(f), data, amount / 2, offset);
    return error_for(FaultyVfs::Call::write, fault);
  }
  return real(f)->pMethods->xWrite(real(f), data, amount, offset);
}

int file_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return real(f)->pMethods->xTruncate(real(f), size);
}

int file_sync(sqlite3_file* f, int flags) {
  FaultyVfs::Fault fault;
  if (faulty(f)->owner->should_fail(FaultyVfs::Call::sync, &fault))
    return error_for(FaultyVfs::Call::sync, fault);
  return real(f)->pMethods->xSync(real(f), flags);
}

int file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real(f)->pMethods->xFileSize(real(f), size);
}
int file_lock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xLock(real(f), level);
}
int file_unlock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xUnlock(real(f), level);
}
int file_check_reserved(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int file_control(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int file_sector_size(sqlite3_file* f) {
  return real(f)->pMethods->xSectorSize(real(f));
}
int file_device_characteristics(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int file_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int file_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void file_shm_barrier(sqlite3_file* f) {
  real(f)->pMethods->xShmBarrier(real(f));
}
int file_shm_unmap(sqlite3_file* f, int delete_flag) {
  return real(f)->pMethods->xShmUnmap(real(f), delete_flag);
}
int file_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  // Pages read straight from a mapping would pass the read faults by: none are handed out.
  (void)f, (void)offset, (void)amount;
  *out = nullptr;
  // SQLITE_OK with a null page makes SQLite fall back on xRead, where the read fault is checked.
  return SQLITE_OK;
}
int file_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  (void)f, (void)offset, (void)page;
  return SQLITE_OK;
}

// The initializer is positional, so the entries must keep the field order of sqlite3_io_methods.
// Version 3 announces the shared-memory and fetch methods as present.
const sqlite3_io_methods kMethods = {
    3,
    file_close,
    file_read,
    file_write,
    file_truncate,
    file_sync,
    file_size,
    file_lock,
    file_unlock,
    file_check_reserved,
    file_control,
    file_sector_size,
    file_device_characteristics,
    file_shm_map,
    file_shm_lock,
    file_shm_barrier,
    file_shm_unmap,
    file_fetch,
    file_unfetch,
};

// The constructor stores the wrapped VFS in pAppData. The forwarders pass that VFS, not the
// wrapper, to its own methods, since a VFS method expects to be given its own object.
sqlite3_vfs* real_vfs(sqlite3_vfs* vfs) {
  return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

}  // namespace

// The VFS is the first member of what the object registers, so its address is that of the
// whole (FaultyVfs::Registered).
FaultyVfs* FaultyVfs::owner_of(sqlite3_vfs* vfs) {
  return reinterpret_cast<Registered*>(vfs)->owner;
}

namespace {

int vfs_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  FaultyFile* file = faulty(f);
  file->owner = nullptr;
  file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kRealOffset);
  // SQLite calls xClose on a file only when pMethods is set, so it stays null until there is a
  // wrapped file to close.
  f->pMethods = nullptr;
  sqlite3_vfs* inner = real_vfs(vfs);
  const int rc = inner->xOpen(inner, name, file->real, flags, out_flags);
  // Tests pMethods rather than rc, because a VFS may fail to open and still set it, which obliges
  // the caller to close. Such a file is wrapped like a good one and the failing rc returned, so
  // that SQLite's xClose reaches the real file through file_close.
  if (file->real->pMethods == nullptr) return rc;
  if (file->real->pMethods->iVersion < 3) {
    // Every method of the wrapper forwards; a file without them cannot be wrapped.
    file->real->pMethods->xClose(file->real);
    return SQLITE_CANTOPEN;
  }
  file->owner = FaultyVfs::owner_of(vfs);
  f->pMethods = &kMethods;
  return rc;
}

int vfs_delete(sqlite3_vfs* v, const char* name, int sync_dir) {
  return real_vfs(v)->xDelete(real_vfs(v), name, sync_dir);
}
int vfs_access(sqlite3_vfs* v, const char* name, int flags, int* out) {
  return real_vfs(v)->xAccess(real_vfs(v), name, flags, out);
}
int vfs_full_pathname(sqlite3_vfs* v, const char* name, int size, char* out) {
  return real_vfs(v)->xFullPathname(real_vfs(v), name, size, out);
}
void* vfs_dl_open(sqlite3_vfs* v, const char* name) {
  return real_vfs(v)->xDlOpen(real_vfs(v), name);
}
void vfs_dl_error(sqlite3_vfs* v, int size, char* out) {
  real_vfs(v)->xDlError(real_vfs(v), size, out);
}
void (*vfs_dl_sym(sqlite3_vfs* v, void* handle, const char* symbol))(void) {
  return real_vfs(v)->xDlSym(real_vfs(v), handle, symbol);
}
void vfs_dl_close(sqlite3_vfs* v, void* handle) {
  real_vfs(v)->xDlClose(real_vfs(v), handle);
}
int vfs_randomness(sqlite3_vfs* v, int size, char* out) {
  return real_vfs(v)->xRandomness(real_vfs(v), size, out);
}
int vfs_sleep(sqlite3_vfs* v, int micros) {
  return real_vfs(v)->xSleep(real_vfs(v), micros);
}
int vfs_current_time(sqlite3_vfs* v, double* out) {
  return real_vfs(v)->xCurrentTime(real_vfs(v), out);
}
int vfs_last_error(sqlite3_vfs* v, int size, char* out) {
  return real_vfs(v)->xGetLastError(real_vfs(v), size, out);
}
int vfs_current_time64(sqlite3_vfs* v, sqlite3_int64* out) {
  return real_vfs(v)->xCurrentTimeInt64(real_vfs(v), out);
}

}  // namespace

FaultyVfs::FaultyVfs() {
  if (sqlite3_initialize() != SQLITE_OK) std::abort();
  real_ = sqlite3_vfs_find(nullptr);
  // Version 2 is the first with xCurrentTimeInt64, which vfs_current_time64 calls without a check.
  if (real_ == nullptr || real_->iVersion < 2) std::abort();
  registered_.owner = this;
  sqlite3_vfs& vfs = registered_.vfs;
  // Version 2 ends at xCurrentTimeInt64; the system-call methods that version 3 adds are not
  // forwarded, so they must not be announced.
  vfs.iVersion = 2;
  // SQLite allocates this many bytes for each file, so it has to cover the header, its padding and
  // the wrapped VFS's own file.
  vfs.szOsFile = static_cast<int>(kRealOffset) + real_->szOsFile;
  vfs.mxPathname = real_->mxPathname;
  vfs.zName = "vellumark-faulty";
  vfs.pAppData = real_;
  vfs.xOpen = vfs_open;
  vfs.xDelete = vfs_delete;
  vfs.xAccess = vfs_access;
  vfs.xFullPathname = vfs_full_pathname;
  vfs.xDlOpen = vfs_dl_open;
  vfs.xDlError = vfs_dl_error;
  vfs.xDlSym = vfs_dl_sym;
  vfs.xDlClose = vfs_dl_close;
  vfs.xRandomness = vfs_randomness;
  vfs.xSleep = vfs_sleep;
  vfs.xCurrentTime = vfs_current_time;
  vfs.xGetLastError = vfs_last_error;
  vfs.xCurrentTimeInt64 = vfs_current_time64;
  if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) std::abort();
}

FaultyVfs::~FaultyVfs() {
  // SQLite keeps a pointer to the VFS inside this object, so it must be taken off the list before
  // the memory goes. Registering real_ again with 1 only makes it the default once more.
  sqlite3_vfs_unregister(&registered_.vfs);
  sqlite3_vfs_register(real_, 1);
}

// Everything changes under the lock, so a call on another thread meets either the old arming or
// the new one. counts_ is not reset, so calls() goes on from its earlier total.
void FaultyVfs::fail_at(Call call, int nth, Fault fault, bool persistent) {
  std::lock_guard lock(mutex_);
  armed_ = true;
  call_ = call;
  fault_ = fault;
  nth_ = nth;
  seen_ = 0;
  persistent_ = persistent;
  fired_ = false;
}

// fired_ keeps its value, so a test can heal first and still ask whether the fault struck.
void FaultyVfs::heal() {
  std::lock_guard lock(mutex_);
  armed_ = false;
}

std::int64_t FaultyVfs::calls(Call call) const {
  return counts_[static_cast<int>(call)].load();
}

bool FaultyVfs::should_fail(Call call, Fault* fault) {
  // Counted before the armed check, so calls() includes calls made while nothing is armed.
  ++counts_[static_cast<int>(call)];
  std::lock_guard lock(mutex_);
  if (!armed_ || call != call_) return false;
  ++seen_;
  // With nth_ at 3, calls 1 and 2 pass, call 3 fails, and call 4 fails only if the fault is
  // persistent.
  if (seen_ < nth_ || (seen_ > nth_ && !persistent_)) return false;
  fired_ = true;
  *fault = fault_;
  return true;
}

void for_each_fault_place(
    std::initializer_list<DiskFault> faults,
    const std::function<void(FaultyVfs& vfs, const std::function<void()>& arm)>& body) {
  for (const DiskFault& fault : faults) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(fault.what) + " at call " + std::to_string(n));
      FaultyVfs vfs;
      // The lambda refers to this run's vfs and n, so the body must not keep it. Calling it again
      // restarts the count.
      body(vfs, [&] { vfs.fail_at(fault.call, n, fault.fault, fault.persistent); });
      // An unfired fault means the body made fewer than n such calls after arming, so a larger n
      // could not strike either: an operation with four writes runs for n from 1 to 5. A fatal
      // failure also ends this fault's places, though each later fault still gets its first run.
      if (!vfs.fired() || ::testing::Test::HasFatalFailure()) break;
    }
  }
}

std::string integrity_check(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK)
    return std::string("integrity_check could not run: ") + sqlite3_errmsg(db);
  std::string out;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (!out.empty()) out += "; ";
    out += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  // A step that fails midway keeps the problems gathered so far and appends the error, so the
  // result never equals a bare "ok".
  if (rc != SQLITE_DONE) out += std::string(" (") + sqlite3_errmsg(db) + ")";
  sqlite3_finalize(stmt);
  return out;
}

// The store opens through whichever VFS is the default at that moment, so a fault still armed can
// strike here too; heal it first.
std::string reopened_integrity(const std::filesystem::path& data_dir) {
  auto store = Store::open(data_dir, test_key());
  if (!store) return "the store does not open: " + to_string(store.error());
  return integrity_check(store->conn().handle());
}

}  // namespace vellumark::testing

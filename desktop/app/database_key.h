#pragma once
// The database key in the desktop's keyring, and opening the memory with it, setting an
// unreadable memory aside when its key is gone.
//
// The key is 32 random bytes, kept as a generic-password item (service
// "app.vellumark.desktop", account "database-key") holding 64 lower-case hexadecimal
// characters. It is never written to disk and never logged. Main thread, during set-up.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/store/store.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/keyring.h"
#include "desktop/state/app_identity.h"

namespace vellumark::app {

inline constexpr const char* kUnusableKeyAccountPrefix = "database-key-unusable-";
inline constexpr const char* kStartupNotice =
    "Your previous memory couldn't be unlocked (its key was removed from the system keychain), "
    "so Vellumark started a fresh one.";

struct KeyFailure {
  enum class Kind {
    missing_for_existing,  // no usable item while "memory.sqlite" exists: recoverable
    keyring_unavailable,   // the keyring could not answer (locked, denied, not running)
    store_failed,          // a new key could not be kept
  };
  Kind kind;
  Error error;
};

// The 32-byte key: the stored one when usable; otherwise, when no memory exists yet, a new
// one stored first (an unusable stored value is kept under "database-key-unusable-" and a
// time stamp before it is replaced). A keyring that cannot answer is never taken for a
// missing item.
std::expected<std::string, KeyFailure> database_key(const std::filesystem::path& data_dir,
                                                    Keyring& keyring, Clock& clock);

// The item's text as a key: white space trimmed at both ends, hexadecimal of either case,
// exactly 32 bytes; none otherwise.
std::optional<std::string> decode_key(std::string_view text);

struct OpenedStore {
  Store store;
  std::optional<std::string> notice;  // the start-up notice after a recovery
};

// Creates the data folder (private), gets the key and opens the store. When the key of an
// existing memory is gone, sets "memory.sqlite" and its "-wal" and "-shm" companions aside
// as "memory-unreadable-<%Y%m%d%H%M%S>.sqlite[-wal|-shm]" (one local time stamp for all),
// makes a new key and opens a fresh store with the notice. When any existing file cannot be
// set aside, the ones already moved are put back and nothing is opened. A store that fails
// to open with a key that was found is an error; its files are left untouched.
Result<OpenedStore> open_store_or_recover(const std::filesystem::path& data_dir, Keyring& keyring,
                                          Clock& clock);

}  // namespace vellumark::app

#pragma once
// The clipboard collector: what the user copies. Once a second (vm-clipboard) it looks at
// the clipboard's change count, and only when it moved at the clipboard itself: a picture
// is saved as a PNG file in the clipboard folder (readable by the user alone) and recorded;
// text is recorded after what looks secret is taken out. Copies made inside the
// application or while a private browser window is in front, copies marked concealed or
// transient by other programs (password managers among them), and a copy equal to the
// previous one of its kind are skipped. Text refused as
// a secret or as code is counted per day ("lib:clip_skipped:" and the day).
//
// Log target vellumark_app::collectors::clipboard. Copied text is never logged.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/store/event.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/facilities.h"
#include "desktop/state/app_state.h"
#include "desktop/state/browser_seen.h"
#include "desktop/state/collector.h"

namespace vellumark::app {

// Types whose presence on the clipboard means the copy must not be recorded.
const std::array<std::string_view, 7>& concealed_pasteboard_types();
// The type Linux password managers set, with the value "secret", on what they copy.
inline constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";

// 64-bit FNV-1a over the first 4,096 bytes of every 32,768-byte stride, XORed with the
// length: two copies of equal length that agree in every sampled block count as the same.
std::uint64_t sampled_fingerprint(std::span<const std::uint8_t> data);

// "Clipboard 2024-05-01 at 09.15.42.png" for the local time `local`; from the second copy in
// the same second on, " 2", " 3", ... before ".png".
std::string clipboard_picture_name(DateTime local, int copy_number = 1);

// Writes a copied picture into `folder` under the first free name for its local time, with
// mode 0600; never replaces a file. Returns the path written.
Result<std::filesystem::path> save_clipboard_picture(const std::filesystem::path& folder,
                                                     DateTime local,
                                                     std::span<const std::uint8_t> png);

struct ClipboardConfig {
  std::filesystem::path folder;  // where copied pictures are kept
  SharedEngine engine;           // only for the count of refused copies
  bool save_pictures = false;    // clipboard_screenshots
  bool keep_text = false;        // remember_copied_text
  // What the browsers' extensions say of the focus (private windows); none: not known.
  std::shared_ptr<BrowserSeen> browser_seen = nullptr;
};

struct ClipboardSources {
  Clock* clock = nullptr;
  Pasteboard* pasteboard = nullptr;
  FrontWindowSource* front = nullptr;
};

// The thread's state; a restart starts from the change count of that moment.
struct ClipboardState {
  std::int64_t last_change_count = 0;
  std::optional<std::uint64_t> last_picture;
  std::optional<std::uint64_t> last_text;
};

// One pass (what follows the one-second wait).
void clipboard_pass(ClipboardState& state, const ClipboardConfig& config,
                    const ClipboardSources& sources, const Sender<Event>& tx);

class ClipboardCollector final : public Collector {
 public:
  ClipboardCollector(ClipboardConfig config, const Facilities& platform);

  std::string_view name() const override { return "clipboard"; }
  std::vector<std::uint8_t> codes() const override { return {}; }
  // Creates the clipboard folder (and its parents) first; when that fails, no thread starts.
  Result<std::vector<std::thread>> start(Sender<Event> tx, StopFlag stop) override;

 private:
  ClipboardConfig config_;
  ClipboardSources sources_;
  Sleeper* sleeper_;
};

}  // namespace vellumark::app

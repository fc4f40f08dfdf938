#pragma once
// The page server's pictures: what the addresses of picture_address.h answer, made on the
// run time's blocking pool without the engine's mutex, so the pages show them with
// `<img src>` instead of asking a command for a data URL.
//
//   /thumb/<id>        the event's stored thumbnail, as the command "thumbnail" reads it
//                      (a JPEG); none when it has none
//   /lib-thumb/<path>  as the command "lib_thumb" makes it for a path (a JPEG, cached in
//                      "artifacts/lib-thumbs"), but only for a file the memory lists (the
//                      store's file look-up) or one handed to the pages this run
//                      (HandedFiles); none for any other path, without touching the file
//   /icon/<path>       as the command "quick_icon" makes it (a 64 × 64 PNG, one per target
//                      and process, shared with the command), but only for an application
//                      that the quick-search bar's index lists
//
// Anything that is not one of those, cannot be read or cannot be made is "not found": the
// page shows its placeholder. Nothing here names a path in the log.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/commands/dispatcher/runtime.h"
#include "desktop/commands/pictures/picture_address.h"
#include "desktop/platform/embedded_asset.h"
#include "desktop/state/app_handle.h"

namespace vellumark::app {

// The picture an address names, made on the calling thread (a blocking worker: it reads
// files and may decode a picture of up to 60 MiB); none for "not found".
std::optional<EmbeddedAsset> make_page_picture(const AppHandle& app, const PictureAddress& address);

// Serves the addresses for a shell or a test host: at most `at_once` pictures are made at a
// time (a screen full of tiles never fills the blocking pool that the commands share), the
// others wait in the order they came. Thread-safe.
class PagePictures {
 public:
  // `app` gives the handle when a request comes: none before set-up made it (then nothing
  // is found). `runtime` outlives every request; once it stops, what waits is not found.
  PagePictures(std::function<std::optional<AppHandle>()> app, TaskRuntime& runtime,
               std::size_t at_once = 3);
  PagePictures(const PagePictures&) = delete;
  PagePictures& operator=(const PagePictures&) = delete;

  // Starts answering a request's path; returns at once. `done` is called exactly once: with
  // the picture or none from a blocking worker, at once for a path that names nothing, or
  // with none when the run time stops before the picture was made.
  void serve(std::string request_path, AssetReply done);

  // claims and serve for the shell (the object outlives the shell's run).
  MadeAssets made_assets();

 private:
  // Shared with the work in flight, which may end after this object (a run time stopping
  // drops it then).
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace vellumark::app

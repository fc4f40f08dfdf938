/*
 * Hands out updaters with no script of their own: each step takes its result from the
 * FakeSelfUpdate that built the updater and adds a line to its steps, under its mutex. The line is
 * added before the failure text is checked, so a refused step shows up too.
 */
#include "desktop/platform/fake/fake_self_update.h"

namespace vellumark::app {
namespace {

class ScriptedUpdater : public Updater {
 public:
  explicit ScriptedUpdater(FakeSelfUpdate& owner) : owner_(owner) {}

  Result<std::optional<UpdateOffer>> check() override {
    std::lock_guard lock(owner_.mutex);
    owner_.steps.push_back("check");
    if (owner_.fail_check) return fail(*owner_.fail_check);
    // An unset offer is a success without a value, not an error.
    return owner_.offer;
  }
  Result<DownloadedUpdate> download(const UpdateOffer& offer) override {
    std::lock_guard lock(owner_.mutex);
    owner_.steps.push_back("download " + offer.version);
    if (owner_.fail_download) return fail(*owner_.fail_download);
    // Nothing is fetched or written. The version carries over, so "download 2.5.0" is followed by
    // "install 2.5.0".
    return DownloadedUpdate{offer.version, "/nonexistent/package.tar"};
  }
  Result<void> install(const DownloadedUpdate& update) override {
    std::lock_guard lock(owner_.mutex);
    owner_.steps.push_back("install " + update.version);
    if (owner_.fail_install) return fail(*owner_.fail_install);
    return {};
  }

 private:
  // Held by reference, so the facility must outlive its updaters.
  FakeSelfUpdate& owner_;
};

}  // namespace

Result<std::unique_ptr<Updater>> FakeSelfUpdate::build(const UpdaterSettings& settings) {
  std::lock_guard lock(mutex);
  steps.push_back("build");
  settings_seen.push_back(settings);
  if (fail_build) return fail(*fail_build);
  return std::unique_ptr<Updater>(std::make_unique<ScriptedUpdater>(*this));
}

}  // namespace vellumark::app

// The page server: the pages' web context and the "vellumark" scheme that serves the pages
// and their files from the asset table, each with its type and the content security policy,
// and the made assets (the pictures) for the pages that may reach the native side.
#include <filesystem>

#include "desktop/platform/linux/gtk_main_thread.h"
#include "desktop/platform/linux/gtk_shell_impl.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, e);
  g_error_free(e);
}

void finish_with_asset(WebKitURISchemeRequest* request, EmbeddedAsset asset,
                       const std::string& default_policy) {
  const std::string mime = std::move(asset.mime);
  const std::string policy = asset.policy.empty() ? default_policy : std::move(asset.policy);
  // The web view reads the stream after this returns: the stream owns the bytes.
  auto* bytes = new std::string(std::move(asset.bytes));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer b) { delete static_cast<std::string*>(b); }, bytes);
  const auto size = static_cast<gint64>(g_bytes_get_size(body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  // Headers given here replace the response's own, and WebKit's nosniff check reads the
  // type from them: without "Content-Type" among them every style sheet is refused
  // (scripts are not checked that way, so the pages ran unstyled).
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// A made asset (a picture) goes only to a page that may call the native side, and is
// finished on the main thread once it is ready; the request is kept until then.
void serve_made(WebKitURISchemeRequest* request, GtkShell::Impl* self, std::string path) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  std::string label;
  if (!view || !self->accepting_window(view, &label, "a picture for") || !self->made_assets.serve)
    return finish_not_found(request);
  g_object_ref(request);
  self->made_assets.serve(
      std::move(path),
      [request, policy = self->config.content_security_policy](std::optional<EmbeddedAsset> asset) {
        post_to_main([request, policy, asset = std::move(asset)]() mutable {
          if (asset)
            finish_with_asset(request, std::move(*asset), policy);
          else
            finish_not_found(request);
          g_object_unref(request);
        });
      });
}

// The request's path is the asset's key ("/index.html"); the origin's root is the main page.
void serve(WebKitURISchemeRequest* request, GtkShell::Impl* self) {
  const GtkShellConfig& config = self->config;
  const char* requested = webkit_uri_scheme_request_get_path(request);
  std::string path = requested ? requested : "";
  if (self->made_assets.claims && self->made_assets.claims(path))
    return serve_made(request, self, std::move(path));
  if (path.empty() || path == "/") path = "/index.html";
  auto asset = config.assets ? config.assets(path) : std::nullopt;
  if (!asset) return finish_not_found(request);
  finish_with_asset(request, std::move(*asset), config.content_security_policy);
}

// WebKitWebDriver's session drives the main window's view.
void drive_main_window(WebKitWebContext* context, GtkShell::Impl* self) {
  g_signal_connect(
      context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                           auto* self = static_cast<GtkShell::Impl*>(d);
                           auto* w = self->find(self->config.main_window.label);
                           if (!w) return nullptr;
                           gtk_widget_show(w->window);
                           return w->view;
                         }),
                         data);
      }),
      self);
}

}  // namespace

void GtkShell::Impl::make_context() {
  if (config.before_storage) {
    if (auto ready = config.before_storage(); !ready) {
      refusal = to_string(ready.error());
      return;
    }
  }
  const fs::path cache = fs::path(g_get_user_cache_dir()) / config.app_id;
  WebKitWebsiteDataManager* data = nullptr;
  if (!config.web_data_dir.empty()) {
    std::error_code ec;
    fs::create_directories(config.web_data_dir, ec);
    fs::permissions(config.web_data_dir, fs::perms::owner_all, ec);
    data = webkit_website_data_manager_new("base-data-directory", config.web_data_dir.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new(nullptr);
  }
  context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(
      context, "vellumark",
      +[](WebKitURISchemeRequest* r, gpointer d) {
        serve(r, static_cast<GtkShell::Impl*>(d));
      },
      this, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(sec, "vellumark");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "vellumark");
  // The pages are the program's own, served from memory and never navigated back to: no
  // memory cache of resources and no back-forward cache of pages.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_automation_allowed(context, config.allow_automation);
  if (config.allow_automation) drive_main_window(context, this);
}

}  // namespace vellumark::app

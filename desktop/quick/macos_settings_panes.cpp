#include "desktop/quick/macos_settings_panes.h"

#include <string>

namespace vellumark::app {

namespace {

struct Pane {
  const char* name;
  const char* pane;
  std::vector<std::string> keywords;
};

const std::vector<Pane>& panes() {
  static const std::vector<Pane> table = {
      {"Wi\u2011Fi", "com.apple.wifi-settings-extension", {"wifi", "wireless", "internet"}},
      {"Bluetooth", "com.apple.BluetoothSettings", {"headphones", "airpods"}},
      {"Network", "com.apple.Network-Settings.extension", {"ethernet", "vpn", "proxy", "internet"}},
      {"Notifications", "com.apple.Notifications-Settings.extension", {"alerts", "banners"}},
      {"Sound",
       "com.apple.Sound-Settings.extension",
       {"volume", "speaker", "microphone input", "audio"}},
      {"Focus", "com.apple.Focus-Settings.extension", {"do not disturb", "dnd"}},
      {"Screen Time", "com.apple.Screen-Time-Settings.extension", {"app limits", "downtime"}},
      {"General", "com.apple.systempreferences.GeneralSettings", {}},
      {"About This Mac",
       "com.apple.SystemProfiler.AboutExtension",
       {"serial number", "macos version", "about"}},
      {"Software Update",
       "com.apple.Software-Update-Settings.extension",
       {"update macos", "upgrade"}},
      {"Storage", "com.apple.settings.Storage", {"disk space", "free space"}},
      {"Login Items", "com.apple.LoginItems-Settings.extension", {"open at login", "startup apps"}},
      {"Language & Region",
       "com.apple.Localization-Settings.extension",
       {"language", "region", "date format"}},
      {"Date & Time", "com.apple.Date-Time-Settings.extension", {"clock", "time zone"}},
      {"Sharing",
       "com.apple.Sharing-Settings.extension",
       {"airdrop", "file sharing", "screen sharing", "computer name"}},
      {"Time Machine", "com.apple.Time-Machine-Settings.extension", {"backup"}},
      {"Appearance",
       "com.apple.Appearance-Settings.extension",
       {"dark mode", "light mode", "accent colour", "accent color"}},
      {"Accessibility",
       "com.apple.Accessibility-Settings.extension",
       {"zoom", "voiceover", "larger text"}},
      {"Control Centre",
       "com.apple.ControlCenter-Settings.extension",
       {"control center", "menu bar"}},
      {"Siri", "com.apple.Siri-Settings.extension", {"apple intelligence"}},
      {"Privacy & Security",
       "com.apple.settings.PrivacySecurity.extension",
       {"privacy", "security", "permissions", "filevault"}},
      {"Accessibility permission",
       "com.apple.preference.security?Privacy_Accessibility",
       {"privacy accessibility"}},
      {"Location Services",
       "com.apple.preference.security?Privacy_LocationServices",
       {"location", "gps"}},
      {"Camera access", "com.apple.preference.security?Privacy_Camera", {"camera", "webcam"}},
      {"Microphone access",
       "com.apple.preference.security?Privacy_Microphone",
       {"microphone", "mic"}},
      {"Full Disk Access", "com.apple.preference.security?Privacy_AllFiles", {"disk access"}},
      {"Desktop & Dock",
       "com.apple.Desktop-Settings.extension",
       {"dock", "hot corners", "stage manager", "mission control"}},
      {"Displays",
       "com.apple.Displays-Settings.extension",
       {"display", "monitor", "resolution", "night shift", "brightness"}},
      {"Wallpaper", "com.apple.Wallpaper-Settings.extension", {"background", "desktop picture"}},
      {"Screen Saver", "com.apple.ScreenSaver-Settings.extension", {}},
      {"Battery", "com.apple.Battery-Settings.extension", {"low power mode", "energy", "power"}},
      {"Lock Screen", "com.apple.Lock-Screen-Settings.extension", {"sleep", "screen off"}},
      {"Touch ID & Password",
       "com.apple.Touch-ID-Settings.extension",
       {"fingerprint", "password", "touch id"}},
      {"Users & Groups",
       "com.apple.Users-Groups-Settings.extension",
       {"users", "accounts", "guest"}},
      {"Passwords", "com.apple.Passwords-Settings.extension", {}},
      {"Internet Accounts",
       "com.apple.Internet-Accounts-Settings.extension",
       {"mail accounts", "email accounts"}},
      {"Keyboard",
       "com.apple.Keyboard-Settings.extension",
       {"keyboard shortcuts", "input sources", "dictation"}},
      {"Mouse", "com.apple.Mouse-Settings.extension", {"scrolling", "pointer"}},
      {"Trackpad", "com.apple.Trackpad-Settings.extension", {"gestures", "tap to click"}},
      {"Printers & Scanners",
       "com.apple.Print-Scan-Settings.extension",
       {"printer", "scanner", "print"}},
  };
  return table;
}

}  // namespace

std::vector<QuickItem> macos_settings_panes() {
  std::vector<QuickItem> items;
  for (const Pane& p : panes()) {
    std::string target = std::string("x-apple.systempreferences:") + p.pane;
    items.push_back(QuickItem{"settings:" + target, "setting", p.name, p.keywords, target});
  }
  return items;
}

}  // namespace vellumark::app

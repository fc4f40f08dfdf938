/*
 * Checks how session_kind classes a desktop from its environment variables, and which facilities
 * are then reported as missing. Each test builds a fake environment with env_of, so the variables
 * of the machine that runs the tests play no part. The first test goes through a table of
 * environments; the second asks for the sentences, one facility at a time and as whole lists.
 */
#include "desktop/platform/linux/session_kind.h"

#include <gtest/gtest.h>

#include <map>

namespace vellumark::app {
namespace {

// The returned lookup owns its map, so it may outlive the call. A name not in the map gives
// nullopt, which is not the same as a variable set to the empty string.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SessionKindTest, TellsTheDesktopFromTheSessionVariables) {
  struct Case {
    std::map<std::string, std::string> vars;
    DesktopKind expected;
  };
  const Case cases[] = {
      {{{"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, DesktopKind::x11},
      {{{"DISPLAY", ":0"}}, DesktopKind::x11},
      {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
       DesktopKind::gnome_wayland},
      {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
       DesktopKind::gnome_wayland},
      {{{"XDG_SESSION_TYPE", "Wayland"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, DesktopKind::kde_wayland},
      {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "sway"}},
       DesktopKind::wlroots_wayland},
      {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "Hyprland"}},
       DesktopKind::wlroots_wayland},
      {{{"XDG_SESSION_TYPE", "wayland"}}, DesktopKind::other_wayland},
      // No session type: a Wayland socket decides.
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
       DesktopKind::gnome_wayland},
      // "GNOMEx" is not GNOME: the list is split, not searched.
      {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "GNOMEx"}},
       DesktopKind::other_wayland},
      // A terminal in an X11 session started from a Wayland one keeps the session's type.
      {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}}, DesktopKind::x11},
  };
  for (const Case& c : cases) {
    // Names the failing row, in the map's key order: "XDG_CURRENT_DESKTOP=KDE
    // XDG_SESSION_TYPE=Wayland ".
    std::string where;
    for (const auto& [k, v] : c.vars) where += k + "=" + v + " ";
    EXPECT_EQ(session_kind(env_of(c.vars)).desktop, c.expected) << where;
  }
}

TEST(SessionKindTest, SaysWhatEachDesktopCannotGive) {
  // An empty display still sets DISPLAY, to "": the cases below expect that to count as having no
  // XWayland.
  const auto kind = [](std::string desktop, std::string display) {
    return session_kind(env_of({{"XDG_SESSION_TYPE", "wayland"},
                                {"XDG_CURRENT_DESKTOP", desktop},
                                {"DISPLAY", display}}));
  };
  const SessionKind x11 = session_kind(env_of({{"DISPLAY", ":0"}}));
  EXPECT_TRUE(unavailable_sentences(x11, false).empty());

  const SessionKind gnome = kind("GNOME", ":1");
  EXPECT_FALSE(unavailable_sentence(gnome, Facility::clipboard));
  EXPECT_FALSE(unavailable_sentence(gnome, Facility::idle, false));
  EXPECT_FALSE(unavailable_sentence(gnome, Facility::shortcut));
  EXPECT_TRUE(unavailable_sentence(gnome, Facility::front_window));

  // The last argument alone decides the idle sentence here: the same session has none with true
  // and one with false.
  const SessionKind sway = kind("sway", ":1");
  EXPECT_FALSE(unavailable_sentence(sway, Facility::idle, true));
  EXPECT_TRUE(unavailable_sentence(sway, Facility::idle, false));
  EXPECT_TRUE(unavailable_sentence(sway, Facility::shortcut));
  EXPECT_TRUE(unavailable_sentence(kind("sway", ""), Facility::clipboard));
  EXPECT_EQ(unavailable_sentences(kind("sway", ""), false).size(), 4u);
  // A compositor that hears every copy and lists the windows: neither is missing, even
  // without XWayland.
  SessionKind offering = kind("sway", "");
  // Set by hand on the result, as the fake environment has no variable for either flag.
  offering.data_control = true;
  offering.window_list = true;
  EXPECT_FALSE(unavailable_sentence(offering, Facility::clipboard));
  EXPECT_FALSE(unavailable_sentence(offering, Facility::front_window));
  // With both flags set and true passed for idle, the four sentences counted above shrink to one.
  EXPECT_EQ(unavailable_sentences(offering, true).size(), 1u);  // the shortcut alone
  SessionKind clipboard_only = kind("KDE", "");
  clipboard_only.data_control = true;
  EXPECT_FALSE(unavailable_sentence(clipboard_only, Facility::clipboard));
  EXPECT_TRUE(unavailable_sentence(clipboard_only, Facility::front_window));

  const auto by_name = unavailable_by_facility(gnome, true);
  // An assertion that stops the test, since begin() of an empty map must not be dereferenced
  // below.
  ASSERT_EQ(by_name.size(), 1u);
  EXPECT_EQ(by_name.begin()->first, "front_window");
}

}  // namespace
}  // namespace vellumark::app

#include "core/library/source_name.h"

#include <gtest/gtest.h>

namespace vellumark {
namespace {

TEST(HostSourceName, KnownServicesAndCleanedHosts) {
  struct Case {
    std::string host;
    SourceName source;
  } cases[] = {
      {"mail.google.com", {"gmail", "Gmail", "G"}},
      {"web.whatsapp.com", {"whatsapp", "WhatsApp", "W"}},
      {"drive.google.com", {"google-drive", "Google Drive", "G"}},  // two words, one hyphen
      {"chatgpt.com", {"chatgpt", "ChatGPT", "C"}},
      {"files.slack.com", {"slack", "Slack", "S"}},  // a subdomain of a service host
      {"acme.enterprise.slack.com", {"slack", "Slack", "S"}},
      {"  www.Slack.COM \n", {"slack", "Slack", "S"}},
      // A look-alike that only ends with the same letters is not the service.
      {"notslack.com", {"notslack.com", "notslack.com", "N"}},
      {"slack.com.evil.example", {"slack.com.evil.example", "slack.com.evil.example", "S"}},
      // Other hosts: trimmed, one lower-case "www." removed, lower-cased.
      {"  www.Example.ORG  ", {"example.org", "example.org", "E"}},
      {"www.www.example.org", {"www.example.org", "www.example.org", "W"}},
      // An upper-case prefix is lower-cased only after the removal, so it stays.
      {"WWW.Example.org", {"www.example.org", "www.example.org", "W"}},
      {"192.168.1.20", {"192.168.1.20", "192.168.1.20", "1"}},
      {"ñandú.example", {"ñandú.example", "ñandú.example", "ñ"}},
      {"", {"", "", "?"}},
      {"   ", {"", "", "?"}},
  };
  for (const Case& c : cases) EXPECT_EQ(host_source_name(c.host), c.source) << c.host;
}

}  // namespace
}  // namespace vellumark

#include <gtest/gtest.h>

#include <string>

#include "platform/Internet.h"
#include "support/Wine.h"
#include "transport/HTTP.h"

namespace ptzd {
namespace {

std::string Shown(const UrlComponents& url) {
  return url.Scheme + "(" + std::to_string(url.SchemeNumber) + ") " + url.UserName + ":" + url.Password +
         "@" + url.HostName + ":" + std::to_string(url.Port) + " " + url.UrlPath + " " + url.ExtraInfo;
}

TEST(CrackUrl, SplitsWithoutDecoding) {
  struct Row {
    const char* url;
    const char* components;
    const char* notUnderWine = nullptr;
  };
  for (const auto& [url, components, notUnderWine] : {
           Row{"http://camera", "http(3) :@camera:80  "},  // no path
           {"HTTP://Camera:8080/a/../b.cgi?x=1&y=%20#f", "HTTP(3) :@Camera:8080 /a/../b.cgi ?x=1&y=%20#f"},
           {"https://camera/", "https(4) :@camera:443 / "},
           {"ftp://camera/x", "ftp(1) :@camera:21 /x "},
           {"http://camera?a=1", "http(3) :@camera:80  ?a=1"},  // no path, and yet a query
           {"http://camera/a#b?c", "http(3) :@camera:80 /a #b?c", "cuts at the question mark"},
           {"http://u@camera/", "http(3) u:@camera:80 / "},
           {"http://u:p:w@camera/", "http(3) u:p:w@camera:80 / "},      // a colon in the password
           {"http://u:p%40w@camera/", "http(3) u:p%40w@camera:80 / "},  // nothing is decoded
           {"http://u:p@w@camera/", "http(3) u:p@w@camera:80 / "},      // an "@" in the password
           {"http://camera/a@b:c", "http(3) :@camera:80 /a@b:c "},      // no login after the path began
           {"http:///a", "http(3) :@:80 /a "},
           {"camera:8080", "camera(-1) :@:0 8080 "},  // taken for a scheme
       }) {
    if (test::LeftOutUnderWine(url, notUnderWine)) continue;
    UrlComponents found;
    ASSERT_TRUE(SystemInternet().CrackUrl(url, found)) << url;
    EXPECT_EQ(Shown(found), components) << url;
  }
}

TEST(CrackUrl, RefusesWhatIsNoUrl) {
  struct Row {
    std::string url;
    std::uint32_t error;
  };
  constexpr std::uint32_t insufficientBuffer = 122;
  for (const auto& [url, error] : {
           Row{"camera1", SystemErrorUnrecognizedScheme},
           {"10.0.0.5/path:x", SystemErrorUnrecognizedScheme},
           {"http://" + std::string(300, 'h') + "/", insufficientBuffer},
           {"http://" + std::string(200, 'u') + "@camera/", insufficientBuffer},
           {"http://u:" + std::string(200, 'p') + "@camera/", insufficientBuffer},
           {"http://camera/" + std::string(3000, 'p'), insufficientBuffer},
       }) {
    UrlComponents found;
    EXPECT_FALSE(SystemInternet().CrackUrl(url, found)) << url;
    EXPECT_EQ(SystemInternet().LastError(), error) << url;
  }
}

TEST(CrackUrl, LeavesRoomForLongQueries) {
  UrlComponents found;
  ASSERT_TRUE(SystemInternet().CrackUrl("http://camera/a?" + std::string(10000, 'q'), found));
  EXPECT_EQ(found.ExtraInfo.size(), 10001U);
}

TEST(ParseUrl, TakesBareHosts) {
  struct Row {
    const char* text;
    const char* components;
  };
  constexpr auto nothing = "(0) :@:0  ";
  for (const auto& [text, components] : {
           Row{"http://camera:81/a?b", "http(3) :@camera:81 /a ?b"},
           {"camera1", "http(3) :@camera1:80  "},
           {"camera1:8080", "http(3) :@camera1:8080  "},
           {"192.168.0.90:8080", "http(3) :@192.168.0.90:8080  "},
           {"u:p@10.0.0.5:81/x", "http(3) u:p@10.0.0.5:81 /x "},
           {"camera1:99999", nothing},  // would wrap around to 34463
           {"http://camera1:99999/", nothing},
           {"", nothing},
       })
    EXPECT_EQ(Shown(ParseUrl(text)), components) << text;
  if (!test::UnderWine()) {  // whose brackets are another matter
    EXPECT_EQ(Shown(ParseUrl("u:p@[fe80::1]:81/x")), "http(3) u:p@[fe80::1]:81 /x ");
    EXPECT_EQ(Shown(ParseUrl("[::1]:99999")), nothing);
  }
}

}  // namespace
}  // namespace ptzd

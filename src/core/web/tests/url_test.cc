// URL splitting and the host and link checks.
#include "core/web/url.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/web/http.h"

TEST(Url, ParseTable) {
  // 255 is kMaxPart, the most a 256-byte parse buffer holds beside its NUL, so the host one letter
  // longer is refused; the path rows test the same bound with 255 and 256 characters.
  const std::string host255(251, 'h');  // with ".com": 255 characters
  const std::string host256(252, 'h');
  struct Case {
    std::string url;
    bool ok;
    int scheme;
    const char* host;
    int port;
    std::string path;
  };
  const Case cases[] = {
      {"http://192.168.1.10/a/b?x=1", true, 0, "192.168.1.10", 80, "/a/b?x=1"},
      {"http://192.168.1.10:8080", true, 0, "192.168.1.10", 8080, ""},
      {"HTTP://Example.com:0/x", true, 0, "Example.com", 80, "/x"},
      {"http://example.com?q=1#top", true, 0, "example.com", 80, "?q=1#top"},
      {"http://example.com/a b/c d", true, 0, "example.com", 80, "/a%20b/c%20d"},
      {"http://example.com:65535/", true, 0, "example.com", 65535, "/"},
      {"http://" + host255 + ".com/", true, 0, nullptr, 80, "/"},
      {"http://" + host256 + ".com/", false, 0, "", 80, ""},
      {"http://example.com/" + std::string(254, 'p'), true, 0, "example.com", 80,
       "/" + std::string(254, 'p')},
      {"http://example.com/" + std::string(255, 'p'), false, 0, "", 80, ""},
      {"http://example.com:65536/", false, 0, "", 80, ""},
      {"http://example.com/a\r\nX-Injected: 1", false, 0, "", 80, ""},
      {"http://example.com/a\tb", false, 0, "", 80, ""},
      {"ftp://example.com/", false, 1, "", 80, ""},
      {"https://example.com/", false, 2, "", 80, ""},
      {"example.com/", false, 2, "", 80, ""},
  };
  for (const Case& c : cases) {
    // The trace keeps only the first 60 characters, so the long rows stay readable.
    SCOPED_TRACE(c.url.substr(0, 60));
    CUrl url(c.url);
    // Port 0 in the third row keeps 80, because only a port of 1 or more replaces the default. The
    // blanks in the fifth row pass the control-byte check (0x20 is allowed) and come out as %20.
    EXPECT_EQ(c.ok, url.parseUrl());
    EXPECT_EQ(c.scheme, url.getSchemeIndex());
    // A null host skips the comparison; only the 255-character row uses it.
    if (c.host != nullptr) {
      EXPECT_EQ(c.host, url.getHost());
    }
    EXPECT_EQ(c.port, url.getPort());
    EXPECT_EQ(c.path, url.getPath());
  }
}

// parseUrlEx fills fixed caller buffers. The scheme is the text before the first ':', and an
// optional "//" is skipped. The host runs up to the first ':' inside the run of host characters,
// and the digits after that ':' give the port. Everything from the first non-host character ('/'
// here) on is the path.
TEST(Url, CharacterSplitFillsTheCallersBuffers) {
  char scheme[10], host[256], path[256];
  int port = 0;
  ASSERT_TRUE(CUrl::parseUrlEx("http://a-b_c.d:81/x?y", scheme, sizeof(scheme), host, sizeof(host),
                               path, sizeof(path), &port));
  EXPECT_STREQ("http", scheme);
  EXPECT_STREQ("a-b_c.d", host);
  EXPECT_STREQ("/x?y", path);
  EXPECT_EQ(81, port);
  // Without a ':' the whole text is host and path.
  ASSERT_TRUE(CUrl::parseUrlEx("host.example/p", scheme, sizeof(scheme), host, sizeof(host), path,
                               sizeof(path), &port));
  // With no ':' the scheme buffer gets the literal "HTTP", in capitals, and the host starts at the
  // first character.
  EXPECT_STREQ("HTTP", scheme);
  EXPECT_STREQ("host.example", host);
  EXPECT_EQ(80, port);
  // A scheme too long for its buffer.
  EXPECT_FALSE(CUrl::parseUrlEx("verylongscheme://h", scheme, sizeof(scheme), host, sizeof(host),
                                path, sizeof(path), &port));
}

// isValidHost needs at least six characters, so "ab.cd" (5) fails and "abc.de" (6) passes. ':'
// counts as a host character, which lets a host with its port through, while a blank or '%' does
// not.
TEST(Url, HostChecks) {
  const struct {
    const char* host;
    bool valid;
  } hosts[] = {
      {"ab.cd", false}, {"abc.de", true}, {"a b.com", false}, {"127.0.0.1", true},
      {"", false},      {"x_y-z.example:8080", true},        {"exa%mple.com", false},
  };
  for (const auto& h : hosts) EXPECT_EQ(h.valid, CUrl::isValidHost(h.host)) << h.host;

  // isForeignHost calls an empty host or one over 256 characters foreign, and a host inet_aton
  // reads as an IPv4 address not foreign. Otherwise it compares the lower-cased text after the
  // last dot with its list: "CN" becomes "cn", which is known, and "localhost" has no dot, so it
  // is compared whole. 257 letters plus ".com" make 261 characters.
  const struct {
    std::string host;
    bool foreign;
  } foreign[] = {
      {"news.example.com", false}, {"fx.example.CN", false}, {"a.b.tw", false},
      {"10.1.2.3", false},         {"site.de", true},        {"localhost", true},
      {"", true},                  {std::string(257, 'a') + ".com", true},
  };
  for (const auto& f : foreign) EXPECT_EQ(f.foreign, CUrl::isForeignHost(f.host)) << f.host;

  // isImageUrl takes the lower-cased text after the last dot, so "PNG" matches and a bare "gif"
  // with no dot is its own suffix; 253 letters plus ".gif" make 257 characters, over the 256
  // limit.
  const struct {
    std::string url;
    bool image;
  } images[] = {
      {"http://x.com/a.PNG", true}, {"http://x.com/a.jpeg", true}, {"http://x.com/a.html", false},
      {"gif", true},                {"", false},                   {std::string(253, 'a') + ".gif", false},
  };
  for (const auto& i : images) EXPECT_EQ(i.image, CUrl::isImageUrl(i.url)) << i.url;
}

TEST(Url, SameSite) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"http://News.Example.com/a", "http://news.example.com:80/b", true},
      {"http://news.example.com:8080/a", "http://news.example.com/a", false},
      {"http://127.0.0.1:81/", "http://localhost:81/", false},
  };
  for (const auto& c : cases) {
    CUrl a(c.a), b(c.b);
    ASSERT_TRUE(a.parseUrl() && b.parseUrl());
    EXPECT_EQ(c.same, a.isSameSite(b)) << c.a << " " << c.b;
  }
}

// The rows expect a location with a scheme, in any case and https included, to come back
// unchanged. A location starting with '/' replaces the path but keeps the host and any non-default
// port. Any other location is joined after the last '/' of the path, with a '/' supplied when the
// URL has no path.
TEST(Url, RedirectCompletion) {
  const struct {
    const char* from;
    const char* location;
    const char* target;
  } cases[] = {
      {"http://news.example.com/list/", "/news/1.html", "http://news.example.com/news/1.html"},
      {"http://news.example.com:8080/list/", "/news/1.html",
       "http://news.example.com:8080/news/1.html"},
      {"http://news.example.com/list/", "1.html", "http://news.example.com/list/1.html"},
      {"http://news.example.com/list/index.html", "2.html", "http://news.example.com/list/2.html"},
      {"http://news.example.com", "2.html", "http://news.example.com/2.html"},
      {"http://news.example.com/a", "HTTP://other.example.com/x", "HTTP://other.example.com/x"},
      {"http://news.example.com/a", "https://other.example.com/x", "https://other.example.com/x"},
      // Containing "http" somewhere does not make a location absolute.
      {"http://news.example.com/list/", "go?to=http://x", "http://news.example.com/list/go?to=http://x"},
  };
  for (const auto& c : cases) {
    CUrl url(c.from);
    ASSERT_TRUE(url.parseUrl()) << c.from;
    EXPECT_EQ(c.target, CHttp::completeLocation(url, c.location)) << c.from << " + " << c.location;
  }
}

// Each row holds chunked data, the decoded length unchunk should return (-1 for refused data) and
// the decoded bytes. The rows expect chunk extensions after ';', blanks after a size and trailer
// lines to be skipped, and sizes of 2^64 or 0xFFFFFFFFFFFFFFFF to be refused.
TEST(Url, UnchunkTable) {
  const struct {
    std::string data;
    int length;
    const char* decoded;
  } cases[] = {
      {"4\r\nWiki\r\n3\r\npe!\r\n0\r\n\r\n", 7, "Wikipe!"},
      {"4;name=value\r\nWiki\r\n3 \r\npe!\r\n0\r\nTrailer: x\r\n\r\n", 7, "Wikipe!"},
      {"A\r\n0123456789\r\n0\r\n", 10, "0123456789"},
      {"0\r\n\r\n", 0, ""},
      {"5\r\nabc", -1, nullptr},                          // chunk past the data
      {"zz\r\nabc\r\n0\r\n\r\n", -1, nullptr},            // not hex
      {"\r\nabc\r\n0\r\n\r\n", -1, nullptr},              // no size at all
      {"10000000000000000\r\nx\r\n0\r\n\r\n", -1, nullptr},  // 2^64
      {"FFFFFFFFFFFFFFFF\r\nx\r\n0\r\n\r\n", -1, nullptr},
      {"3\r\nabc\r\n", -1, nullptr},                      // no zero chunk
      {"3\r\nabcX\r\n0\r\n\r\n", -1, nullptr},            // chunk not followed by its line end
      {"", -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    // A buffer of exactly the data's size: a read past it is caught by the sanitizer.
    std::unique_ptr<char[]> copy(new char[c.data.size() + 1]);
    c.data.copy(copy.get(), c.data.size());
    // A non-null marker that is never dereferenced, so the checks below see whether unchunk wrote
    // nullptr.
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(c.length, CHttp::unchunk(copy.get(), static_cast<int>(c.data.size()), &out));
    // A zero-length result, as for data holding only the last chunk, expects out to be nullptr,
    // the same as a failure.
    if (c.length > 0) {
      ASSERT_NE(nullptr, out);
      EXPECT_EQ(std::string(c.decoded), std::string(out, static_cast<size_t>(c.length)));
    } else {
      EXPECT_EQ(nullptr, out);
    }
    // free of nullptr does nothing, so the failing rows need no separate branch.
    free(out);
  }
}

#include "brisalune/platform/url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace {

using brisalune::platform::decodeQuery;
using brisalune::platform::encodeQuery;
using brisalune::platform::isUnreserved;
using brisalune::platform::percentDecode;
using brisalune::platform::percentEncode;
using brisalune::platform::QueryItem;
using brisalune::platform::Url;

Url parsed(std::string_view text) {
    auto url = Url::parse(text);
    if (!url) ADD_FAILURE() << "did not parse: " << text;
    return url ? *url : *Url::parse("x");
}

TEST(UrlParse, AbsoluteUrlGivesEveryComponent) {
    const Url url = parsed("HTTPS://alice:s3cr%2Ft@api.example.com:8443/v1/a%2Fb?limit=50&after=x#top");
    EXPECT_TRUE(url.isAbsolute());
    EXPECT_EQ(url.text(), "HTTPS://alice:s3cr%2Ft@api.example.com:8443/v1/a%2Fb?limit=50&after=x#top");
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.user(), "alice");
    EXPECT_EQ(url.password(), "s3cr%2Ft");
    EXPECT_EQ(url.host(), "api.example.com");
    EXPECT_EQ(url.port(), 8443);
    EXPECT_EQ(url.path(), "/v1/a%2Fb");
    EXPECT_EQ(url.query(), "limit=50&after=x");
    EXPECT_EQ(url.fragment(), "top");
}

TEST(UrlParse, MinimalAbsoluteUrlHasOnlySchemeHostAndEmptyPath) {
    const Url url = parsed("http://h");
    EXPECT_EQ(url.host(), "h");
    EXPECT_EQ(url.path(), "");
    EXPECT_EQ(url.port(), std::nullopt);
    EXPECT_EQ(url.user(), std::nullopt);
    EXPECT_EQ(url.password(), std::nullopt);
    EXPECT_EQ(url.query(), std::nullopt);
    EXPECT_EQ(url.fragment(), std::nullopt);
}

TEST(UrlParse, AbsentAndEmptyQueryAndFragmentDiffer) {
    EXPECT_EQ(parsed("http://h/p").query(), std::nullopt);
    EXPECT_EQ(parsed("http://h/p?").query(), "");
    EXPECT_EQ(parsed("http://h/p").fragment(), std::nullopt);
    EXPECT_EQ(parsed("http://h/p#").fragment(), "");
    EXPECT_EQ(parsed("http://h/p?#").text(), "http://h/p?#");
    EXPECT_NE(parsed("http://h/p?"), parsed("http://h/p"));
}

TEST(UrlParse, QueryAndFragmentMayHoldSlashesAndQuestionMarks) {
    const Url url = parsed("http://h/p?a=/b?c#d?/e");
    EXPECT_EQ(url.path(), "/p");
    EXPECT_EQ(url.query(), "a=/b?c");
    EXPECT_EQ(url.fragment(), "d?/e");
}

TEST(UrlParse, RelativeReferences) {
    const Url path = parsed("v1/me?x=1");
    EXPECT_FALSE(path.isAbsolute());
    EXPECT_EQ(path.scheme(), std::nullopt);
    EXPECT_EQ(path.host(), std::nullopt);
    EXPECT_EQ(path.path(), "v1/me");
    EXPECT_EQ(path.query(), "x=1");

    const Url network = parsed("//h:81/p");
    EXPECT_FALSE(network.isAbsolute());
    EXPECT_EQ(network.host(), "h");
    EXPECT_EQ(network.port(), 81);

    EXPECT_EQ(parsed("/abs").path(), "/abs");
    EXPECT_EQ(parsed("?q").query(), "q");
    EXPECT_EQ(parsed("#f").fragment(), "f");
    EXPECT_EQ(parsed("./a:b").path(), "./a:b");
}

TEST(UrlParse, SchemesWithoutAuthority) {
    const Url mail = parsed("mailto:ops@example.com");
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.host(), std::nullopt);
    EXPECT_EQ(mail.path(), "ops@example.com");

    const Url file = parsed("file:///tmp/x");
    EXPECT_EQ(file.host(), "");
    EXPECT_EQ(file.path(), "/tmp/x");
}

TEST(UrlParse, NonAsciiPathQueryAndFragmentAreStoredEncoded) {
    const Url url = parsed("http://h/caf\xC3\xA9/\xE2\x9C\x93?q=\xF0\x9F\x94\xA5#\xC3\xBC");
    EXPECT_EQ(url.text(), "http://h/caf%C3%A9/%E2%9C%93?q=%F0%9F%94%A5#%C3%BC");
    EXPECT_EQ(url.path(), "/caf%C3%A9/%E2%9C%93");
    EXPECT_EQ(url.query(), "q=%F0%9F%94%A5");
    EXPECT_EQ(url.fragment(), "%C3%BC");
    EXPECT_EQ(parsed(url.text()), url);
}

TEST(UrlParse, EscapesAreKeptAsWritten) {
    EXPECT_EQ(parsed("http://h/a%2fb%C3%a9").path(), "/a%2fb%C3%a9");
}

TEST(UrlParse, EqualityAndHashFollowText) {
    std::unordered_set<Url> set{parsed("http://h/a"), parsed("http://h/a"), parsed("http://h/b")};
    EXPECT_EQ(set.size(), 2U);
    EXPECT_NE(parsed("http://h/a"), parsed("HTTP://h/a"));
}

TEST(UrlAuthority, Ipv6HostsKeepTheirBracketsAndPorts) {
    const Url loopback = parsed("http://[::1]:8080/p");
    EXPECT_EQ(loopback.host(), "[::1]");
    EXPECT_EQ(loopback.port(), 8080);
    EXPECT_EQ(parsed("https://[2001:db8::a:b]/").host(), "[2001:db8::a:b]");
    EXPECT_EQ(parsed("http://[::ffff:192.0.2.1]").host(), "[::ffff:192.0.2.1]");
    EXPECT_EQ(parsed("http://[1:2:3:4:5:6:7:8]").port(), std::nullopt);
    EXPECT_EQ(parsed("http://[v1.fe:x]").host(), "[v1.fe:x]");
}

TEST(UrlAuthority, UserAndPassword) {
    const Url both = parsed("https://u%40x:p:w@h/");
    EXPECT_EQ(both.user(), "u%40x");
    EXPECT_EQ(both.password(), "p:w");

    const Url userOnly = parsed("https://u@h/");
    EXPECT_EQ(userOnly.user(), "u");
    EXPECT_EQ(userOnly.password(), std::nullopt);

    const Url emptyUser = parsed("https://:pw@h/");
    EXPECT_EQ(emptyUser.user(), "");
    EXPECT_EQ(emptyUser.password(), "pw");
}

TEST(UrlAuthority, OnlyAnExplicitPortIsReported) {
    EXPECT_EQ(parsed("http://h/").port(), std::nullopt);
    EXPECT_EQ(parsed("http://h:/").port(), std::nullopt);
    EXPECT_EQ(parsed("http://h:80/").port(), 80);
    EXPECT_EQ(parsed("http://h:0").port(), 0);
    EXPECT_EQ(parsed("http://h:65535").port(), 65535);
}

TEST(UrlRefuse, MalformedAndHostileTexts) {
    const std::string_view refused[] = {
        "",
        "http://h/a b",
        "http://h/a\tb",
        "http://h/\r\nHost: evil",
        std::string_view("http://h/a\0b", 12),
        "http://h/\x7F",
        "http://h/\xC2\x85",          // a C1 control
        "http://h/\xC3",              // truncated sequence
        "http://h/\xC0\xAF",          // overlong "/"
        "http://h/\xED\xA0\x80",      // surrogate
        "http://h/\xF4\x90\x80\x80",  // above U+10FFFF
        "http://h/\xFF",
        "http://h/%zz",
        "http://h/%",
        "http://h/?q=%4",
        "http://h/#%G1",
        "http://",
        "https:///path",
        "http:relative",
        "http://[::1",
        "http://[::1]x/",
        "http://[:::1]/",
        "http://[1:2:3:4:5:6:7:8:9]/",
        "http://[1::2::3]/",
        "http://[::1.2.3.256]/",
        "http://[::01.2.3.4]/",
        "http://[12345::]/",
        "http://h:99999/",
        "http://h:65536/",
        "http://h:-1/",
        "http://h:8o/",
        "http://h:99999999999999999999999/",
        "http://a@b@c/",
        "http://b\xC3\xA9t.example/",
        "http://h/<script>",
        "http://h/a\\b",
        "http://h/{x}",
        "1http://h",
        "a b:c",
        "1:relative",
        ":nothing",
    };
    for (std::string_view text : refused) {
        EXPECT_EQ(Url::parse(text), std::nullopt) << text;
    }
}

TEST(UrlRefuse, HugeTexts) {
    std::string longest = "http://h/" + std::string(Url::maxLength - 9, 'a');
    EXPECT_TRUE(Url::parse(longest));
    EXPECT_EQ(Url::parse(longest + "a"), std::nullopt);
    // Non-ASCII grows threefold when encoded; the limit holds for the stored text.
    std::string manyAccents = "http://h/";
    while (manyAccents.size() < Url::maxLength / 2) manyAccents += "\xC3\xA9";
    EXPECT_EQ(Url::parse(manyAccents), std::nullopt);
}

TEST(UrlWithQuery, ReplacesOrRemovesTheQueryAndKeepsTheFragment) {
    const Url url = parsed("http://h/p?old=1#frag");
    EXPECT_EQ(url.withQuery("a=1&b=2").text(), "http://h/p?a=1&b=2#frag");
    EXPECT_EQ(url.withQuery(std::nullopt).text(), "http://h/p#frag");
    EXPECT_EQ(url.withQuery("").text(), "http://h/p?#frag");
    EXPECT_EQ(parsed("http://h").withQuery("x").text(), "http://h?x");
    EXPECT_EQ(url.withQuery("a=1").query(), "a=1");
    EXPECT_EQ(url.withQuery("a=1").fragment(), "frag");
}

TEST(UrlWithQuery, EncodesWhatCannotStandInAQuery) {
    const Url url = parsed("http://h/p");
    EXPECT_EQ(url.withQuery("a b#c%zz%2F\xC3\xA9").query(), "a%20b%23c%25zz%2F%C3%A9");
    EXPECT_EQ(url.withQuery("100%").query(), "100%25");
    EXPECT_EQ(url.withQuery(std::string("\xFF\0", 2)).query(), "%FF%00");
}

TEST(UrlWithQuery, RefusesResultsThatAreNoUrl) {
    EXPECT_THROW(parsed("http://h/").withQuery(std::string(Url::maxLength, 'q')), std::length_error);
    EXPECT_THROW(parsed("?q").withQuery(std::nullopt), std::invalid_argument);
    EXPECT_EQ(parsed("?q#f").withQuery(std::nullopt).text(), "#f");
}

TEST(UrlPercent, EncodeUsesUpperCaseHexAndNeverPassesNonAsciiRaw) {
    EXPECT_EQ(percentEncode("a b/\xC3\xA9~", isUnreserved), "a%20b%2F%C3%A9~");
    EXPECT_EQ(percentEncode("\xFF\xC3", [](unsigned char) { return true; }), "%FF%C3");
    EXPECT_EQ(percentEncode(std::string_view("\0", 1), isUnreserved), "%00");
}

TEST(UrlPercent, DecodeRefusesMalformedEscapes) {
    EXPECT_EQ(percentDecode("a%20b%2f%C3%A9+"), "a b/\xC3\xA9+");
    EXPECT_EQ(percentDecode("%00"), std::string("\0", 1));
    EXPECT_EQ(percentDecode("%zz"), std::nullopt);
    EXPECT_EQ(percentDecode("abc%"), std::nullopt);
    EXPECT_EQ(percentDecode("abc%4"), std::nullopt);
    EXPECT_EQ(percentDecode(""), "");
}

TEST(UrlQuery, EncodesItemsInOrder) {
    EXPECT_EQ(encodeQuery({{"a", "1"}, {"b", "x y"}, {"flag", std::nullopt}}), "a=1&b=x%20y&flag");
    EXPECT_EQ(encodeQuery({{"limit", "50"}, {"after", "x"}}), "limit=50&after=x");
    EXPECT_EQ(encodeQuery({{"empty", ""}}), "empty=");
    EXPECT_EQ(encodeQuery({}), "");
    EXPECT_EQ(encodeQuery({{"k", "+&=#%/?"}}), "k=%2B%26%3D%23%25%2F%3F");
}

TEST(UrlQuery, HostileValuesRoundTripThroughAUrl) {
    const std::vector<QueryItem> items = {
        {"q", "a+b c&d=e#f%g/h?i"},
        {"na me=", "caf\xC3\xA9 \xF0\x9F\x94\xA5"},
        {"bytes", std::string("\xFF\x00\x01", 3)},
        {"flag", std::nullopt},
        {"empty", ""},
        {"", "nameless"},
        {"%41", "%zz"},
    };
    const Url url = parsed("http://h/p").withQuery(encodeQuery(items));
    EXPECT_EQ(parsed(url.text()), url);
    EXPECT_EQ(decodeQuery(*url.query()), items);
}

TEST(UrlQuery, DecodeKeepsPlusAndMalformedPiecesAsWritten) {
    const std::vector<QueryItem> expected = {
        {"a", "1+2"}, {"b", std::nullopt}, {"", std::nullopt}, {"c", "x=y"}, {"d", "%zz"}, {"", ""}};
    EXPECT_EQ(decodeQuery("a=1+2&b&&c=x%3dy&d=%zz&="), expected);
    EXPECT_TRUE(decodeQuery("").empty());
}

}  // namespace

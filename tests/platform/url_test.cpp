#include <brisalune/platform/url.hpp>

#include <gtest/gtest.h>

#include <string>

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

TEST(UrlParse, AbsoluteUrlGivesEveryComponentAsWritten) {
    const Url url = parsed("HTTPS://alice:s3cr%2Ft@api.example.com:8443/v1/a%2fb?limit=50&after=/x?#d?/e");
    EXPECT_TRUE(url.isAbsolute());
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.user(), "alice");
    EXPECT_EQ(url.password(), "s3cr%2Ft");
    EXPECT_EQ(url.host(), "api.example.com");
    EXPECT_EQ(url.port(), 8443);
    EXPECT_EQ(url.path(), "/v1/a%2fb");
    EXPECT_EQ(url.query(), "limit=50&after=/x?");
    EXPECT_EQ(url.fragment(), "d?/e");

    EXPECT_EQ(parsed("http://h").path(), "");
    EXPECT_EQ(parsed("http://h").query(), std::nullopt);
}

TEST(UrlParse, AbsentAndEmptyQueryAndFragmentDiffer) {
    EXPECT_EQ(parsed("http://h/p?").query(), "");
    EXPECT_EQ(parsed("http://h/p#").fragment(), "");
    EXPECT_EQ(parsed("http://h/p?#").text(), "http://h/p?#");
    EXPECT_NE(parsed("http://h/p?"), parsed("http://h/p"));
}

TEST(UrlParse, RelativeReferencesAndSchemesWithoutAuthority) {
    const Url path = parsed("v1/me?x=1");
    EXPECT_FALSE(path.isAbsolute());
    EXPECT_EQ(path.path(), "v1/me");
    EXPECT_EQ(parsed("//h:81/p").port(), 81);
    EXPECT_EQ(parsed("./a:b").path(), "./a:b");

    EXPECT_EQ(parsed("mailto:ops@example.com").path(), "ops@example.com");
    EXPECT_EQ(parsed("file:///tmp/x").host(), "");
}

TEST(UrlParse, NonAsciiPathQueryAndFragmentAreStoredEncoded) {
    const Url url = parsed("http://h/caf\xC3\xA9/\xE2\x9C\x93?q=\xF0\x9F\x94\xA5#\xC3\xBC");
    EXPECT_EQ(url.text(), "http://h/caf%C3%A9/%E2%9C%93?q=%F0%9F%94%A5#%C3%BC");
    EXPECT_EQ(parsed(url.text()), url);
}

TEST(UrlAuthority, UserInfoIpLiteralsAndPorts) {
    const Url both = parsed("https://u%40x:p:w@h/");
    EXPECT_EQ(both.user(), "u%40x");
    EXPECT_EQ(both.password(), "p:w");
    EXPECT_EQ(parsed("https://u@h/").password(), std::nullopt);
    EXPECT_EQ(parsed("https://:pw@h/").user(), "");

    const Url loopback = parsed("http://[::1]:8080/p");
    EXPECT_EQ(loopback.host(), "[::1]");
    EXPECT_EQ(loopback.port(), 8080);
    EXPECT_EQ(parsed("http://[::ffff:192.0.2.1]").host(), "[::ffff:192.0.2.1]");
    EXPECT_EQ(parsed("http://[v1.fe:x]").host(), "[v1.fe:x]");
    EXPECT_EQ(parsed("http://h:/").port(), std::nullopt);
    EXPECT_EQ(parsed("http://h:65535").port(), 65535);
}

TEST(UrlRefuse, MalformedAndHostileTexts) {
    const std::string_view refused[] = {
        "",
        "http://h/a b",
        "http://h/\r\nHost: evil",
        std::string_view("http://h/a\0b", 12),
        "http://h/\x7F",
        "http://h/\xC2\x85",      // C1 control
        "http://h/\xC0\xAF",      // overlong
        "http://h/\xED\xA0\x80",  // surrogate
        "http://h/%zz",
        "http://h/#%G1",
        "http://",
        "https:///path",
        "http:relative",  // http without a host
        "http://[::1",
        "http://[::1]x/",
        "http://[1:2:3:4:5:6:7:8:9]/",
        "http://[1::2::3]/",
        "http://[::1.2.3.256]/",
        "http://[::01.2.3.4]/",
        "http://[12345::]/",
        "http://h:65536/",
        "http://h:8o/",
        "http://h:99999999999999999999999/",
        "http://a@b@c/",
        "http://b\xC3\xA9t.example/",
        "http://h/<script>",
        "1http://h",
        ":nothing",
    };
    for (std::string_view text : refused) EXPECT_EQ(Url::parse(text), std::nullopt) << text;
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
    EXPECT_EQ(parsed("?q#f").withQuery(std::nullopt).text(), "#f");
}

TEST(UrlWithQuery, EncodesWhatCannotStandInAQueryAndRefusesWhatIsNoUrl) {
    const Url url = parsed("http://h/p");
    EXPECT_EQ(url.withQuery("a b#c%zz%2F\xC3\xA9").query(), "a%20b%23c%25zz%2F%C3%A9");
    EXPECT_EQ(url.withQuery(std::string("\xFF\0", 2)).query(), "%FF%00");
    EXPECT_THROW(url.withQuery(std::string(Url::maxLength, 'q')), std::length_error);
    EXPECT_THROW(parsed("?q").withQuery(std::nullopt), std::invalid_argument);
}

TEST(UrlPercent, EncodeNeverPassesNonAsciiRawAndDecodeRefusesMalformedEscapes) {
    EXPECT_EQ(percentEncode("a b/\xC3\xA9~", isUnreserved), "a%20b%2F%C3%A9~");
    EXPECT_EQ(percentEncode("\xFF\xC3", [](unsigned char) { return true; }), "%FF%C3");
    EXPECT_EQ(percentDecode("a%20b%2f%C3%A9+"), "a b/\xC3\xA9+");
    EXPECT_EQ(percentDecode("%00"), std::string("\0", 1));
    for (const char* bad : {"%zz", "abc%", "abc%4"}) EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
}

TEST(UrlQuery, EncodesItemsInOrder) {
    EXPECT_EQ(
        encodeQuery({{"a", "1"}, {"b", "x y"}, {"flag", std::nullopt}, {"empty", ""}}), "a=1&b=x%20y&flag&empty=");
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

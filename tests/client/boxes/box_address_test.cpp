#include <brisalune/client/boxes/box_address.hpp>

#include <gtest/gtest.h>

namespace brisalune {
namespace {

platform::Url url(const char* text) { return platform::Url::parse(text).value(); }

TEST(BoxAddressTest, OnlyPlainHttpOffThisMachineTravelsInClear) {
    for (const char* clear :
         {"http://192.168.1.20:8080/",
          "http://box.lan",
          "http://127.example",
          "http://127.0.0.1.nip.io",
          "http://1127.0.0.1",
          "http://[::2]",
          "http://localhost.evil.example",
          "HTTP://box.lan",
          "http://localhost.",
          "http://127.08.0.1",  // not an address to libcurl: a name it looks up
          "http://127.000.0.1",
          "http://0177.0.0.1"}) {
        EXPECT_TRUE(sendsInClear(url(clear))) << clear;
        const auto warning = clearTextWarning(url(clear));
        ASSERT_TRUE(warning) << clear;
        EXPECT_NE(warning->find("unencrypted to " + url(clear).host().value() + "."), std::string::npos) << *warning;
    }
    for (const char* safe :
         {"https://box.lan",
          "http://localhost:3000",
          "http://LocalHost",
          "http://127.0.0.1",
          "http://127.8.9.254:1/",
          "http://[::1]:9"}) {
        EXPECT_FALSE(sendsInClear(url(safe))) << safe;
        EXPECT_EQ(clearTextWarning(url(safe)), std::nullopt) << safe;
    }
}

TEST(BoxAddressTest, LoopbackNamesNoOtherHost) {
    for (const char* host : {"127.0.0.256", "127.0.0", "127..0.1", "127.0.0.1.", "x127.0.0.1", "127.0.0.01a", "::1"})
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    // Only the canonical dotted form: other spellings may reach a name lookup on the way.
    for (const char* host : {"127.08.0.1", "127.000.0.1", "0127.0.0.1", "127.0.0.010"})
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    for (const char* host : {"127.0.0.1", "127.255.0.10", "localhost", "[::1]"})
        EXPECT_TRUE(isLoopbackHost(host)) << host;
}

TEST(BoxAddressTest, AUserNameBeforeTheHostIsCalledOutAndLeftOutOfTheAddressReached) {
    const platform::Url tricky = url("https://boxes.acme-ops.example.com:443@attacker.example/");
    EXPECT_EQ(addressReached(tricky), "https://attacker.example/");
    EXPECT_EQ(
        userInfoWarning(tricky),
        "\u201Cboxes.acme-ops.example.com:443\u201D before the \u201C@\u201D is a user name sent along, not the "
        "box: this address reaches attacker.example.");
    EXPECT_EQ(addressReached(url("http://ops@[::1]:9/box?x=1")), "http://[::1]:9/box?x=1");
    EXPECT_NE(userInfoWarning(url("http://ops@[::1]:9/box"))->find("reaches [::1]:9."), std::string::npos);
    for (const char* plain : {"https://box.example:8443/a@b", "https://box.example/?to=a@b", "http://box.lan"}) {
        EXPECT_EQ(addressReached(url(plain)), plain);
        EXPECT_EQ(userInfoWarning(url(plain)), std::nullopt) << plain;
    }
}

// Two boxes behind one server differ by their path: a key of one is no key of the other.
TEST(BoxAddressTest, TheSameBoxIsTheSameServerAndPath) {
    const platform::Url boxA = url("https://boxes.example/boxA");
    for (const char* same : {"https://boxes.example/boxA", "https://boxes.example/boxA/", "HTTPS://Boxes.Example/boxA"})
        EXPECT_TRUE(sameBox(boxA, url(same))) << same;
    for (const char* other :
         {"https://boxes.example/boxB",
          "https://boxes.example/boxa",
          "https://boxes.example/",
          "https://boxes.example",
          "https://boxes.example/boxA/x",
          "http://boxes.example/boxA",
          "https://boxes.example:8443/boxA",
          "https://other.example/boxA"})
        EXPECT_FALSE(sameBox(boxA, url(other))) << other;
    EXPECT_TRUE(sameBox(url("https://boxes.example"), url("https://boxes.example/")));
}

}  // namespace
}  // namespace brisalune

// The HTTPS API's bearer tokens (ApiTokens.txt: made, checked, revoked; only
// hashes kept) and the rate limit of failed authentications.
#include <sys/stat.h>

#include "ServerTestSupport.h"
#include "http/FailedAuthenticationsUnit.h"
#include "settings/ApiTokensUnit.h"

namespace portello::test {
namespace {

TEST(ApiTokens, MadeCheckedAndRevoked) {
    TempFolder folder;
    TApiTokenFile file(folder / "ApiTokens.txt");
    const std::string desk = file.Add("desk-1", TApiRole::Desk, "2026-12-15T09:00:00");
    const std::string pms = file.Add("pms", TApiRole::Pms, "2026-12-15T09:00:01");
    EXPECT_THROW(file.Add("pms", TApiRole::Read, "x"), std::invalid_argument);
    EXPECT_THROW(file.Add("a b", TApiRole::Read, "x"), std::invalid_argument);
    EXPECT_THROW(file.Add("", TApiRole::Read, "x"), std::invalid_argument);
    EXPECT_NE(desk, pms);

    // The file keeps the names, roles and hashes, never a token, for its owner only.
    const std::string text = ReadFile(file.File);
    EXPECT_EQ(text.find(desk.substr(16)), std::string::npos);
    EXPECT_NE(text.find("desk-1 desk "), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(file.File.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    TApiTokenVerifier verifier(file.File);
    struct Case {
        std::string token;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {desk, "desk-1"},
        {pms, "pms"},
        {desk, "desk-1"},                                // known by now: no slow hash again
        {desk.substr(0, desk.size() - 1) + "x", std::nullopt},  // the secret changed
        {"pt_" + pms.substr(3, 12) + desk.substr(15), std::nullopt},  // pms's id, desk's secret
        {"pt_ffffffffffff_" + desk.substr(16), std::nullopt},         // an id nobody has
        {"Bearer " + desk, std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto identity = verifier.Verify(c.token);
        EXPECT_EQ(identity ? std::optional(identity->Name) : std::nullopt, c.name) << c.token;
    }
    EXPECT_EQ(verifier.Verify(desk)->Role, TApiRole::Desk);
    EXPECT_EQ(verifier.Verify(pms)->Role, TApiRole::Pms);

    // Revoked: refused at once by the running verifier, which had it remembered.
    EXPECT_TRUE(file.Revoke("desk-1"));
    EXPECT_FALSE(file.Revoke("desk-1"));
    EXPECT_EQ(verifier.Verify(desk), std::nullopt);
    EXPECT_TRUE(verifier.Verify(pms));
    ASSERT_EQ(file.Read().size(), 1u);
    EXPECT_EQ(file.Read()[0].Name, "pms");

    // A file that is not a token file admits nobody.
    WriteFile(file.File, "pms pms not-an-id $argon2id$x 2026\n");
    EXPECT_THROW(file.Read(), std::runtime_error);
    EXPECT_EQ(verifier.Verify(pms), std::nullopt);
}

TEST(FailedAuthentications, AnAddressIsShutOutForTheRestOfTheMinute) {
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    TFailedAuthentications limit([&] { return now; });
    in_addr one{}, other{};
    one.s_addr = htonl(0x0A000001);
    other.s_addr = htonl(0x0A000002);
    for (int i = 0; i < TFailedAuthentications::MaxFailures - 1; ++i) limit.Failed(one);
    EXPECT_EQ(limit.RetryAfterSeconds(one), 0);
    now += std::chrono::seconds(20);
    limit.Failed(one);
    EXPECT_EQ(limit.RetryAfterSeconds(one), 40);
    EXPECT_EQ(limit.RetryAfterSeconds(other), 0) << "another address is not concerned";
    now += std::chrono::seconds(39);
    EXPECT_EQ(limit.RetryAfterSeconds(one), 1);
    now += std::chrono::seconds(1);
    EXPECT_EQ(limit.RetryAfterSeconds(one), 0);
    limit.Failed(one);
    EXPECT_EQ(limit.RetryAfterSeconds(one), 0) << "a new minute, a new count";
}

}  // namespace
}  // namespace portello::test

// The front-desk page in a real browser: headless chromium from the Debian
// archive, driven through its WebDriver (chromedriver, started here on a free
// port of 127.0.0.1 and ended afterwards), against Portello's core on the
// simulated workstation over HTTPS. A clerk signs in with a desk token (by the
// keyboard), cuts a new key, reads it back, sees the row among today's keys,
// switches to English and erases the card. Screenshots go to the build tree
// (front-desk-zh.png, front-desk-en.png).
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "ApiOnWorkstation.h"

extern char** environ;

namespace portello::test {
namespace {

using json = nlohmann::json;

// Debian's browser and its WebDriver (chromium, chromium-driver).
constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kChromeDriver = "/usr/bin/chromedriver";

// Flags for a browser that stays on this machine and in its own fresh profile.
const std::vector<std::string> kBrowserFlags = {
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--window-size=1280,1250"};

// chromedriver as a child process on a free port; ended (SIGTERM, reaped) with the object.
class ChromeDriver {
public:
    explicit ChromeDriver(int port) : port_(port) {
        std::string portFlag = "--port=" + std::to_string(port);
        char* argv[] = {const_cast<char*>("chromedriver"), portFlag.data(), const_cast<char*>("--silent"), nullptr};
        if (::posix_spawn(&pid_, kChromeDriver, nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start /usr/bin/chromedriver");
    }
    ~ChromeDriver() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    ChromeDriver(const ChromeDriver&) = delete;
    ChromeDriver& operator=(const ChromeDriver&) = delete;
    int Port() const { return port_; }

private:
    int port_;
    pid_t pid_ = -1;
};

// A WebDriver session: the W3C commands the test needs, over plain HTTP to chromedriver.
class Browser {
public:
    Browser(const ChromeDriver& driver, const fs::path& profile)
        : http_("http://127.0.0.1:" + std::to_string(driver.Port())) {
        for (int i = 0; i < 100 && http_.Send("GET", "/status", "", {}, 1000).Status != 200; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        json args = kBrowserFlags;
        args.push_back("--user-data-dir=" + profile.string());
        json capabilities = {{"capabilities",
                              {{"alwaysMatch",
                                {{"browserName", "chrome"},
                                 {"acceptInsecureCerts", true},
                                 {"goog:chromeOptions", {{"binary", kChromium}, {"args", args}}}}}}}};
        session_ = Command("POST", "", capabilities)["sessionId"].get<std::string>();
    }
    ~Browser() {
        if (!session_.empty()) http_.Send("DELETE", "/session/" + session_, "", {}, 30000);
    }

    void Open(const std::string& url) { Command("POST", "/url", {{"url", url}}); }
    std::string Find(const std::string& css) {
        json element = Command("POST", "/element", {{"using", "css selector"}, {"value", css}});
        return element.begin().value().get<std::string>();
    }
    void Type(const std::string& css, const std::string& text) {
        Command("POST", "/element/" + Find(css) + "/value", {{"text", text}});
    }
    void Clear(const std::string& css) { Command("POST", "/element/" + Find(css) + "/clear", json::object()); }
    void Click(const std::string& css) { Command("POST", "/element/" + Find(css) + "/click", json::object()); }
    std::string Text(const std::string& css) { return Command("GET", "/element/" + Find(css) + "/text").get<std::string>(); }
    json Script(const std::string& script) {
        return Command("POST", "/execute/sync", {{"script", script}, {"args", json::array()}});
    }
    // Waits until the script answers true (at most 20 s).
    bool WaitFor(const std::string& condition) {
        for (int i = 0; i < 200; ++i) {
            if (Script("return Boolean(" + condition + ");") == true) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void Screenshot(const fs::path& file) {
        std::string base64 = Command("GET", "/screenshot").get<std::string>();
        std::string png(base64.size(), '\0');
        std::size_t length = 0;
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(png.data()), png.size(), base64.data(), base64.size(),
                              nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
            throw std::runtime_error("the screenshot is not base64");
        png.resize(length);
        std::ofstream(file, std::ios::binary) << png;
    }

private:
    json Command(const std::string& method, const std::string& path, const json& body = nullptr) {
        THttpAnswer answer = http_.Send(method, "/session" + (session_.empty() ? "" : "/" + session_) + path,
                                        body.is_null() ? "" : body.dump(), {"Content-Type: application/json"}, 60000);
        json parsed = json::parse(answer.Body, nullptr, false);
        if (answer.Status != 200 || !parsed.is_object())
            throw std::runtime_error(method + " " + path + ": " + std::to_string(answer.Status) + " " + answer.Body);
        return parsed["value"];
    }

    THttpsClient http_;
    std::string session_;
};

int FreeLoopbackPort() {
    vt::FileDescriptor probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

class FrontDeskPageTest : public ApiOnWorkstation {};

TEST_F(FrontDeskPageTest, SignInIssueReadEraseAndSeeTheRow) {
    // Skipped (not failed) only where the browser is not installed at all;
    // scripts/install-deps.sh installs both.
    for (const char* program : {kChromium, kChromeDriver})
        if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
    StartApi();
    // The page's "today" is the browser's; the rows carry the core's clock.
    clock_.Now = LocalNow();
    ChromeDriver driver(FreeLoopbackPort());
    Browser browser(driver, folder_ / "browser-profile");
    browser.Open("https://127.0.0.1:" + std::to_string(core_->HttpApi.Port()) + "/");

    // Signing in by the keyboard: the token field has the focus; Enter submits.
    ASSERT_TRUE(browser.WaitFor("document.activeElement && document.activeElement.id === 'token'"));
    // The page speaks the browser's language; the clerk here wants Chinese.
    if (browser.Script("return document.documentElement.lang;") != "zh-CN") browser.Click("#lang");
    browser.Click("#token");
    EXPECT_EQ(browser.Text("#signin"), "登录");
    browser.Type("#token", readToken_ + "\uE007");
    ASSERT_TRUE(browser.WaitFor("document.getElementById('signin-error').textContent.length > 0"));
    EXPECT_EQ(browser.Text("#signin-error"), "这个令牌不是前台令牌（desk）。");
    browser.Clear("#token");
    browser.Type("#token", deskToken_ + "\uE007");
    ASSERT_TRUE(browser.WaitFor("!document.getElementById('desk').hidden"));
    EXPECT_EQ(browser.Text("#who"), "已登录：desk-1");

    // A new key for room 00 03 08.
    for (auto [field, value] : {std::pair{"#floor", "03"}, std::pair{"#room", "08"}, std::pair{"#guest", "张三"}}) {
        browser.Clear(field);
        browser.Type(field, value);
    }
    browser.Click("#issue-new");
    ASSERT_TRUE(browser.WaitFor("document.getElementById('result-text').className === 'good'"))
        << browser.Text("#result-text");
    const std::string cardNo = std::to_string(kCardIdentity + 8);
    EXPECT_TRUE(browser.Text("#result-text").starts_with("发卡成功 — 000308")) << browser.Text("#result-text");
    EXPECT_EQ(browser.Text("#result-cardno"), cardNo);
    EXPECT_EQ(Sql("select CardNo, RoomNo, GuestName from T_IssueCardRecord"), (Rows{{cardNo, "000308", "张三"}}));

    // Read back: the decoded card; today's keys show the row.
    browser.Click("#read-card");
    ASSERT_TRUE(browser.WaitFor("document.getElementById('result-text').textContent === '读卡成功'"));
    EXPECT_EQ(browser.Text("#result-cardno"), cardNo);
    const std::string card = browser.Text("#result-card");
    EXPECT_NE(card.find("客人卡"), std::string::npos) << card;
    EXPECT_NE(card.find("8"), std::string::npos) << card;
    ASSERT_TRUE(browser.WaitFor("document.querySelectorAll('#today-rows tr').length === 1"));
    const std::string row = browser.Text("#today-rows tr");
    EXPECT_NE(row.find("000308"), std::string::npos) << row;
    EXPECT_NE(row.find(cardNo), std::string::npos) << row;
    browser.Screenshot(fs::path(PORTELLO_SCREENSHOTS) / "front-desk-zh.png");

    // In English, erase the card.
    browser.Click("#lang");
    EXPECT_EQ(browser.Text("#read-card"), "Read card");
    EXPECT_EQ(browser.Text("#who"), "Signed in: desk-1");
    browser.Click("#erase-card");
    ASSERT_TRUE(browser.WaitFor("document.getElementById('result-text').textContent === 'Card erased'"))
        << browser.Text("#result-text");
    EXPECT_EQ(browser.Text("#result-cardno"), "—") << "an erased card has no number";
    EXPECT_EQ(ReadBackCard().kind, 20);
    browser.Clear("#stay-room");
    browser.Type("#stay-room", "000308\uE007");
    ASSERT_TRUE(browser.WaitFor("document.getElementById('stay-result').textContent.length > 0"));
    EXPECT_NE(browser.Text("#stay-result").find(cardNo), std::string::npos) << browser.Text("#stay-result");
    browser.Screenshot(fs::path(PORTELLO_SCREENSHOTS) / "front-desk-en.png");

    const std::vector<std::string> logged = Logged();
    EXPECT_EQ(Count(logged, "HTTP 127.0.0.1 desk-1 POST /v1/keys 201"), 1);
    EXPECT_EQ(Count(logged, "HTTP 127.0.0.1 desk-1 DELETE /v1/card 200"), 1);
}

}  // namespace
}  // namespace portello::test

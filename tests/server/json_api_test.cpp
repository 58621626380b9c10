// The JSON API over real HTTPS against Portello's core on the simulated
// workstation: the same card, rows and log lines as the XML protocol for equal
// requests; the refusals and their problem types; a dropped answer, a retry and
// a restart that cut no second card; the rate limit of failed authentications;
// what the listener refuses before any handler runs.
#include <thread>

#include "ApiOnWorkstation.h"
#include "protocols/JsonApiUnit.h"

namespace portello::test {
namespace {

using json = nlohmann::json;

// The body with one member set.
std::string With(const std::string& body, const std::string& name, const json& value) {
    json changed = json::parse(body);
    changed[name] = value;
    return changed.dump();
}

class JsonApiTest : public ApiOnWorkstation {
protected:
    // What a request left behind: the card's bytes, the two tables, the log
    // lines of the door-lock handling (without the request's own text and the
    // HTTP line, which differ between the two doors by nature).
    struct Trace {
        std::optional<vt::dev::MifareMemory> Card;
        Rows Rooms, Issues;
        std::vector<std::string> Lines;
        bool operator==(const Trace&) const = default;
    };
    Trace TraceSince(std::size_t logged) {
        Trace trace;
        if (auto card = EncoderState().card) trace.Card = card->chip.memory();
        trace.Rooms = Sql("select * from T_Room order by RoomNo");
        trace.Issues = Sql("select * from T_IssueCardRecord order by rowid");
        std::vector<std::string> lines = LoggedSince(logged);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].starts_with("HTTP ")) continue;
            trace.Lines.push_back(lines[i]);
            if (lines[i] == "收到消息: ") ++i;  // the request as it came
        }
        return trace;
    }
    // Back to the same start: the tables as given, a freshly prepared card (or none).
    void Reset(const std::string& rooms, bool card) {
        Sql("delete from T_Room; delete from T_IssueCardRecord;" + rooms);
        if (card) {
            PlaceCard();
            PrepareCard();
        } else {
            Encoder([](vt::dev::MifareEncoderState& s) { s.removeCard(); });
        }
    }
    // Waits until the log holds the line (a request finishing on its own thread).
    bool WaitForLine(const std::string& line, long count = 1) {
        for (int i = 0; i < 300; ++i) {
            if (Count(Logged(), line) >= count) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void RestartApi() {
        client_.reset();
        core_.reset();
        core_ = std::make_unique<TPortelloCore>(program_, clock_.Clock());
        THttpApiSettings settings;
        settings.Address = "127.0.0.1";
        settings.Certificate = folder_ / "desk.crt";
        settings.PrivateKey = folder_ / "desk.key";
        ASSERT_TRUE(core_->HttpApi.Start(settings, {})) << core_->HttpApi.LastError();
        client_ = std::make_unique<THttpsClient>("https://127.0.0.1:" + std::to_string(core_->HttpApi.Port()),
                                                 folder_ / "desk.crt");
    }
};

// One core, two doors: for each case the XML request on the PMS port and the
// JSON request over HTTPS start from the same tables and the same card, and
// leave byte for byte the same card, the same rows and the same log lines.
TEST_F(JsonApiTest, EqualRequestsLeaveEqualCardsRowsAndLogLines) {
    StartApi();
    struct Case {
        const char* name;
        bool native;            // UseNativeDoorlockDb
        bool copy;
        std::string rooms;      // T_Room before
        bool card;              // a card on the encoder
        int status;             // of the JSON answer
    };
    const Case cases[] = {
        {"new card", true, false, "", true, 201},
        {"new card for a known room", true, false, "insert into T_Room values('000308','2008-03-01 12:00:00');", true, 201},
        {"copy card of a stay", true, true, "insert into T_Room values('000308','2008-03-14 18:20:00');", true, 201},
        {"copy card of an unknown room", true, true, "", true, 201},
        {"times as requested, less and plus the delays", false, false, "", true, 201},
        {"no card on the encoder", true, false, "", false, 409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core_->SysOption.UseNativeDoorlockDb = c.native;
        pms::TIssueCardFields stay = Stay();
        stay.IsCopy = c.copy;

        Reset(c.rooms, c.card);
        std::size_t logged = Logged().size();
        pms::TReply xml = Send(pms::IssueCardRequest(stay));
        ASSERT_TRUE(xml.Answered);
        Trace byXml = TraceSince(logged);

        Reset(c.rooms, c.card);
        logged = Logged().size();
        THttpAnswer answer = Call("POST", c.copy ? "/v1/keys/copies" : "/v1/keys", pmsToken_, StayJson());
        EXPECT_EQ(answer.Status, c.status) << answer.Body;
        Trace byJson = TraceSince(logged);

        EXPECT_EQ(byJson.Card, byXml.Card);
        EXPECT_EQ(byJson.Rooms, byXml.Rooms);
        EXPECT_EQ(byJson.Issues, byXml.Issues);
        EXPECT_EQ(byJson.Lines, byXml.Lines);
        EXPECT_FALSE(byJson.Issues.empty());
        if (c.card) {
            EXPECT_NE(xml.Response.find("<CardNo>" + std::to_string(kCardIdentity + 8) + "<"), std::string::npos);
            EXPECT_EQ(json::parse(answer.Body)["CardNo"], kCardIdentity + 8);
        }
    }
}

// A PMS-style client issues, reads and erases over one kept-alive connection;
// the rows and the room's stay come back; the log names the token, never shows it.
TEST_F(JsonApiTest, IssueReadAndEraseOverOneConnection) {
    StartApi();
    const int64_t cardNo = kCardIdentity + 8;
    THttpAnswer issued = Call("POST", "/v1/keys", pmsToken_, StayJson(), {"Idempotency-Key: stay-1"});
    ASSERT_EQ(issued.Status, 201) << issued.Body;
    EXPECT_EQ(issued.Header("content-type"), "application/json");
    EXPECT_EQ(json::parse(issued.Body),
              (json{{"ResultCode", "200"}, {"ResultMessage", "发卡成功"}, {"CardNo", cardNo}, {"RoomKey", "000308"},
                    {"IsCopy", false}, {"ValidFrom", "2008-03-15T13:32:30"}, {"ValidTo", "2008-03-17T12:15:00"}}));

    THttpAnswer read = Call("GET", "/v1/card", deskToken_);
    ASSERT_EQ(read.Status, 200) << read.Body;
    EXPECT_EQ(json::parse(read.Body)["Card"],
              (json{{"Kind", 4}, {"KindName", "guest"}, {"RoomNo", 8}, {"IsCopy", false},
                    {"ValidFrom", "2008-03-15T13:32:00"}, {"ValidTo", "2008-03-17T12:15:00"}}));
    EXPECT_EQ(json::parse(read.Body)["CardNo"], cardNo);

    json rows = json::parse(Call("GET", "/v1/issues?since=2008-03-15T00:00:00", readToken_).Body);
    ASSERT_EQ(rows["Issues"].size(), 1u);
    EXPECT_EQ(rows["Issues"][0]["CardNo"], std::to_string(cardNo));
    EXPECT_EQ(rows["Issues"][0]["GuestName"], "张三");
    EXPECT_EQ(json::parse(Call("GET", "/v1/issues?since=2008-03-16T00:00:00", readToken_).Body)["Issues"].size(), 0u);
    json stay = json::parse(Call("GET", "/v1/rooms/000308/stay", deskToken_).Body);
    EXPECT_EQ(stay["LastCheckInTime"], "2008-03-15T13:32:30");
    EXPECT_EQ(stay["Keys"].size(), 1u);
    EXPECT_EQ(json::parse(Call("GET", "/v1/rooms/009999/stay", deskToken_).Body)["LastCheckInTime"], nullptr);

    THttpAnswer erased = Call("DELETE", "/v1/card", pmsToken_, "", {"Idempotency-Key: erase-1"});
    EXPECT_EQ(erased.Status, 200) << erased.Body;
    EXPECT_EQ(json::parse(Call("GET", "/v1/card", pmsToken_).Body)["Card"],
              (json{{"Kind", 20}, {"KindName", "empty"}}));
    json health = json::parse(Call("GET", "/v1/health", readToken_).Body);
    EXPECT_EQ(health["Token"], (json{{"Name", "reports"}, {"Role", "read"}}));
    EXPECT_EQ(health["Store"]["Reachable"], true);
    EXPECT_EQ(client_->ConnectionsOpened(), 1);

    const std::vector<std::string> logged = Logged();
    EXPECT_EQ(Count(logged, "HTTP 127.0.0.1 pms POST /v1/keys 201"), 1);
    EXPECT_EQ(Count(logged, "HTTP 127.0.0.1 desk-1 GET /v1/card 200"), 1);
    EXPECT_EQ(Count(logged, "HTTP 127.0.0.1 pms DELETE /v1/card 200"), 1);
    const std::string text = ReadFile(LogFile());
    for (const std::string& token : {pmsToken_, deskToken_, readToken_})
        EXPECT_EQ(text.find(token.substr(16)), std::string::npos) << "a token's secret in the log";
}

// Every refusal is application/problem+json with its stable type; a field at
// fault is named; nothing reaches the card or the store.
TEST_F(JsonApiTest, RefusalsAreProblemsWithStableTypes) {
    StartApi();
    auto before = EncoderState().card->chip.memory();
    const std::string stay = StayJson();
    const std::string tooBig(THttpServer::MaxBodyBytes + 1, ' ');
    struct Case {
        const char* name;
        std::string method, path, token, body;
        std::vector<std::string> headers;
        long status;
        std::string type, field;
    };
    const std::string p = "urn:portello:problem:";
    const Case cases[] = {
        {"no token", "POST", "/v1/keys", "", stay, {}, 401, p + "unauthorized", ""},
        {"a token nobody made", "GET", "/v1/health", "pt_000000000000_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "", {}, 401, p + "unauthorized", ""},
        {"a read token for a key", "POST", "/v1/keys", readToken_, stay, {}, 403, p + "forbidden", ""},
        {"a pms token for the rows", "GET", "/v1/issues?since=2008-03-15T00:00:00", pmsToken_, "", {}, 403, p + "forbidden", ""},
        {"malformed JSON", "POST", "/v1/keys", pmsToken_, "{\"RoomNo\": \"08\",", {}, 400, p + "malformed-json", ""},
        {"not an object", "POST", "/v1/keys", pmsToken_, "[1, 2]", {}, 400, p + "malformed-json", ""},
        {"an unknown field", "POST", "/v1/keys", pmsToken_, With(stay, "Floor", "3"), {}, 400, p + "bad-request", "Floor"},
        {"a field twice", "POST", "/v1/keys", pmsToken_, "{\"RoomNo\":\"08\",\"RoomNo\":\"09\"}", {}, 400, p + "bad-request", "RoomNo"},
        {"a missing field", "POST", "/v1/keys", pmsToken_, "{\"BuildingCode\":\"00\"}", {}, 400, p + "bad-request", "FloorCode"},
        {"a room that is no number", "POST", "/v1/keys", pmsToken_, With(stay, "RoomNo", "A12"), {}, 400, p + "bad-request", "RoomNo"},
        {"a name too long", "POST", "/v1/keys", pmsToken_, With(stay, "GuestName", std::string(101, 'x')), {}, 400, p + "bad-request", "GuestName"},
        {"an hour 25", "POST", "/v1/keys", pmsToken_, With(stay, "CheckOutTime", "2008-03-17T25:00:00"), {}, 400, p + "bad-request", "CheckOutTime"},
        {"a check-out before the check-in", "POST", "/v1/keys", pmsToken_, With(stay, "CheckOutTime", "2008-03-14T12:00:00"), {}, 400, p + "bad-request", "CheckOutTime"},
        {"a number for a text", "POST", "/v1/keys", pmsToken_, With(stay, "FloorCode", 3), {}, 400, p + "bad-request", "FloorCode"},
        {"a control character", "POST", "/v1/keys", pmsToken_, With(stay, "GuestName", "a\nb"), {}, 400, p + "bad-request", "GuestName"},
        {"a body over 16 KiB", "POST", "/v1/keys", pmsToken_, tooBig, {}, 413, p + "body-too-large", ""},
        {"another media type", "POST", "/v1/keys", pmsToken_, stay, {"Content-Type: text/plain"}, 415, p + "unsupported-media-type", ""},
        {"an Idempotency-Key with a blank", "POST", "/v1/keys", pmsToken_, stay, {"Idempotency-Key: a b"}, 400, p + "bad-request", "Idempotency-Key"},
        {"an unknown parameter", "GET", "/v1/issues?since=2008-03-15T00:00:00&room=1", deskToken_, "", {}, 400, p + "bad-request", "room"},
        {"rows without since", "GET", "/v1/issues", deskToken_, "", {}, 400, p + "bad-request", "since"},
        {"an unknown resource", "GET", "/v1/keys/1", deskToken_, "", {}, 404, p + "not-found", ""},
        {"a method the resource lacks", "PUT", "/v1/card", deskToken_, "", {}, 405, p + "method-not-allowed", ""},
        {"erase with a body", "DELETE", "/v1/card", pmsToken_, "{\"RoomNo\":\"08\"}", {}, 400, p + "bad-request", "RoomNo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> headers = c.headers;
        THttpAnswer answer = Call(c.method, c.path, c.token, c.body, headers);
        ASSERT_EQ(answer.Error, CURLE_OK);
        EXPECT_EQ(answer.Status, c.status) << answer.Body;
        EXPECT_EQ(answer.Header("content-type"), "application/problem+json");
        EXPECT_EQ(ProblemType(answer), c.type) << answer.Body;
        json body = json::parse(answer.Body, nullptr, false);
        EXPECT_EQ(body.value("status", 0), c.status);
        EXPECT_EQ(body.value("field", ""), c.field);
    }
    EXPECT_EQ(EncoderState().card->chip.memory(), before);
    EXPECT_TRUE(Sql("select * from T_IssueCardRecord").empty());
    EXPECT_EQ(Count(Logged(), "执行操作->"), 0) << "no refused request reached the door-lock handling";

    // The card's own failures, by the library's result.
    Encoder([](vt::dev::MifareEncoderState& s) { s.removeCard(); });
    THttpAnswer noCard = Call("GET", "/v1/card", pmsToken_);
    EXPECT_EQ(noCard.Status, 409);
    EXPECT_EQ(ProblemType(noCard), p + "no-card");
    EXPECT_EQ(json::parse(noCard.Body)["ResultMessage"], "读卡失败");
    EXPECT_EQ(json::parse(noCard.Body)["LibraryResult"], VT_CARD_PLACE);
}

// The PMS sends a key request and its connection drops before the answer; the
// card is cut and the row written all the same. The retry with the same key gets
// the first answer again — also after a restart of Portello — and the card is
// not cut again; the same key with another body is refused.
TEST_F(JsonApiTest, DroppedAnswerThenRetryCutsNoSecondCard) {
    StartApi();
    const std::string issued = "发卡成功,卡号为:," + std::to_string(kCardIdentity + 8);
    {
        // The request waits for the request lock while the client gives up.
        std::unique_lock busy(RequestLock());
        THttpAnswer dropped = client_->Send("POST", "/v1/keys", StayJson(),
                                            {"Authorization: Bearer " + pmsToken_, "Content-Type: application/json",
                                             "Idempotency-Key: 7d1c3f0e-retry"},
                                            1000);
        EXPECT_EQ(dropped.Error, CURLE_OPERATION_TIMEDOUT);
    }
    ASSERT_TRUE(WaitForLine("HTTP 127.0.0.1 pms POST /v1/keys 201"));
    EXPECT_EQ(Count(Logged(), issued), 1);
    ASSERT_EQ(Sql("select count(*) from T_IssueCardRecord"), (Rows{{"1"}}));

    auto retry = [&](const std::string& body) {
        return Call("POST", "/v1/keys", pmsToken_, body, {"Idempotency-Key: 7d1c3f0e-retry"});
    };
    THttpAnswer again = retry(StayJson());
    EXPECT_EQ(again.Status, 201);
    EXPECT_EQ(again.Header("idempotent-replayed"), "true");
    EXPECT_EQ(json::parse(again.Body)["CardNo"], kCardIdentity + 8);
    // Another body, even one that differs only in the guest's name: refused.
    THttpAnswer other = retry(StayJson(false));
    EXPECT_EQ(other.Status, 422);
    EXPECT_EQ(ProblemType(other), "urn:portello:problem:idempotency-key-reused");
    // The same body written otherwise (members in another order) is the same request.
    json reordered = json::parse(StayJson());
    EXPECT_EQ(retry(reordered.dump(2)).Status, 201);

    RestartApi();
    THttpAnswer afterRestart = retry(StayJson());
    EXPECT_EQ(afterRestart.Status, 201);
    EXPECT_EQ(afterRestart.Header("idempotent-replayed"), "true");
    EXPECT_EQ(afterRestart.Body, again.Body);
    // The same key of another token is another key.
    EXPECT_EQ(Call("POST", "/v1/keys", deskToken_, StayJson(), {"Idempotency-Key: 7d1c3f0e-retry"})
                  .Header("idempotent-replayed"),
              std::nullopt);

    EXPECT_EQ(Count(Logged(), issued), 2) << "once for the pms token's key, once for the desk's";
    // The first answer and three replays, which the log tells apart.
    EXPECT_EQ(Count(Logged(), "HTTP 127.0.0.1 pms POST /v1/keys 201"), 1);
    EXPECT_EQ(Count(Logged(), "HTTP 127.0.0.1 pms POST /v1/keys 201 replayed"), 3);
    EXPECT_EQ(Sql("select count(*) from T_IssueCardRecord"), (Rows{{"2"}}));
    EXPECT_EQ(Sql("select count(*) from T_IdempotencyKey"), (Rows{{"2"}}));
}

// Ten failed authentications from one address shut it out for the rest of the
// minute, good token or not.
TEST_F(JsonApiTest, FailedAuthenticationsAreRateLimited) {
    StartApi();
    for (int i = 0; i < TFailedAuthentications::MaxFailures; ++i)
        ASSERT_EQ(Call("GET", "/v1/health", pmsToken_.substr(0, 20) + "wrong").Status, 401);
    THttpAnswer refused = Call("GET", "/v1/health", pmsToken_);
    EXPECT_EQ(refused.Status, 429);
    EXPECT_EQ(ProblemType(refused), "urn:portello:problem:too-many-failed-authentications");
    ASSERT_TRUE(refused.Header("retry-after"));
    EXPECT_GT(std::stoi(*refused.Header("retry-after")), 0);
}

// What the listener refuses itself: a peer outside AllowedClients (before TLS), a
// chunked body that grows past the limit, plain HTTP off loopback.
TEST_F(JsonApiTest, ListenerRefusals) {
    StartApi(TAllowedClients::Parse("10.9.8.7"));
    EXPECT_NE(Call("GET", "/v1/openapi.json", "").Error, CURLE_OK);
    EXPECT_EQ(Count(Logged(), "HTTP 127.0.0.1 - GET /v1/openapi.json 200"), 0);

    RestartApi();
    EXPECT_EQ(Call("GET", "/v1/openapi.json", "").Status, 200);
    const std::string tooBig(THttpServer::MaxBodyBytes + 100, ' ');
    THttpAnswer chunked = Call("POST", "/v1/keys", pmsToken_, tooBig, {"Transfer-Encoding: chunked"});
    EXPECT_NE(chunked.Error, CURLE_OK) << chunked.Status;

    THttpServer plain([](const THttpRequest&) { return THttpResponse{204, "", "", {}}; });
    EXPECT_FALSE(plain.Start({"0.0.0.0", 0, "", "", {}}));
    EXPECT_NE(plain.LastError().find("loopback"), std::string::npos) << plain.LastError();
    ASSERT_TRUE(plain.Start({"127.0.0.1", 0, "", "", {}})) << plain.LastError();
    THttpsClient http("http://127.0.0.1:" + std::to_string(plain.Port()));
    EXPECT_EQ(http.Send("GET", "/").Status, 204);
    THttpServer badKey([](const THttpRequest&) { return THttpResponse{}; });
    EXPECT_FALSE(badKey.Start({"127.0.0.1", 0, ReadFile(folder_ / "desk.crt"), "not a key", {}}));
}

}  // namespace
}  // namespace portello::test

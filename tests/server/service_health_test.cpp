// How a running Portello tells how it does, and how --check finds out: the
// start lines say only what is true (the encoder answered a read or did not),
// the figures count today's cards and failures, a failed card operation is one
// warning naming the request and the result, the published status reaches a
// check run as a process of its own, and the check fails on each broken item.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "app/HealthCheckUnit.h"
#include "app/ServiceStatusUnit.h"
#include "app/StartLinesUnit.h"
#include "PortelloOnWorkstation.h"
#include "store/StoreOutbox.h"

namespace portello::test {
namespace {

std::string Lines(const std::vector<TStartLine>& lines) {
    std::string text;
    for (const TStartLine& line : lines) text += "<" + std::to_string(static_cast<int>(line.Priority)) + ">" + line.Text + "\n";
    return text;
}

class ServiceHealth : public PortelloOnWorkstation {
protected:
    void SetUp() override {
        PortelloOnWorkstation::SetUp();
        ::setenv("VANTREL_SITE_FILE", (folder_ / "site.ini").c_str(), 1);
        ::setenv("VANTREL_DEVICES_FILE", (folder_ / "devices.ini").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VANTREL_SITE_FILE");
        ::unsetenv("VANTREL_DEVICES_FILE");
        PortelloOnWorkstation::TearDown();
    }
    // The status line once the listener has let go of the connections of the
    // requests answered (it closes one a moment after its response).
    std::string SettledLine(const TServiceStatus& status) {
        for (int i = 0; i < 500 && core_->TCPServer.Figures().Held > 0; ++i) std::this_thread::sleep_for(10ms);
        return status.Line();
    }
    int Check(std::string& out) {
        std::ostringstream lines;
        int status = RunHealthCheck(program_, ProcessEnvironment(), lines);
        out = lines.str();
        return status;
    }
};

TEST_F(ServiceHealth, StartLinesSayWhetherTheEncoderAnsweredNeverThatASessionIsOpen) {
    StartCore();
    std::string said = Lines(StartLines(*core_, ProcessEnvironment()));
    EXPECT_NE(said.find("<6>settings read from " + (program_ / "Option.ini").string() + "; lock system settings " +
                        (program_ / "Zarimo.ini").string() + " (Mifare Classic cards, encoder on port 1)"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("<6>the encoder answers\n"), std::string::npos) << said;
    EXPECT_NE(said.find("<6>record store " + (program_ / "Client.db").string() + " open"), std::string::npos) << said;
    EXPECT_NE(said.find("<4>the site constants are the built-in defaults"), std::string::npos) << said;
    EXPECT_NE(said.find("<4>" + (program_ / "Option.ini").string() + ": [SysOption] AllowedClients is empty"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("session open"), std::string::npos) << said;

    // The encoder taken away: the same start says so, as a warning.
    core_.reset();
    Encoder([](vt::dev::MifareEncoderState& s) { s.port = 0; });
    StartCore();
    said = Lines(StartLines(*core_, ProcessEnvironment()));
    EXPECT_NE(said.find("<4>the encoder does not answer: 无法连接发卡器，请检查连线和端口 (rlMakeCardMachineConn)"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("requests taken from every address"), std::string::npos) << said;
}

TEST_F(ServiceHealth, AZarimoIniTheLibraryRefusesIsASettingsFault) {
    WriteFile(program_ / "Zarimo.ini", "[Config]\nLockType=9\n");
    StartCore();
    std::optional<TSettingsFault> fault = EncoderSessionFault(*core_);
    ASSERT_TRUE(fault);
    EXPECT_EQ(std::string(fault->what()),
              (program_ / "Zarimo.ini").string() + " is refused by the encoder library: 参数无效 (rlParameterInvalid)");
}

TEST_F(ServiceHealth, FiguresCountTodaysCardsAndFailuresAndEachFailureIsOneWarning) {
    StartWithPreparedCard();
    std::vector<std::string> warnings;
    core_->Doorlock.CardFailureReport = [&](const std::string& line) { warnings.push_back(line); };
    TServiceStatus status;
    AddCoreFigures(status, *core_);
    EXPECT_EQ(SettledLine(status), "cards issued today 0, failures today 0, outbox 0, rows held in memory 0, "
                                   "record store up, encoder not asked yet, connections held 0, connections shed 0");
    ASSERT_NE(Issue().find("<ResultCode>200</ResultCode>"), std::string::npos);
    Encoder([](vt::dev::MifareEncoderState& s) { s.card.reset(); });
    EXPECT_EQ(Issue(), kIssueFailedResponse);
    EXPECT_EQ(SettledLine(status), "cards issued today 1, failures today 1, outbox 0, rows held in memory 0, "
                                   "record store up, encoder answers, connections held 0, connections shed 0");
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "IssueCard for room 08 failed: 发卡器上没有卡，请放好卡片 (rlCardPlace)"});
}

TEST_F(ServiceHealth, ThePublishedStatusRoundTripsAndNamesItsProcess) {
    TServiceStatus status;
    status.Add("cards issued today", [] { return std::string("3"); });
    status.Add("encoder", [] { return std::string("does not answer: line\nbreak"); });
    const fs::path file = folder_ / "portello.status";
    ASSERT_TRUE(status.Publish(file));
    std::optional<TPublishedStatus> read = ReadPublishedStatus(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Pid, ::getpid());
    EXPECT_TRUE(ProcessRuns(read->Pid));
    EXPECT_EQ(FiguresLine(read->Figures), "cards issued today 3, encoder does not answer: line\\nbreak");
    EXPECT_FALSE(ReadPublishedStatus(folder_ / "none"));
}

TEST_F(ServiceHealth, TheCheckPassesOnAHealthyInstallation) {
    WriteFile(program_ / "Outbox.dat", "");
    std::string out;
    EXPECT_EQ(Check(out), 0) << out;
    EXPECT_NE(out.find("settings: ok, read from " + (program_ / "Option.ini").string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("server: not running\n"), std::string::npos) << out;
    EXPECT_NE(out.find("record store: ok, opens (" + (program_ / "Client.db").string() + ")\n"), std::string::npos) << out;
    EXPECT_NE(out.find("encoder: ok, answers (Mifare Classic cards, encoder on port 1)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("outbox: ok, no rows waiting\n"), std::string::npos) << out;
    // The check read the card, and wrote nothing into the folder.
    EXPECT_FALSE(fs::exists(program_ / "portello.status"));
}

TEST_F(ServiceHealth, TheCheckFailsOnEachBrokenItem) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string line;
    };
    const Case cases[] = {
        {"Zarimo.ini missing", [&] { fs::remove(program_ / "Zarimo.ini"); },
         "settings: FAILED, " + (program_ / "Option.ini").string() + ": [DoorlockOption] ConfigFilePath names"},
        {"no database", [&] { fs::remove(program_ / "Client.db"); }, "record store: FAILED, does not open ("},
        {"no encoder", [&] { Encoder([](vt::dev::MifareEncoderState& s) { s.port = 0; }); },
         "encoder: FAILED, does not answer (Mifare Classic cards, encoder on port 1): 无法连接发卡器"},
        {"rows waiting",
         [&] {
             TStoreOutbox outbox(program_ / "Outbox.dat");
             outbox.Load();
             for (const char* room : {"000101", "000102"}) {
                 TStoreWork work;
                 work.Room = TRoomChange{TRoomChange::TKind::Set, room, At(2008, 3, 15, 13, 0)};
                 outbox.Append({TStoreOutbox::NewKey(), work});
             }
         },
         "outbox: FAILED, 2 rows wait for the record store"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        fs::remove_all(folder_.Path());
        SetUp();
        c.arrange();
        std::string out;
        EXPECT_EQ(Check(out), 1) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << out;  // one line per item, whatever failed
    }
}

TEST_F(ServiceHealth, WhileAServerRunsTheCheckTakesItsWordForTheEncoder) {
    StartWithPreparedCard();
    TServiceStatus status;
    AddCoreFigures(status, *core_);
    ASSERT_NE(Issue().find("<ResultCode>200</ResultCode>"), std::string::npos);
    SettledLine(status);
    ASSERT_TRUE(status.Publish(program_ / TServiceStatus::StatusFileName));
    // Taken away since: the check does not ask the encoder itself while a server serves.
    Encoder([](vt::dev::MifareEncoderState& s) { s.port = 0; });
    std::string out;
    EXPECT_EQ(Check(out), 0) << out;
    EXPECT_NE(out.find("server: running (pid " + std::to_string(::getpid()) +
                       "), cards issued today 1, failures today 0, outbox 0, rows held in memory 0, record store up, "
                       "encoder answers, connections held 0, connections shed 0\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("encoder: ok, answers (at the server's last operation)"), std::string::npos) << out;
}

}  // namespace
}  // namespace portello::test

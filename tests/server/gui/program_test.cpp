// The portello program itself, started without a window in a program folder of
// its own: it listens on the configured port, says so on standard error (the
// journal of a service), ends cleanly on SIGTERM and SIGINT — answering the
// request it is working on first —, survives SIGHUP, and ends with status 1
// when its port or its folder cannot be used.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "PmsClient.h"
#include "ServerTestSupport.h"
#include "store/OutboxFormat.h"

namespace {

int FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::AnyIPv4)) return 0;
    return probe.serverPort();
}

bool Accepts(int port) {
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    return client.waitForConnected(1000);
}

// A portello process on a program folder whose Option.ini names a free port.
class PortelloProgram {
public:
    PortelloProgram() : port(FreePort()) {
        std::ofstream(folder.filePath(QStringLiteral("Option.ini")).toStdString())
            << "[SysOption]\r\nDoorlockPortNo=" << port << "\r\n";
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PORTELLO_HOME"), folder.path());
        env.insert(QStringLiteral("VANTREL_DEVICE_DIR"), devices.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    ~PortelloProgram() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    void Start() {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(PORTELLO_PROGRAM), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // Waits until the port accepts connections or the program has ended.
    bool Listening() {
        for (int i = 0; i < 200 && process.state() == QProcess::Running; ++i) {
            if (Accepts(port)) return true;
            QThread::msleep(50);
        }
        return false;
    }
    void Signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }
    // Waits for the end; answers the exit status, or -1 when it did not end normally.
    int ExitStatus() {
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit) return -1;
        return process.exitCode();
    }
    std::string Errors() {
        errors_ += process.readAllStandardError().toStdString();
        return errors_;
    }

    QTemporaryDir folder, devices;
    int port;
    QProcessEnvironment env;
    QProcess process;

private:
    std::string errors_;
};

TEST(PortelloProgramTest, EndsCleanlyOnSigtermAndSigint) {
    for (int signalNumber : {SIGTERM, SIGINT}) {
        PortelloProgram portello;
        ASSERT_NE(portello.port, 0);
        portello.Start();
        ASSERT_TRUE(portello.Listening()) << portello.Errors();
        portello.Signal(signalNumber);
        EXPECT_EQ(portello.ExitStatus(), 0) << "signal " << signalNumber;
        EXPECT_FALSE(Accepts(portello.port)) << "the listener outlived the program";
    }
}

// SIGTERM while an issue request waits for the record store (another program
// holds Client.db locked): the request is finished and answered before the
// program ends, and its row waits in the outbox.
TEST(PortelloProgramTest, SigtermAnswersTheRequestThatWaitsForTheStore) {
    namespace fs = std::filesystem;
    PortelloProgram portello;
    const fs::path folder = portello.folder.path().toStdString();
    std::ofstream(folder / "Option.ini", std::ios::app) << "[DoorlockOption]\r\nSaveDoorlockRecord=1\r\n";
    portello::test::CreateDatabase(folder / "Client.db");
    portello.Start();
    ASSERT_TRUE(portello.Listening()) << portello.Errors();
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "Client.db").c_str(), &locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    portello::pms::TReply reply;
    std::thread pms([&] {
        portello::pms::TIssueCardFields stay{"REG-1", "00", "03", "08", "张三", "2026-12-15", "14:00:00",
                                             "2026-12-17", "12:00:00", false};
        reply = portello::pms::SendRequest("127.0.0.1", portello.port, portello::pms::IssueCardRequest(stay),
                                           std::chrono::seconds(30));
    });
    // The card operation's line comes before the row is written.
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".LOG")
                for (const std::string& line : portello::test::LoggedTexts(entry.path()))
                    waiting = waiting || line.starts_with("发卡失败");
        if (!waiting) QThread::msleep(10);
    }
    EXPECT_TRUE(waiting);
    portello.Signal(SIGTERM);
    pms.join();
    EXPECT_TRUE(reply.Answered);
    EXPECT_NE(reply.Response.find("<ResultCode>500</ResultCode>"), std::string::npos) << "no encoder here";
    EXPECT_EQ(portello.ExitStatus(), 0) << portello.Errors();
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    const portello::TOutboxScan outbox = portello::ScanOutbox(portello::test::ReadFile(folder / "Outbox.dat"));
    ASSERT_EQ(outbox.Entries.size(), 1u);
    EXPECT_EQ(outbox.Entries[0].Work.Issue->RegisterId, "REG-1");
}

TEST(PortelloProgramTest, WithoutAWindowTellsTheJournalWhatItDoes) {
    PortelloProgram portello;
    portello.Start();
    ASSERT_TRUE(portello.Listening()) << portello.Errors();
    portello.Signal(SIGTERM);
    ASSERT_EQ(portello.ExitStatus(), 0);
    const std::string errors = portello.Errors();
    EXPECT_NE(errors.find(", starting without a window in " + portello.folder.path().toStdString()),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("portello: listening on port " + std::to_string(portello.port)), std::string::npos) << errors;
    EXPECT_NE(errors.find("portello: stopping on signal"), std::string::npos) << errors;
    EXPECT_NE(errors.find("portello: stopped\n"), std::string::npos) << errors;
}

TEST(PortelloProgramTest, WithoutADisplayRunsOffscreenOnItsOwn) {
    PortelloProgram portello;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) portello.env.remove(QLatin1String(name));
    portello.Start();
    EXPECT_TRUE(portello.Listening()) << portello.Errors();
    portello.Signal(SIGTERM);
    EXPECT_EQ(portello.ExitStatus(), 0) << portello.Errors();
}

TEST(PortelloProgramTest, SighupDoesNotEndIt) {
    PortelloProgram portello;
    portello.Start();
    ASSERT_TRUE(portello.Listening()) << portello.Errors();
    portello.Signal(SIGHUP);
    QThread::msleep(300);
    EXPECT_TRUE(Accepts(portello.port)) << portello.Errors();
    portello.Signal(SIGTERM);
    EXPECT_EQ(portello.ExitStatus(), 0);
}

TEST(PortelloProgramTest, APortTakenEndsItWithStatusOne) {
    PortelloProgram portello;
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::AnyIPv4, static_cast<quint16>(portello.port)));
    portello.Start();
    EXPECT_EQ(portello.ExitStatus(), 1) << portello.Errors();
    EXPECT_NE(portello.Errors().find("no listener on port " + std::to_string(portello.port)), std::string::npos)
        << portello.Errors();
}

TEST(PortelloProgramTest, AnUnusableProgramFolderEndsItWithStatusOne) {
    PortelloProgram portello;
    const QString missing = portello.folder.filePath(QStringLiteral("missing"));
    portello.env.insert(QStringLiteral("PORTELLO_HOME"), missing);
    portello.Start();
    EXPECT_EQ(portello.ExitStatus(), 1) << portello.Errors();
    EXPECT_NE(portello.Errors().find("program folder " + missing.toStdString() + " cannot be used"),
              std::string::npos)
        << portello.Errors();
}

}  // namespace

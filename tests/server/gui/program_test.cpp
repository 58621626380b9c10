// The portello program itself, started without a window in a program folder of
// its own: it listens on the configured port, says so on standard error (the
// journal of a service, with each line's priority when it is the journal's
// stream), ends cleanly on SIGTERM and SIGINT — answering the request it is
// working on first —, survives SIGHUP, ends with status 1 when its port cannot
// be opened, 73 when its folder cannot be used and 78 on a settings fault, loads
// the HTTP and PostgreSQL libraries only when its settings name them, and
// answers --help and --version without starting.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "PmsClient.h"
#include <QThread>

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
        const std::string zarimo = folder.filePath(QStringLiteral("Zarimo.ini")).toStdString();
        std::filesystem::copy_file(PORTELLO_INSTALL_DIR "/Zarimo.ini", zarimo);
        std::ofstream(folder.filePath(QStringLiteral("Option.ini")).toStdString())
            << "[DoorlockOption]\r\nConfigFilePath=" << zarimo << "\r\n[SysOption]\r\nAllowedClients=127.0.0.1\r\n"
            << "DoorlockPortNo=" << port << "\r\n";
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

    void Start(const QStringList& arguments = {}) {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(PORTELLO_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // Standard error into a file that JOURNAL_STREAM names, as the service
    // manager connects a service to the journal.
    void ToJournal() {
        journal = folder.filePath(QStringLiteral("journal")).toStdString();
        std::ofstream(journal).flush();
        struct stat info {};
        ::stat(journal.c_str(), &info);
        env.insert(QStringLiteral("JOURNAL_STREAM"), QString::fromStdString(std::to_string(info.st_dev) + ":" +
                                                                              std::to_string(info.st_ino)));
        process.setStandardErrorFile(QString::fromStdString(journal), QIODevice::Append);
    }
    std::string Journal() const {
        std::ifstream in(journal);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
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
    std::string journal;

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

// The PostgreSQL client and the HTTP library (with GnuTLS) cost every Portello
// a few MiB: they are loaded only when the settings name a PostgreSQL store or
// an HTTP port.
TEST(PortelloProgramTest, LoadsTheHttpAndPostgresqlLibrariesOnlyWhenTheSettingsNameThem) {
    auto loaded = [](PortelloProgram& portello) {
        std::ifstream maps("/proc/" + std::to_string(portello.process.processId()) + "/maps");
        std::set<std::string> names;
        for (std::string line; std::getline(maps, line);)
            for (const char* library : {"libmicrohttpd.so", "libgnutls.so", "libpq.so", "libsoci_postgresql.so"})
                if (line.find(library) != std::string::npos) names.insert(library);
        return names;
    };
    struct TCase {
        bool HttpPort;
        std::set<std::string> Expected;
    };
    for (const TCase& c : {TCase{false, {}}, TCase{true, {"libmicrohttpd.so", "libgnutls.so"}}}) {
        PortelloProgram portello;
        if (c.HttpPort)
            std::ofstream(portello.folder.filePath(QStringLiteral("Option.ini")).toStdString(), std::ios::app)
                << "[HttpApi]\r\nPort=" << FreePort() << "\r\n";
        portello.Start();
        ASSERT_TRUE(portello.Listening()) << portello.Errors();
        EXPECT_EQ(loaded(portello), c.Expected) << "HTTP port set: " << c.HttpPort << "\n" << portello.Errors();
        portello.Signal(SIGTERM);
        EXPECT_EQ(portello.ExitStatus(), 0) << portello.Errors();
    }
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

TEST(PortelloProgramTest, AnUnusableProgramFolderEndsItWithStatus73) {
    PortelloProgram portello;
    const QString missing = portello.folder.filePath(QStringLiteral("missing"));
    portello.env.insert(QStringLiteral("PORTELLO_HOME"), missing);
    portello.Start();
    EXPECT_EQ(portello.ExitStatus(), 73) << portello.Errors();
    EXPECT_NE(portello.Errors().find("program folder " + missing.toStdString() + " cannot be used"),
              std::string::npos)
        << portello.Errors();
}

TEST(PortelloProgramTest, HelpAndVersionAnswerWithoutStartingAnything) {
    for (const char* argument : {"--help", "--version"}) {
        PortelloProgram portello;
        portello.Start({QString::fromLatin1(argument)});
        EXPECT_EQ(portello.ExitStatus(), 0) << argument;
        const QString out = QString::fromUtf8(portello.process.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(QStringLiteral("portello")) || out.contains(QStringLiteral("--check"))) << out.toStdString();
        EXPECT_FALSE(Accepts(portello.port)) << argument;
        // Nothing written into the folder (no log).
        EXPECT_EQ(QDir(portello.folder.path()).entryList(QDir::Files).size(), 2) << argument;
    }
    PortelloProgram portello;
    portello.Start({QStringLiteral("--listen")});
    EXPECT_EQ(portello.ExitStatus(), 2);
}

TEST(PortelloProgramTest, ASettingsFaultEndsTheStartWithStatus78AndOneErrorLine) {
    PortelloProgram portello;
    QFile::remove(portello.folder.filePath(QStringLiteral("Zarimo.ini")));
    portello.ToJournal();
    portello.Start();
    EXPECT_EQ(portello.ExitStatus(), 78);
    const std::string zarimo = portello.folder.filePath(QStringLiteral("Zarimo.ini")).toStdString();
    EXPECT_EQ(portello.Journal(), "<3>" + portello.folder.filePath(QStringLiteral("Option.ini")).toStdString() +
                                      ": [DoorlockOption] ConfigFilePath names " + zarimo + ", which is missing\n");
    EXPECT_FALSE(Accepts(portello.port));
}

TEST(PortelloProgramTest, WithoutPortelloHomeItNeverWritesBesideTheProgram) {
    PortelloProgram portello;
    QTemporaryDir home;
    portello.env.remove(QStringLiteral("PORTELLO_HOME"));
    portello.env.remove(QStringLiteral("XDG_STATE_HOME"));
    portello.env.insert(QStringLiteral("HOME"), home.path());
    const QDir beside = QFileInfo(QStringLiteral(PORTELLO_PROGRAM)).dir();
    const QStringList logsBefore = beside.entryList({QStringLiteral("*.LOG")}, QDir::Files);
    portello.Start();
    // The user's state folder, made, and empty: no Option.ini there yet.
    EXPECT_EQ(portello.ExitStatus(), 78);
    const QString state = home.filePath(QStringLiteral(".local/state/portello"));
    EXPECT_TRUE(QFileInfo(state).isDir());
    EXPECT_NE(portello.Errors().find(state.toStdString() + "/Option.ini is missing"), std::string::npos)
        << portello.Errors();
    EXPECT_EQ(beside.entryList({QStringLiteral("*.LOG")}, QDir::Files), logsBefore);
}

TEST(PortelloProgramTest, EveryJournalLineCarriesItsPriority) {
    PortelloProgram portello;  // no encoder attached in its device folder
    portello.ToJournal();
    portello.Start();
    ASSERT_TRUE(portello.Listening()) << portello.Journal();
    {
        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(portello.port));
        ASSERT_TRUE(client.waitForConnected(5000));
        const std::string request = portello::pms::ReadCardRequest();
        client.write(QByteArray(request.data(), static_cast<int>(request.size())).append('\0'));
        client.waitForBytesWritten(5000);
        while (client.state() == QAbstractSocket::ConnectedState && client.waitForReadyRead(5000)) client.readAll();
    }
    portello.Signal(SIGTERM);
    ASSERT_EQ(portello.ExitStatus(), 0) << portello.Journal();
    const std::string journal = portello.Journal();
    std::istringstream lines(journal);
    static const std::regex priority("<[346]>[^<].*");
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, priority)) << line;
    for (const char* said :
         {"<6>version ", "<6>settings read from ", "<4>the encoder does not answer: ",
          "<4>the site constants are the built-in defaults", "<6>requests taken from 127.0.0.1\n",
          "<6>listening on port ", "<4>ReadCard failed: ", "<6>stopping on signal", "<6>stopped\n"})
        EXPECT_NE(journal.find(said), std::string::npos) << said << "\n" << journal;
    // No toolkit noise, no claim of a session that nothing opened.
    for (const char* unsaid : {"propagateSizeHints", "XDG_RUNTIME_DIR", "session open"})
        EXPECT_EQ(journal.find(unsaid), std::string::npos) << unsaid << "\n" << journal;
}

}  // namespace

// The portello program itself, started without a window in a program folder of
// its own: it listens on the configured port, says so on standard error (the
// journal of a service), ends cleanly on SIGTERM and SIGINT, survives SIGHUP,
// and ends with status 1 when its port or its folder cannot be used.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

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

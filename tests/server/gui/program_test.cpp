// The portello program itself, started offscreen in a prepared program folder:
// it listens on the configured port and ends cleanly on SIGTERM and SIGINT.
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

TEST(PortelloProgramTest, EndsCleanlyOnSigtermAndSigint) {
    for (int signalNumber : {SIGTERM, SIGINT}) {
        QTemporaryDir folder, devices;
        ASSERT_TRUE(folder.isValid() && devices.isValid());
        const int port = FreePort();
        ASSERT_NE(port, 0);
        std::ofstream(folder.filePath(QStringLiteral("Option.ini")).toStdString())
            << "[SysOption]\r\nDoorlockPortNo=" << port << "\r\n";

        QProcess portello;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PORTELLO_HOME"), folder.path());
        env.insert(QStringLiteral("VANTREL_DEVICE_DIR"), devices.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        portello.setProcessEnvironment(env);
        portello.start(QStringLiteral(PORTELLO_PROGRAM), {});
        ASSERT_TRUE(portello.waitForStarted(10000));

        bool listening = false;
        for (int i = 0; i < 200 && !listening && portello.state() == QProcess::Running; ++i) {
            listening = Accepts(port);
            if (!listening) QThread::msleep(50);
        }
        ASSERT_TRUE(listening) << portello.readAllStandardError().toStdString();

        ::kill(static_cast<pid_t>(portello.processId()), signalNumber);
        ASSERT_TRUE(portello.waitForFinished(10000)) << "signal " << signalNumber;
        EXPECT_EQ(portello.exitStatus(), QProcess::NormalExit) << "signal " << signalNumber;
        EXPECT_EQ(portello.exitCode(), 0);
        EXPECT_FALSE(Accepts(port)) << "the listener outlived the program";
    }
}

}  // namespace

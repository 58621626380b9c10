// The fixture of Portello's end-to-end and fault tests: the real core in a fresh
// program folder, listening over TCP, with the Mifare encoder of the simulated
// workstation behind the lock adapter; and the faults themselves — a second
// process holding the database locked, file permissions that bind root as well,
// a size limit for files, and the checks that the log holds only whole lines.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/InterfaceModeUnit.h"
#include "PmsClient.h"
#include "app/PortelloCoreUnit.h"
#include "ServerTestSupport.h"
#include "simulated/mifare/mifare_encoder_state.h"
#include "posix/file_descriptor.h"
#include "vantrel.h"

extern char** environ;

namespace portello::test {

using namespace std::chrono_literals;
using Rows = std::vector<std::vector<std::string>>;

// The serial of the card on the simulated encoder: identity words 92, 145, 14, 167.
inline constexpr vt::dev::MifareUid kCardUid = {0x5C, 0x91, 0x0E, 0xA7};
inline constexpr int64_t kCardIdentity = 167000000 + 14 * 10000 + 145 * 100 + 92;

inline std::string DoorResponse(const std::string& code, const std::string& message, int64_t cardNo) {
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" + message +
           "</ResultMessage><CardNo>" + std::to_string(cardNo) + "</CardNo></DoorResponse>";
}
inline std::string IssuedResponse(int64_t cardNo) { return DoorResponse("200", "发卡成功", cardNo); }
inline const std::string kIssueFailedResponse = DoorResponse("500", "发卡失败", 0);

// What the encoder library reads back from the card on the encoder.
struct CardOnEncoder {
    vt_result result;
    int16_t kind, room;
    std::vector<int16_t> start, end;  // yy mm dd hh nn
};

inline CardOnEncoder ReadBackCard() {
    int16_t cardId[8] = {}, areaNo[1] = {}, areaList1[4] = {}, areaList2[4] = {}, rooms[12] = {}, copyFlag[1] = {},
            kind[1] = {}, aux[4] = {}, reserved[8] = {}, start[6] = {}, end[6] = {};
    vt_result result =
        ::ReadCard(cardId, reserved, areaNo, areaList1, areaList2, rooms, copyFlag, kind, aux, start, end);
    return {result, kind[0], rooms[0], {start, start + 5}, {end, end + 5}};
}

// Log lines are whole: every line of the file ends with CR LF, starts with its
// "yyyy-mm-dd hh:nn:ss " stamp (or continues a logged request document), and
// carries no second stamp — which is what a line cut short and followed by the
// next one would look like.
inline ::testing::AssertionResult LogLinesWhole(const fs::path& file) {
    std::string text = ReadFile(file);
    if (!text.empty() && !text.ends_with("\r\n")) return ::testing::AssertionFailure() << "the log ends in mid-line";
    static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
    for (const std::string& line : FileLines(file)) {
        bool stamped = line.size() >= 20 && std::regex_match(line.substr(0, 20), stamp);
        if (!stamped && !line.starts_with("<"))
            return ::testing::AssertionFailure() << "a line without its stamp: " << line;
        if (std::regex_search(line.substr(stamped ? 20 : 0), stamp))
            return ::testing::AssertionFailure() << "two lines run together: " << line;
    }
    return ::testing::AssertionSuccess();
}

// Root passes every permission check through CAP_DAC_OVERRIDE. Dropping it from
// the effective set (capabilities belong to the thread; threads started
// afterwards inherit them) makes a read-only file or folder refuse root as it
// refuses anybody, so these faults behave the same under root and non-root.
class FilePermissionsBindRoot {
public:
    FilePermissionsBindRoot() { Set(false); }
    ~FilePermissionsBindRoot() { Set(true); }
    FilePermissionsBindRoot(const FilePermissionsBindRoot&) = delete;
    FilePermissionsBindRoot& operator=(const FilePermissionsBindRoot&) = delete;

private:
    static void Set(bool restore) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0) return;
        // Both: DAC_READ_SEARCH alone would still let root read any file.
        const unsigned bit = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        if (restore)
            data[0].effective |= data[0].permitted & bit;
        else
            data[0].effective &= ~bit;
        ::syscall(SYS_capset, &header, data);
    }
};

// Limits the size of every file this process writes (RLIMIT_FSIZE); a write
// that would pass the limit is cut short there and the next one fails, as on a
// disk that has just filled up. SIGXFSZ, which would end the process, is ignored
// while the limit stands.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

// Another program holding the database: the sqlite3 shell in a process of its
// own, inside an exclusive transaction (no other connection may read or write)
// until Release or the end of the object.
class DatabaseLockedByAnotherProcess {
public:
    explicit DatabaseLockedByAnotherProcess(const fs::path& database) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        vt::FileDescriptor inRead(ends[0]);
        input_.Reset(ends[1]);
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        output_.Reset(ends[0]);
        vt::FileDescriptor outWrite(ends[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inRead.Get(), 0);
        posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
        std::string path = database.string();
        char* argv[] = {const_cast<char*>("sqlite3"), const_cast<char*>("-batch"), path.data(), nullptr};
        int rc = ::posix_spawnp(&pid_, "sqlite3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start the sqlite3 shell");
        // The shell prints the word only once the exclusive lock is taken.
        Send("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
        std::string answer;
        char c;
        while (answer.find("locked\n") == std::string::npos && ::read(output_.Get(), &c, 1) == 1) answer += c;
        if (answer.find("locked\n") == std::string::npos) throw std::runtime_error("the shell could not lock the database");
    }
    ~DatabaseLockedByAnotherProcess() { Release(); }
    DatabaseLockedByAnotherProcess(const DatabaseLockedByAnotherProcess&) = delete;
    DatabaseLockedByAnotherProcess& operator=(const DatabaseLockedByAnotherProcess&) = delete;

    // Ends the transaction and the shell; the lock is gone when this returns.
    void Release() {
        if (pid_ <= 0) return;
        Send("ROLLBACK;\n.quit\n");
        input_.Reset();
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    void Send(const std::string& text) {
        if (::write(input_.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("the sqlite3 shell does not listen");
    }

    pid_t pid_ = -1;
    vt::FileDescriptor input_, output_;
};

// Portello's core as the program starts it, in a program folder prepared like an
// installation (Mifare encoder on COM1 of the simulated workstation, both record
// settings on, delays 30 and 15 minutes), serving PMS requests over TCP; a
// prepared card lies on the encoder.
class PortelloOnWorkstation : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VANTREL_DEVICE_DIR", (folder_ / "devices").c_str(), 1);
        ::setenv("VANTREL_BACKEND", "simulated", 1);
        PrepareProgramFolder(program_);
        fs::copy_file(InstallFile("Zarimo.ini"), program_ / "Zarimo.ini");
        WriteFile(program_ / "Option.ini",
                  "[DoorlockOption]\r\nConfigFilePath=" + (program_ / "Zarimo.ini").string() +
                      "\r\nDelayMinutes=30\r\nDelayMinutes2=15\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n");
        Encoder([](vt::dev::MifareEncoderState& s) { s.port = 1; });
        PlaceCard();
        clock_.Now = At(2008, 3, 15, 14, 2, 30);
    }
    void TearDown() override {
        core_.reset();
        ::unsetenv("VANTREL_DEVICE_DIR");
    }

    // retryEvery: the store's retry; RetryByHand leaves it to the test (after the
    // first connection, which StartCore waits for).
    void StartCore(std::chrono::milliseconds retryEvery = std::chrono::seconds(TPortelloCore::OutboxRetrySeconds)) {
        core_ = std::make_unique<TPortelloCore>(program_, clock_.Clock(), TVantrelExports{}, retryEvery);
        InterfaceMode = DoorlockInterface;
        ASSERT_TRUE(core_->TCPServer.Start(0)) << core_->TCPServer.LastError();
        for (int i = 0; i < 500 && !core_->Store.IsOpen() && !core_->Store.Down(); ++i)
            std::this_thread::sleep_for(10ms);
    }
    static constexpr std::chrono::milliseconds RetryByHand = std::chrono::hours(1);
    // A factory card, prepared for this system the way the lock-management
    // software prepares cards (needs the encoder session: after StartCore).
    void PlaceCard() {
        Encoder([](vt::dev::MifareEncoderState& s) { s.placeCard(vt::dev::MifareClassic1K::Factory(kCardUid)); });
        prepared_ = false;
    }
    void PrepareCard() {
        int16_t prepare[11] = {1, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(M1EncryptCard_fx(prepare), VT_OK);
        prepared_ = true;
    }
    void StartWithPreparedCard() {
        StartCore();
        PrepareCard();
    }
    void Encoder(const std::function<void(vt::dev::MifareEncoderState&)>& change) {
        vt::dev::UpdateMifareEncoder(vt::dev::DeviceFolder(), [&](vt::dev::MifareEncoderState& s) {
            change(s);
            return true;
        });
    }
    vt::dev::MifareEncoderState EncoderState() { return vt::dev::ReadMifareEncoder(vt::dev::DeviceFolder()); }

    // One request; the response is written before the handler's last log line, so
    // taking the request lock afterwards waits until the request is done.
    pms::TReply Send(const std::string& request) {
        pms::TReply reply = pms::SendRequest("127.0.0.1", core_->TCPServer.Port(), request, 30s);
        std::lock_guard done(RequestLock());
        return reply;
    }
    pms::TIssueCardFields Stay() const {
        return {"REG-0001", "00", "03", "08", "张三", "2008-03-15", "14:00:00", "2008-03-17", "12:00:00", false};
    }
    pms::TIssueCardFields CopyStay() const {
        pms::TIssueCardFields copy = Stay();
        copy.IsCopy = true;
        return copy;
    }
    std::string Issue() { return Send(pms::IssueCardRequest(Stay())).Response; }

    fs::path LogFile() const { return core_->Log.FileName; }
    std::vector<std::string> Logged() { return LoggedTexts(LogFile()); }
    // The texts logged from the n-th line on (n as returned by Logged().size()).
    std::vector<std::string> LoggedSince(std::size_t n) {
        std::vector<std::string> texts = Logged();
        return {texts.begin() + static_cast<long>(std::min(n, texts.size())), texts.end()};
    }
    static long Count(const std::vector<std::string>& texts, const std::string& text) {
        return std::count(texts.begin(), texts.end(), text);
    }
    Rows Sql(const std::string& sql) { return test::Sql(program_ / "Client.db", sql); }
    Rows IssueRecords() { return Sql("select CardNo, RoomNo, IsCopy from T_IssueCardRecord order by rowid"); }

    TempFolder folder_;
    fs::path program_ = folder_ / "program";
    FakeClock clock_;
    std::unique_ptr<TPortelloCore> core_;
    bool prepared_ = false;
};

}  // namespace portello::test

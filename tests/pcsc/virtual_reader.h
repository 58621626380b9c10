// The PC/SC tests' set-up: the private pcscd that the ctest fixture
// "pcscd_virtual" starts (scripts/pcscd-virtual, in the build tree), a private
// device folder for the simulated workstation, and a card of it presented through
// the virtual reader by a thread of the test, every command it answers recorded.
// Slot 0 is the reader of port 1, slot 1 that of port 2. The virtual reader is
// called "Virtual PCD" unless a test starts pcscd again with another name
// (NameTheReader: the tests of the reader profiles), which it gives back after.
#pragma once

#include <winscard.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/device_backend.h"
#include "interfaces/mifare_format.h"
#include "session/session.h"
#include "support/scratch_dir.h"
#include "simulated/vpcd/virtual_card.h"

namespace vt::test {

inline std::string PcscdDir() { return std::string(VANTREL_BINARY_DIR) + "/tests/pcscd-virtual"; }

inline constexpr const char* kDefaultReaderName = "Virtual PCD";

// Runs scripts/pcscd-virtual ACTION on the fixture's folder; start names the
// reader (the tests of a reader going away stop pcscd and start it again: the
// client library keeps the socket path it found first, so it can reach no other
// pcscd).
inline int PcscdVirtual(const std::string& action, const std::string& readerName = kDefaultReaderName) {
    std::string command = std::string(VANTREL_SOURCE_DIR) + "/scripts/pcscd-virtual " + action + " " + PcscdDir();
    if (action == "start") command += " '" + readerName + "'";
    return std::system((command + " >/dev/null").c_str());
}

// The name of the fixture's reader now ("Virtual PCD" unless a test renamed it).
inline std::string ReaderName() {
    std::ifstream in(PcscdDir() + "/reader");
    std::string name;
    return std::getline(in, name) && !name.empty() ? name : kDefaultReaderName;
}
inline std::string ReaderOfSlot(int slot) { return ReaderName() + " 00 0" + std::to_string(slot); }

// The Mifare card of the PC/SC tests and the hotel it is prepared for: the
// sector and system password of its Zarimo.ini.
inline constexpr dev::MifareUid kMifareUid = {0x5C, 0x91, 0x0E, 0xA7};
inline constexpr uint8_t kMifareSector = 1;
inline constexpr std::array<uint8_t, 4> kSystemPassword = {0xE6, 0x94, 0x2B, 0x7D};

// The library on its hardware backend (the private pcscd) with the encoder
// session Zarimo.ini gives for Mifare cards on port 1 of that hotel.
inline void UseMifareEncoderOnHardware() {
    dev::ReplaceBackendForTesting(&dev::HardwareBackend());
    ResetSessionForTesting();
    EncoderSession& s = Session();
    s.technology = kTechMifare;
    s.port = 1;
    s.mifareSector = kMifareSector;
    s.systemPassword = kSystemPassword;
}

// Waits until pcscd shows the reader with (or without) a card.
inline bool WaitForCard(const std::string& reader, bool present,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    SCARDCONTEXT ctx;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx) != SCARD_S_SUCCESS) return false;
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool reached = false;
    while (std::chrono::steady_clock::now() < deadline) {
        LONG rc = SCardGetStatusChange(ctx, 200, &state, 1);
        if (rc != SCARD_S_SUCCESS && rc != SCARD_E_TIMEOUT) break;
        bool there = state.dwEventState & SCARD_STATE_PRESENT;
        if (there == present) {
            reached = true;
            break;
        }
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    }
    SCardReleaseContext(ctx);
    return reached;
}

// A card that answers some commands otherwise than the card it wraps: the hook
// sets the answer (nullopt: the card leaves in the middle) and returns true for
// the commands it takes over. It may also give another answer to reset.
class CardWithHook final : public dev::vpcd::VirtualCard {
public:
    using Hook = std::function<bool(const dev::vpcd::Bytes& command, std::optional<dev::vpcd::Bytes>& answer)>;
    CardWithHook(std::unique_ptr<dev::vpcd::VirtualCard> inner, Hook hook,
                 std::optional<dev::vpcd::Bytes> atr = std::nullopt)
        : inner_(std::move(inner)), hook_(std::move(hook)), atr_(std::move(atr)) {}
    bool present() override { return inner_->present(); }
    dev::vpcd::Bytes atr() override { return atr_ ? *atr_ : inner_->atr(); }
    void powerOn() override { inner_->powerOn(); }
    void powerOff() override { inner_->powerOff(); }
    std::optional<dev::vpcd::Bytes> answer(const dev::vpcd::Bytes& command) override {
        std::optional<dev::vpcd::Bytes> a;
        return hook_(command, a) ? a : inner_->answer(command);
    }

private:
    std::unique_ptr<dev::vpcd::VirtualCard> inner_;
    Hook hook_;
    std::optional<dev::vpcd::Bytes> atr_;
};

class VirtualReader : public DeviceFolderFixture {
protected:
    void SetUp() override {
        DeviceFolderFixture::SetUp();
        ::setenv("PCSCLITE_CSOCK_NAME", (PcscdDir() + "/run/pcscd/pcscd.comm").c_str(), 1);
    }
    void TearDown() override {
        withdraw();
        DeviceFolderFixture::TearDown();
    }

    // Presents the card in the slot until withdraw(); when the card lies on its
    // device, waits until pcscd shows it.
    void present(std::unique_ptr<dev::vpcd::VirtualCard> card, int slot = 0) {
        withdraw();
        card_ = std::move(card);
        slot_ = slot;
        stop_ = false;
        bool there = card_->present();
        server_ = std::thread([this] {
            dev::vpcd::ServeOptions o;
            o.poll = std::chrono::milliseconds(20);
            o.stop = &stop_;
            o.trace = &VirtualReader::record;
            o.traceContext = this;
            std::string error;
            dev::vpcd::Serve(*card_, PcscdDir() + "/slot" + std::to_string(slot_) + ".sock", o, error);
        });
        if (there) {
            ASSERT_TRUE(WaitForCard(ReaderOfSlot(slot), true)) << "pcscd does not show the card";
        }
    }

    // Ends presenting; waits until pcscd shows the reader empty.
    void withdraw() {
        if (!server_.joinable()) return;
        stop_ = true;
        server_.join();
        EXPECT_TRUE(WaitForCard(ReaderOfSlot(slot_), false)) << "pcscd still shows the card";
        card_.reset();
    }

    // The commands the card answered (or did not: it left in the middle).
    std::vector<dev::vpcd::Bytes> commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    // How many of them had this instruction byte.
    int commandsWith(uint8_t ins) {
        int n = 0;
        for (const auto& c : commands())
            if (c.size() > 1 && c[1] == ins) ++n;
        return n;
    }

private:
    static void record(void* self, const dev::vpcd::Bytes& command, const std::optional<dev::vpcd::Bytes>&) {
        auto* me = static_cast<VirtualReader*>(self);
        std::lock_guard lock(me->mutex_);
        me->commands_.push_back(command);
    }

    std::unique_ptr<dev::vpcd::VirtualCard> card_;
    int slot_ = 0;
    std::atomic<bool> stop_{false};
    std::thread server_;
    std::mutex mutex_;
    std::vector<dev::vpcd::Bytes> commands_;
};

}  // namespace vt::test

// The road of one PMS request through Portello, as the listener takes it: the
// bytes arrive on a socket, ServeConnection reads them up to the zero byte,
// decodes them, creates the handler of the interface mode and calls it under the
// request lock. Behind the handler stands Portello's core as the program starts
// it (settings, log, record store, lock adapter over the encoder library) on the
// simulated workstation: a Mifare encoder on COM1 with a card prepared for this
// hotel. The member-card and police modes get the test adapters (this program
// has no real ones).
//
// After each request the harness checks what the PMS received: nothing (the
// connection closed without a response), or exactly one zero-terminated XML
// document with the mode's root element.
#pragma once

#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "InterfaceAdapterFakes.h"
#include "app/InterfaceModeUnit.h"
#include "app/PortelloCoreUnit.h"
#include "net/TCPServerUnit.h"
#include "fuzz_support.h"
#include "simulated/mifare/mifare_encoder_state.h"
#include "posix/file_descriptor.h"
#include "vantrel.h"

namespace vt::fuzz {

class RequestHarness {
public:
    explicit RequestHarness(int32_t mode) : mode_(mode) {
        const std::filesystem::path program = ScratchFolder() / "program";
        const std::string prepare = std::string(PORTELLO_INSTALL_DIR "/prepare-program-folder.sh '") +
                                    program.string() + "' >/dev/null";
        if (std::system(prepare.c_str()) != 0) Fail("cannot prepare the program folder");
        // A factory card on the encoder of Zarimo.ini (COM1), prepared below the
        // way the lock-management software prepares cards for this hotel.
        dev::UpdateMifareEncoder(dev::DeviceFolder(), [](dev::MifareEncoderState& s) {
            s.port = 1;
            s.placeCard(dev::MifareClassic1K::Factory({0x5C, 0x91, 0x0E, 0xA7}));
            return true;
        });
        core_ = std::make_unique<portello::TPortelloCore>(program, [] { return Now(); });
        int16_t prepareCard[11] = {1, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0};
        if (M1EncryptCard_fx(prepareCard) != VT_OK) Fail("cannot prepare the card on the encoder");
        portello::InterfaceMode = mode;
        core_->Context.Member = &member_;
        core_->Context.Police = &police_;
    }

    // Serves one connection that sends these bytes and then half-closes; answers
    // what the peer received.
    std::string Serve(std::string_view bytes) {
        KeepScratchSmall();
        police_.Waiting = {portello::test::SampleGuest()};
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) Fail("socketpair");
        vt::FileDescriptor server(pair[0]), peer(pair[1]);
        // More than the listener ever reads (it stops past MaxRequestBytes), and
        // little enough to fit the socket's buffer without a writer thread.
        bytes = bytes.substr(0, std::min(bytes.size(), kMaxSent));
        if (!bytes.empty() && ::send(peer.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
                                  static_cast<ssize_t>(bytes.size()))
            Fail("cannot send the request");
        ::shutdown(peer.Get(), SHUT_WR);
        {
            portello::TSocketConnection connection(server.Get());
            try {
                portello::ServeConnection(connection, mode_, core_->Context);
            } catch (...) {
                // The listener ends the connection silently, as here.
            }
        }
        server.Reset();
        std::string received;
        char chunk[4096];
        for (ssize_t n; (n = ::recv(peer.Get(), chunk, sizeof chunk, 0)) > 0;) received.append(chunk, n);
        return received;
    }

    // Checks the response rule; answers the root of the response (empty when the
    // connection closed without one).
    pugi::xml_node CheckResponse(const std::string& received, const char* rootName) {
        document_.reset();
        if (received.empty()) return {};
        Require(received.back() == '\0', "the response does not end with a zero byte");
        const std::string_view text(received.data(), received.size() - 1);
        Require(text.find('\0') == std::string_view::npos, "more than one response, or a zero byte inside it");
        // Whitespace-only values are values too (XML keeps character data).
        pugi::xml_parse_result parsed =
            document_.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata);
        Require(parsed, "the response is not well-formed XML");
        pugi::xml_node root = document_.document_element();
        Require(std::string_view(root.name()) == rootName, "the response has another root element");
        return root;
    }

    portello::test::FakeMember& Member() { return member_; }

private:
    static constexpr std::size_t kMaxSent = portello::MaxRequestBytes + 4096;
    static constexpr int kRunsBetweenCleanUps = 2000;

    static portello::TDateTime Now() {
        return *portello::EncodeDateTime({2008, 3, 15, 14, 2, 30});
    }

    // The log and the record store grow with every request; a long run keeps them
    // small (the log is opened per line, so emptying it in between is safe).
    void KeepScratchSmall() {
        if (++runs_ % kRunsBetweenCleanUps != 0) return;
        std::error_code ignored;
        std::filesystem::resize_file(core_->Log.FileName, 0, ignored);
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(core_->Store.DatabaseFileName.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            sqlite3_exec(db, "delete from T_IssueCardRecord; delete from T_Room;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    int32_t mode_;
    std::unique_ptr<portello::TPortelloCore> core_;
    portello::test::FakeMember member_;
    portello::test::FakePolice police_;
    pugi::xml_document document_;
    long runs_ = 0;
};

}  // namespace vt::fuzz

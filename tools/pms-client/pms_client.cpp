// pms-client: sends one door-lock request to Portello, as the hotel's PMS would,
// and prints the response.
//
//   pms-client [--host HOST] [--port PORT] issue ROOM CHECK-IN CHECK-OUT
//              [--copy] [--guest NAME] [--register ID] [--building CODE] [--floor CODE]
//   pms-client [--host HOST] [--port PORT] read
//   pms-client [--host HOST] [--port PORT] erase
//
// CHECK-IN and CHECK-OUT are "yyyy-mm-ddThh:mm" (or with seconds, or with a blank
// instead of the T). Exit status: 0 result code 200, 1 result code 500, 2 wrong
// usage, 3 the server cannot be reached, 4 no response (the server closed the
// connection).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "PmsClient.h"
#include "cli/command_line.h"

namespace {

using portello::pms::TIssueCardFields;

constexpr int kNoResponse = 4;
constexpr int kUnreachable = 3;

// "2026-12-15T14:00" → date "2026-12-15", time "14:00:00".
bool SplitDateTime(const std::string& text, std::string& date, std::string& time) {
    std::size_t sep = text.find_first_of("T ");
    if (sep == std::string::npos) return false;
    date = text.substr(0, sep);
    time = text.substr(sep + 1);
    if (std::count(time.begin(), time.end(), ':') == 1) time += ":00";
    return !date.empty() && !time.empty();
}

// A check-in or check-out argument.
CLI::Validator DateTime() {
    return CLI::Validator(
        [](const std::string& text) {
            std::string date, time;
            return SplitDateTime(text, date, time) ? std::string()
                                                   : "\"" + text + "\" is not a time yyyy-mm-ddThh:mm[:ss]";
        },
        "", "date and time");
}

// Sends the request and prints the response; answers the exit status.
int Send(const std::string& host, int port, const std::string& request) {
    try {
        portello::pms::TReply reply = portello::pms::SendRequest(host, port, request);
        if (!reply.Answered) {
            std::cerr << "pms-client: the server closed the connection without a response\n";
            return kNoResponse;
        }
        std::cout << reply.Response << "\n";
        return reply.Response.find("<ResultCode>200</ResultCode>") != std::string::npos ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "pms-client: " << e.what() << "\n";
        return kUnreachable;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 8886;
    TIssueCardFields fields;
    fields.BuildingCode = "00";
    fields.FloorCode = "00";
    fields.RegisterId = "PMS-CLI";
    std::string checkIn, checkOut;

    auto app = vt::cli::MakeApp("pms-client", "Sends one door-lock request to Portello, as the hotel's PMS would, and\n"
                                              "prints the response.");
    app->footer("Exit status: 0 result code 200, 1 result code 500, 2 wrong usage, 3 the server\n"
                "cannot be reached, 4 no response (the server closed the connection).");
    app->require_subcommand(1);
    app->fallthrough();  // --host and --port also after the request
    vt::cli::AddHelpWord(app.get());
    app->add_option("--host", host, "the server's address (default 127.0.0.1)");
    app->add_option("--port", port, "the server's port (default 8886)")->check(vt::cli::TcpPort());

    CLI::App* issue = app->add_subcommand("issue", "issue a guest card for a room");
    vt::cli::SetAction(issue, [&] {
        SplitDateTime(checkIn, fields.CheckInDate, fields.CheckInTime);  // both checked by their validators
        SplitDateTime(checkOut, fields.CheckOutDate, fields.CheckOutTime);
        return Send(host, port, portello::pms::IssueCardRequest(fields));
    });
    issue->add_option("ROOM", fields.RoomNo, "the room number")->required();
    issue->add_option("CHECK-IN", checkIn, "yyyy-mm-ddThh:mm[:ss], e.g. 2026-12-15T14:00")->required()->check(DateTime());
    issue->add_option("CHECK-OUT", checkOut, "yyyy-mm-ddThh:mm[:ss], e.g. 2026-12-17T12:00")->required()->check(DateTime());
    issue->add_flag("--copy", fields.IsCopy, "a further card for the same stay");
    issue->add_option("--guest", fields.GuestName, "the guest's name");
    issue->add_option("--register", fields.RegisterId, "the registration ID (default PMS-CLI)");
    issue->add_option("--building", fields.BuildingCode, "the building code (default 00)");
    issue->add_option("--floor", fields.FloorCode, "the floor code (default 00)");

    vt::cli::SetAction(app->add_subcommand("read", "read the card on the encoder"),
                       [&] { return Send(host, port, portello::pms::ReadCardRequest()); });
    vt::cli::SetAction(app->add_subcommand("erase", "erase the card on the encoder"),
                       [&] { return Send(host, port, portello::pms::EraseCardRequest()); });
    return vt::cli::Run(*app, argc, argv);
}

// pms-client: sends one door-lock request to Portello, as the hotel's PMS would,
// and prints the response.
//
//   pms-client [--host HOST] [--port PORT] issue ROOM CHECK-IN CHECK-OUT
//              [--copy] [--guest NAME] [--register ID] [--building CODE] [--floor CODE]
//   pms-client [--host HOST] [--port PORT] read
//   pms-client [--host HOST] [--port PORT] erase
//
// CHECK-IN and CHECK-OUT are "yyyy-mm-ddThh:mm" (or with seconds, or with a blank
// instead of the T). Exit status: 0 result code 200, 1 result code 500, 2 no
// response (the server closed the connection), 3 the server cannot be reached,
// 64 wrong usage.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "PmsClient.h"

namespace {

using portello::pms::TIssueCardFields;

int Usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "pms-client: " << problem << "\n";
    std::cerr << "usage: pms-client [--host HOST] [--port PORT] issue ROOM CHECK-IN CHECK-OUT\n"
                 "                  [--copy] [--guest NAME] [--register ID] [--building CODE] [--floor CODE]\n"
                 "       pms-client [--host HOST] [--port PORT] read\n"
                 "       pms-client [--host HOST] [--port PORT] erase\n"
                 "CHECK-IN, CHECK-OUT: yyyy-mm-ddThh:mm[:ss], e.g. 2026-12-15T14:00\n";
    return 64;
}

// "2026-12-15T14:00" → date "2026-12-15", time "14:00:00".
bool SplitDateTime(const std::string& text, std::string& date, std::string& time) {
    std::size_t sep = text.find_first_of("T ");
    if (sep == std::string::npos) return false;
    date = text.substr(0, sep);
    time = text.substr(sep + 1);
    if (std::count(time.begin(), time.end(), ':') == 1) time += ":00";
    return !date.empty() && !time.empty();
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 8886;
    TIssueCardFields fields;
    fields.BuildingCode = "00";
    fields.FloorCode = "00";
    fields.RegisterId = "PMS-CLI";
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        try {
            if (arg == "--host") host = value();
            else if (arg == "--port") port = std::stoi(value());
            else if (arg == "--copy") fields.IsCopy = true;
            else if (arg == "--guest") fields.GuestName = value();
            else if (arg == "--register") fields.RegisterId = value();
            else if (arg == "--building") fields.BuildingCode = value();
            else if (arg == "--floor") fields.FloorCode = value();
            else if (arg == "--help" || arg == "-h") return Usage("");
            else if (arg.starts_with("--")) return Usage("unknown option " + arg);
            else words.push_back(arg);
        } catch (const std::exception& e) {
            return Usage(e.what());
        }
    }
    if (words.empty()) return Usage("no request given");

    std::string request;
    if (words[0] == "issue") {
        if (words.size() != 4) return Usage("issue needs ROOM CHECK-IN CHECK-OUT");
        fields.RoomNo = words[1];
        if (!SplitDateTime(words[2], fields.CheckInDate, fields.CheckInTime) ||
            !SplitDateTime(words[3], fields.CheckOutDate, fields.CheckOutTime))
            return Usage("dates are written yyyy-mm-ddThh:mm");
        request = portello::pms::IssueCardRequest(fields);
    } else if (words[0] == "read" && words.size() == 1) {
        request = portello::pms::ReadCardRequest();
    } else if (words[0] == "erase" && words.size() == 1) {
        request = portello::pms::EraseCardRequest();
    } else {
        return Usage("unknown request " + words[0]);
    }

    try {
        portello::pms::TReply reply = portello::pms::SendRequest(host, port, request);
        if (!reply.Answered) {
            std::cerr << "pms-client: the server closed the connection without a response\n";
            return 2;
        }
        std::cout << reply.Response << "\n";
        return reply.Response.find("<ResultCode>200</ResultCode>") != std::string::npos ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "pms-client: " << e.what() << "\n";
        return 3;
    }
}

#include "hardware/pcsc/reader_for_port.h"

#include <algorithm>
#include <cstdlib>

#include "hardware/pcsc/pcsc_session.h"
#include "hardware/pcsc/reader_profiles.h"

namespace vt::dev::pcsc {

std::string ReaderVariable(int port) { return "VANTREL_PCSC_PORT" + std::to_string(port); }

std::optional<std::string> ReaderForPort(const std::vector<std::string>& readers, int port) {
    if (const char* named = std::getenv(ReaderVariable(port).c_str()); named && *named) {
        if (std::find(readers.begin(), readers.end(), named) == readers.end()) return std::nullopt;
        return std::string(named);
    }
    if (port < 1 || static_cast<std::size_t>(port) > readers.size()) return std::nullopt;
    return readers[static_cast<std::size_t>(port) - 1];
}

std::optional<std::string> FindReader(const Context& context, int port) {
    LONG rc = SCARD_S_SUCCESS;
    auto readers = context.readers(rc);
    if (rc != SCARD_S_SUCCESS) return std::nullopt;
    return ReaderForPort(readers, port);
}

std::string DescribeReaderPorts() {
    Context context;
    LONG rc = SCARD_S_SUCCESS;
    std::vector<std::string> readers = context.readers(rc);
    if (rc == SCARD_E_NO_SERVICE || rc == SCARD_E_SERVICE_STOPPED) return "pcscd is not running";
    if (rc != SCARD_S_SUCCESS && rc != SCARD_E_NO_READERS_AVAILABLE)
        return std::string("pcscd answers ") + pcsc_stringify_error(rc);
    // The ports the readers fill, and any port a variable names a reader for.
    constexpr int kNamedPortsLooked = 16;
    std::string out;
    for (int port = 1; port <= std::max<int>(static_cast<int>(readers.size()), kNamedPortsLooked); ++port) {
        const char* named = std::getenv(ReaderVariable(port).c_str());
        bool isNamed = named && *named;
        if (!isNamed && static_cast<std::size_t>(port) > readers.size()) continue;
        std::optional<std::string> reader = ReaderForPort(readers, port);
        out += (out.empty() ? "" : ", ") + std::string("port ") + std::to_string(port) + ": " +
               (reader ? *reader + ", profile " + DescribeProfileChoice(ProfileForReader(*reader))
                       : std::string(named) + " (not plugged in)");
    }
    return out.empty() ? "pcscd lists no reader" : out;
}

}  // namespace vt::dev::pcsc

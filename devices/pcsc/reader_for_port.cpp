#include "pcsc/reader_for_port.h"

#include <algorithm>
#include <cstdlib>

#include "pcsc/pcsc_session.h"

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

}  // namespace vt::dev::pcsc

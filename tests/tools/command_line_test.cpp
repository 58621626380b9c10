// Every tool follows the same command-line conventions: usage on standard output
// with status 0 for --help, the project's version for --version, and for a usage
// error status 2 with a message on standard error that names the argument. So do
// Portello and Demora, before any window or listener exists.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/project_version.h"
#include "support/scratch_dir.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

struct Case {
    std::string tool;  // below the build folder
    std::string args;
    int status;
    std::string out;  // standard output contains this ("" = anything)
    std::string err;  // standard error contains this ("" = nothing may be there)
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.tool << " " << c.args; }

const std::string kVtsim = "tools/vtsim/vtsim";
const std::string kLocklog = "tools/locklog/locklog";
const std::string kProbe = "tools/vantrel-probe/vantrel-probe";
const std::string kPmsClient = "tools/pms-client/pms-client";
const std::string kLoad = "tools/portello-load/portello-load";
const std::string kSoak = "tools/portello-soak/portello-soak";
// The two window programs answer the same way, without opening a window.
const std::string kPortello = "server/portello";
const std::string kDemora = "demo/demora";
const std::string kVersion = VANTREL_VERSION;

class ToolCommandLine : public vt::test::DeviceFolderFixture, public ::testing::WithParamInterface<Case> {
protected:
    Outcome run(const Case& c) const {
        const auto errFile = scratch_.path() / "stderr";
        const std::string command = std::string(VANTREL_BINARY_DIR) + "/" + c.tool + " " + c.args + " 2>" + errFile.string();
        Outcome r;
        FILE* p = ::popen(command.c_str(), "r");
        if (!p) return r;
        char chunk[512];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) r.out.append(chunk, n);
        int status = ::pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ostringstream err;
        err << std::ifstream(errFile).rdbuf();
        r.err = err.str();
        return r;
    }
};

TEST_P(ToolCommandLine, AnswersAsTheConventionsSay) {
    const Case& c = GetParam();
    Outcome r = run(c);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    if (c.err.empty())
        EXPECT_EQ(r.err, "");
    else
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
}

std::vector<Case> cases() {
    std::vector<Case> all = {
        // help and version
        {kVtsim, "--help", 0, "Usage: vtsim [OPTIONS] SUBCOMMAND", ""},
        {kVtsim, "help", 0, "Usage: vtsim [OPTIONS] SUBCOMMAND", ""},
        {kVtsim, "-h", 0, "mifare ", ""},
        {kVtsim, "--version", 0, "vtsim " + kVersion + "\n", ""},
        {kVtsim, "mifare --help", 0, "Usage: vtsim mifare [OPTIONS] SUBCOMMAND", ""},
        {kVtsim, "mifare help", 0, "Usage: vtsim mifare [OPTIONS] SUBCOMMAND", ""},
        {kVtsim, "mifare put --help", 0, "foreign", ""},
        {kVtsim, "mifare fault help", 0, "flip-bit", ""},
        {kVtsim, "locklog help", 0, "The text form", ""},
        // usage errors: status 2, the argument named, the allowed values given
        {kVtsim, "", 2, "", "a command is needed: bridge, collector"},
        {kVtsim, "frobnicate", 2, "", "unknown command \"frobnicate\""},
        {kVtsim, "mifare", 2, "", "vtsim mifare: a command is needed: status, attach"},
        {kVtsim, "--frobnicate", 2, "", "--frobnicate"},
        {kVtsim, "mifare attach", 2, "", "PORT is required"},
        {kVtsim, "mifare attach 0", 2, "", "PORT: \"0\" is not a port (1..255"},
        {kVtsim, "mifare put weird", 2, "", "KIND: weird not in {factory,prepared,blank,foreign}"},
        {kVtsim, "mifare put prepared 0102", 2, "", "UID: \"0102\" is not a UID of 8 hexadecimal digits"},
        {kVtsim, "mifare put prepared --sector=16", 2, "", "--sector: \"16\" is not a whole number from 0 to 15"},
        {kVtsim, "mifare put prepared --sector", 2, "", "--sector"},
        {kVtsim, "mifare fault flip-bit 5", 2, "", "BIT is required"},
        {kVtsim, "mifare fault clear everything", 2, "", "NAME: everything not in {all,no-card,"},
        {kVtsim, "mifare decode --sector 1 --ini /dev/null", 2, "", "--sector excludes --ini"},
        {kVtsim, "mifare status extra", 2, "", "extra"},
        {kVtsim, "contact put blank 0C4F", 2, "", "ID: \"0C4F\" is not an identity of 6 hexadecimal digits"},
        {kVtsim, "collector fault refuse 0", 2, "", "N: \"0\" is not a whole number from 1 to"},
        {kVtsim, "bridge attach Dev 3 --vid 12345", 2, "", "--vid: \"12345\" is not a hexadecimal number up to ffff"},
        {kVtsim, "bridge detach", 2, "", "give a serial number or --all"},
        {kVtsim, "locklog write log.txt --onto floppy", 2, "", "--onto: floppy not in {collector,24c64,at88rf256,mifare}"},
        {kVtsim, "m1eeprom show A3", 2, "", "DEVICE: \"A3\": devices are A2, A4, ... AE"},
        // both option forms, and device nodes for ports
        {kVtsim, "mifare put prepared --sector=2", 0, "prepared card 5C910EA7 put on the encoder (record sector 2)", ""},
        {kVtsim, "mifare put prepared --sector 2", 0, "(record sector 2)", ""},
        {kVtsim, "mifare attach /dev/ttyUSB0", 0, "Mifare encoder attached on port 100 (/dev/ttyUSB0)", ""},
        {kVtsim, "collector attach --no-bridge", 0, "collector attached on port 100 (/dev/ttyUSB0)\n", ""},
    // locklog
        {kLocklog, "--help", 0, "Usage: locklog [OPTIONS] SUBCOMMAND", ""},
        {kLocklog, "help", 0, "set-clock", ""},
        {kLocklog, "read --help", 0, "--csv", ""},
        {kLocklog, "--version", 0, "locklog " + kVersion + "\n", ""},
        {kLocklog, "", 2, "", "locklog: a command is needed: read, set-clock"},
        {kLocklog, "read --frobnicate", 2, "", "--frobnicate"},
        {kLocklog, "set-clock --time=2007-05-22", 2, "", "--time: \"2007-05-22\" is not a time yyyy-mm-dd hh:mm:ss"},
        // vantrel-probe
        {kProbe, "--help", 0, "Usage: vantrel-probe [OPTIONS]", ""},
        {kProbe, "--version", 0, "vantrel-probe " + kVersion + "\n", ""},
        {kProbe, "--port 0", 2, "", "--port: \"0\" is not a whole number from 1 to 255"},
        {kProbe, "--frobnicate", 2, "", "--frobnicate"},
    };
#ifdef VANTREL_PORTELLO_TOOLS
    const std::vector<Case> portelloTools = {
        {kPmsClient, "--help", 0, "Usage: pms-client [OPTIONS] SUBCOMMAND", ""},
        {kPmsClient, "issue --help", 0, "CHECK-OUT", ""},
        {kPmsClient, "--version", 0, "pms-client " + kVersion + "\n", ""},
        {kPmsClient, "", 2, "", "a command is needed: issue, read, erase"},
        {kPmsClient, "issue 101 2026-12-15 2026-12-17T12:00", 2, "",
         "CHECK-IN: \"2026-12-15\" is not a time yyyy-mm-ddThh:mm[:ss]"},
        {kPmsClient, "read --port 0", 2, "", "--port: \"0\" is not a whole number from 1 to 65535"},
        // --opt=value, and the server's options after the request: the port is used
        {kPmsClient, "read --port=1", 3, "", "127.0.0.1:1"},
        {kLoad, "--help", 0, "--no-store", ""},
        {kLoad, "--version", 0, "portello-load " + kVersion + "\n", ""},
        {kLoad, "--type=write", 2, "", "--type: write not in {read,issue,erase}"},
        {kLoad, "--clients 0", 2, "", "--clients: \"0\" is not a whole number of at least 1"},
        {kLoad, "--host 10.0.0.1", 2, "", "--host requires --port"},
        {kLoad, "--help", 0, "a measurement aid", ""},
        {kLoad, "--compare --baseline", 2, "", "--baseline excludes --compare"},
        {kLoad, "--rounds 3", 2, "", "--rounds requires --compare"},
        {kLoad, "--stub-encoder --port 8886", 2, "", "--port excludes --stub-encoder"},
        {kLoad, "--record-store 'postgresql: dbname=x' --port 8886", 2, "", "--port excludes --record-store"},
        {kLoad, "--compare --type read", 2, "", "--type: --baseline and --compare measure IssueCard"},
        {kLoad, "--baseline --no-store", 2, "", "--no-store: the baseline is made of store writes"},
        {kSoak, "--help", 0, "--kills", ""},
        {kSoak, "--version", 0, "portello-soak " + kVersion + "\n", ""},
        {kSoak, "--rooms 9001", 2, "", "--rooms: \"9001\" is not a whole number from 1 to 9000"},
        {kSoak, "--seconds", 2, "", "--seconds"},
        {kPortello, "--help", 0, "--check", ""},
        {kPortello, "-h", 0, "Usage: portello [OPTIONS]", ""},
        {kPortello, "--version", 0, "portello " + kVersion + "\n", ""},
        {kPortello, "--listen 9000", 2, "", "portello: error: The following arguments were not expected"},
        {kDemora, "--help", 0, "Usage: demora [OPTIONS]", ""},
        {kDemora, "--version", 0, "demora " + kVersion + "\n", ""},
        {kDemora, "--frobnicate", 2, "", "--frobnicate"},
    };
    all.insert(all.end(), portelloTools.begin(), portelloTools.end());
#endif
    return all;
}

INSTANTIATE_TEST_SUITE_P(EveryTool, ToolCommandLine, ::testing::ValuesIn(cases()));

}  // namespace

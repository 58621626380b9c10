// The INI module under the readers of the three settings files: Portello's
// Option.ini (TOption, TSysOption), the lock-management software's Zarimo.ini
// (read by EncodeInit) and the result texts of Db/EncodeMsg.ini. The same bytes
// serve as each file in turn. Also checks that setting a key in any text leaves
// it readable with the value set.
#include <array>
#include <cstdint>
#include <string>

#include "values/Conversions.h"
#include "settings/OptionUnit.h"
#include "settings/SysOptionUnit.h"
#include "fuzz_support.h"
#include "ini/ini_file.h"
#include "result_text/result_text.h"
#include "vantrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vt::fuzz::Require;
    static const std::filesystem::path file = vt::fuzz::ScratchFolder() / "settings.ini";
    const std::string text(reinterpret_cast<const char*>(data), size);
    vt::fuzz::WriteFile(file, text);

    portello::TOption option(file);
    option.Load();
    Require(option.ConfigFilePath.size() <= 4 * 2047, "ConfigFilePath longer than its limit");

    portello::TSysOption sysOption(file);
    sysOption.Load();

    // Every lookup reads the file afresh: two codes suffice (the keys of all codes
    // are the unit tests' matter).
    for (int32_t code : {1, -static_cast<int32_t>(size % 19)}) {
        const std::string message = vt::ResultText(file, code);
        Require(message.size() <= 2047, "a result text longer than its limit");
    }

    // EncodeInit takes the path in a 256-byte buffer and leaves the port in byte 1.
    std::array<char, 256> buffer{};
    file.string().copy(buffer.data(), buffer.size() - 1);
    const vt_result init = EncodeInit(buffer.data());
    Require(init == VT_OK || init == VT_PARAMETER_INVALID, "EncodeInit answered neither 1 nor -8");

    const vt::ini::IniText ini(text);
    const vt::ini::IniText updated(ini.withValue("Config", "Sector", "7"));
    const std::string* sector = updated.find("Config", "Sector");
    Require(sector != nullptr && *sector == "7", "a key just set is not read back");
    return 0;
}

// What a start without a window tells the journal about the objects just made,
// each line with its priority and only what is true: where the settings were
// read, which backend the devices come from, whether the encoder answered a
// read, where the record store is and whether it opened, which addresses may
// send requests, and the warnings of SettingsWarnings. And the figures of the
// running server for its status (ServiceStatusUnit.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/PortelloCoreUnit.h"
#include "app/ServiceStatusUnit.h"
#include "journal/journal.h"
#include "settings/SettingsFault.h"

namespace portello {

struct TStartLine {
    vt::journal::Priority Priority;
    std::string Text;
};

// Asks the encoder (a read: TPortello::ProbeEncoder) and describes the core.
std::vector<TStartLine> StartLines(TPortelloCore& core, const TEnvironment& environment);

// The fault of an encoder session that EncodeInit refused: it reads only
// Zarimo.ini, so its refusal is a settings fault. Nothing when it opened.
std::optional<TSettingsFault> EncoderSessionFault(const TPortelloCore& core);

// "answers", "does not answer: <text> (<key>)", or "not asked yet".
std::string EncoderFigure(const TPortello& doorlock);

// Adds the core's figures: cards issued today, failures today, outbox (rows
// waiting), rows held in memory, record store (up or down), encoder.
void AddCoreFigures(TServiceStatus& status, TPortelloCore& core);

}  // namespace portello

#pragma once

#include "comm/Outcome.h"
#include "protocol/DeviceRecord.h"

#include <functional>

namespace krv {

class KRVController;

// What a front end asks of one board in a run that programs many: the same steps for the window's
// Program Several dialog and for krvctl. A reboot after programming is the driver's own reboot offer
// (UserDialogs::Question::RebootOffer), which the front end answers for the whole run.
struct ProgramSettings
{
    // A board running its firmware is switched into its boot loader first (the same operation as the Boot
    // Loader tab's switch); without it such a board is refused before anything is sent to it.
    bool switchFirst = false;
    // A board already running the loaded image (same version, same model) is left alone: Unchanged.
    bool onlyIfDifferent = false;
};

enum class ProgramStep { Switching, Programming };

// What programBoard would do with a board the scan described, before anything is sent.
enum class PlannedStep { Program, SwitchAndProgram, Skip, Refuse };

// The version the loaded image reports once the board runs it, as the scan shows versions ("3.50"), and
// whether `record` already runs it: in firmware mode, at that version, and of the image's model when the
// image names one. False when no image is loaded or the board's driver knows no image version.
bool runsLoadedImage(const KRVController& board, const DeviceRecord& record);

PlannedStep plannedStep(const KRVController& board, const DeviceRecord& record, const ProgramSettings& settings);

// Why a board in firmware mode is refused, in a few words, for the reports of both front ends.
QString firmwareModeRefusal();

// Runs `operation` (a flash or FPGA download) once the board is in its boot loader: refuses a board in
// firmware mode unless `switchFirst`, then switches it and checks that it came back in its boot loader.
// `onStep` hears each step as it starts, on the calling thread.
Outcome inBootLoaderThen(KRVController& board, const DeviceRecord& record, bool switchFirst,
                         const std::function<Outcome()>& operation,
                         const std::function<void(ProgramStep)>& onStep = {});

// Programs the loaded image into `record`'s board through its controller, as settings say.
Outcome programBoard(KRVController& board, const DeviceRecord& record, const ProgramSettings& settings,
                     const std::function<void(ProgramStep)>& onStep = {});

} // namespace krv

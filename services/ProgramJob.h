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
    // A board already running the loaded image (its version, and an image for this board) is left alone:
    // Unchanged.
    bool onlyIfDifferent = false;
};

enum class ProgramStep { Switching, Programming };

// What programBoard would do with a board the scan described, before anything is sent.
enum class PlannedStep { Program, SwitchAndProgram, Skip, Refuse };

// Whether `record` already runs the loaded image: in firmware mode, reporting the version the image reports
// once run ("3.50", as the scan shows versions), and a board the image is for (its driver's own checks). False
// when no image is loaded or the board's driver knows no image version.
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

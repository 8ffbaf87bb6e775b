/*
 * Decides how to program one board and does it. It skips a board that already runs the loaded
 * image and programs a board already in its boot loader directly. A board running its firmware is
 * switched into its boot loader first, but only when the settings allow. plannedStep predicts the
 * path that programBoard then takes, using the same checks in the same order.
 */
#include "services/ProgramJob.h"

#include "comm/KRVController.h"
#include "protocol/IdentifyPacket.h"

namespace krv {

namespace {

bool runsFirmware(const DeviceRecord& record)
{
    // Only the mode text "FW" counts as running firmware; any other mode is treated as the boot
    // loader.
    return record.mode == "FW";
}

} // namespace

bool runsLoadedImage(const KRVController& board, const DeviceRecord& record)
{
    const std::optional<quint16> version = board.loadedImageVersion();
    // With no image loaded there is nothing to compare, and a board not in firmware mode never
    // counts as running the image.
    if (!version || !runsFirmware(record))
        return false;
    // The board's own driver judges whether the image is for it (an A414 takes the A410 build, an A554 the
    // A566 one): a board it fits that runs its version runs that image.
    return record.firmware == identify::versionText(*version) && board.loadedImageRefusal().isEmpty();
}

PlannedStep plannedStep(const KRVController& board, const DeviceRecord& record, const ProgramSettings& settings)
{
    // The skip check comes before the refusal, so with onlyIfDifferent a firmware-mode board
    // already on the image is skipped even when switchFirst is off.
    if (settings.onlyIfDifferent && runsLoadedImage(board, record))
        return PlannedStep::Skip;
    if (!runsFirmware(record))
        return PlannedStep::Program;
    return settings.switchFirst ? PlannedStep::SwitchAndProgram : PlannedStep::Refuse;
}

QString firmwareModeRefusal()
{
    return QStringLiteral("the board runs its firmware, and only its boot loader takes an image");
}

Outcome inBootLoaderThen(KRVController& board, const DeviceRecord& record, bool switchFirst,
                         const std::function<Outcome()>& operation, const std::function<void(ProgramStep)>& onStep)
{
    // The step callback is optional; an empty callback is simply not called.
    auto step = [&onStep](ProgramStep reached) {
        if (onStep)
            onStep(reached);
    };
    if (runsFirmware(record)) {
        if (!switchFirst)
            return Outcome::of(Outcome::Kind::Refused, firmwareModeRefusal());
        step(ProgramStep::Switching);
        Outcome switched = board.switchToLoader();
        // A failed switch keeps the switch's own outcome kind and board state, with its message
        // prefixed.
        if (!switched.succeeded()) {
            switched.message = QStringLiteral("not switched into the boot loader: %1").arg(switched.message);
            return switched;
        }
        // A switch that reports success but leaves the board outside its boot loader is refused,
        // and the outcome carries the state the switch reported.
        if (switched.after.mode != BoardState::Mode::BootLoader) {
            Outcome outcome = Outcome::of(Outcome::Kind::Refused,
                                          QStringLiteral("the board came back running its firmware, not its boot "
                                                         "loader: nothing was programmed"));
            outcome.after = switched.after;
            return outcome;
        }
        // Stop is checked after the switch, so a stop that arrived during the switch leaves the
        // board in its boot loader without programming it.
        if (board.link().stopRequested()) {
            Outcome outcome = Outcome::of(Outcome::Kind::Stopped,
                                          QStringLiteral("stopped after the switch: the board waits in its boot "
                                                         "loader, nothing was programmed"));
            outcome.after = switched.after;
            return outcome;
        }
    }
    step(ProgramStep::Programming);
    return operation();
}

Outcome programBoard(KRVController& board, const DeviceRecord& record, const ProgramSettings& settings,
                     const std::function<void(ProgramStep)>& onStep)
{
    if (settings.onlyIfDifferent && runsLoadedImage(board, record)) {
        Outcome outcome = Outcome::of(Outcome::Kind::Unchanged,
                                      QStringLiteral("already runs %1").arg(QString::fromStdString(record.firmware)));
        // The Unchanged outcome takes its after-state from the scan record, without asking the
        // board again.
        outcome.after.mode = BoardState::Mode::Firmware;
        outcome.after.firmware = QString::fromStdString(record.firmware);
        return outcome;
    }
    return inBootLoaderThen(board, record, settings.switchFirst, [&board] { return board.programFlash(); }, onStep);
}

} // namespace krv

/*
 * Maps a board's model to its family's entry and answers, for each operation a front end offers,
 * whether that family supports it. An empty string means yes; any text is the reason to show the
 * user. The FPGA operations also consult the FPGA target table, so a family that takes FPGA files
 * can still lack the slow path for one model.
 */
#include "services/BoardAbilities.h"

#include "controllers/FpgaTargets.h"
#include "protocol/BoardFamily.h"

namespace krv {

QString whyNot(const DeviceRecord& board, BoardOperation operation)
{
    const BoardFamily& family = families::forModel(board.hardware);
    // Every listed case returns, so the final return runs only for a value outside the
    // enumerators, such as a cast integer, and then raises no objection.
    switch (operation) {
    case BoardOperation::Flash:
        return family.can(BoardFamily::FlashImage) ? QString()
                                                   : QStringLiteral("no firmware image is known for this board");
    case BoardOperation::Verify:
        return family.can(BoardFamily::VerifyFlash) ? QString()
                                                    : QStringLiteral("its boot loader cannot read its flash back");
    case BoardOperation::FastFpga:
    case BoardOperation::SlowFpga:
        if (!family.can(BoardFamily::Fpga))
            return QStringLiteral("this board takes no FPGA file");
        // The flag is true for SlowFpga and false for FastFpga, so it selects the path the
        // operation needs; an empty target code means this model has no such path.
        if (!fpgaTargetCode(board.hardware, operation == BoardOperation::SlowFpga))
            return QStringLiteral("this board has no slow FPGA path");
        return QString();
    case BoardOperation::SaveToFlash:
        return family.can(BoardFamily::SaveToFlash) ? QString()
                                                    : QStringLiteral("this board keeps no configuration to save");
    case BoardOperation::NewAddress:
        return family.can(BoardFamily::AddressChange) ? QString() : QStringLiteral("this board takes no new address");
    case BoardOperation::Configuration:
        // Configuration is judged by the family's configuration kind rather than by a capability
        // flag: any kind other than None counts as supported.
        return family.configuration != BoardFamily::Configuration::None
                   ? QString()
                   : QStringLiteral("this board keeps no configuration");
    case BoardOperation::Restart:
        return family.can(BoardFamily::Restart) ? QString() : QStringLiteral("this board cannot be restarted");
    }
    return QString();
}

} // namespace krv

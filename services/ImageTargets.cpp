#include "services/ImageTargets.h"

#include "comm/KRVController.h"
#include "controllers/CreateController.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareTags.h"
#include "protocol/BoardFamily.h"
#include "services/BoardAbilities.h"
#include "services/BoardScan.h"

namespace krv {

namespace {

// Why a board cannot be programmed whatever the image.
QString whyNotProgrammable(const DeviceRecord& board)
{
    const QString why = whyNot(board, BoardOperation::Flash);
    if (!why.isEmpty())
        return why;
    if (isOutsideAdapterSubnet(board))
        return QStringLiteral("it is outside the network of its adapter %1")
            .arg(QString::fromStdString(board.adapterIp));
    return QString();
}

// The family whose tags the image file carries; nothing when it carries none (or cannot be read). Read into
// an image of its own, so that the application's loaded image stays as it is until a driver loads the file.
std::optional<Family> imageFamily(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    FirmwareImage probe;
    if (probe.readFile(path) != FirmwareImage::ReadResult::Read)
        return std::nullopt;
    for (const image::TagSet& tags : {image::kZeltaTags, image::kMeridianixTags}) {
        if (probe.identify(tags))
            return families::forModel(probe.firmwareModel()).family;
    }
    return std::nullopt;
}

} // namespace

std::optional<DeviceRecord> imageLoaderFor(const QString& path, const QList<DeviceRecord>& boards)
{
    std::optional<DeviceRecord> firstProgrammable;
    const std::optional<Family> family = imageFamily(path);
    for (const DeviceRecord& board : boards) {
        if (!whyNotProgrammable(board).isEmpty())
            continue;
        if (family && families::forModel(board.hardware).family == *family)
            return board;
        if (!firstProgrammable)
            firstProgrammable = board;
    }
    return firstProgrammable;
}

QString whyNotLoadedImage(const DeviceRecord& board)
{
    const QString why = whyNotProgrammable(board);
    if (!why.isEmpty())
        return why;
    const FirmwareImage& image = FirmwareImage::instance();
    if (!image.isLoaded())
        return QString();
    const BoardFamily& imageFamily = families::forModel(image.firmwareModel());
    if (imageFamily.family != families::forModel(board.hardware).family)
        return QStringLiteral("the image is for %1 boards").arg(imageFamily.typeName);
    return createController(identityOf(board))->loadedImageRefusal();
}

} // namespace krv

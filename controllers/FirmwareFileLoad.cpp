/*
 * Loads a firmware image file into the application's shared FirmwareImage and reports the result
 * through the controller's signals and message boxes. loadImageFile reads the file, asks the
 * controller to identify it, stores it only on success and then publishes a description. A driver
 * whose identification goes through identifyLoadedImage blanks the description before the scan.
 */
#include "controllers/FirmwareFileLoad.h"

#include "comm/KRVController.h"
#include "firmware/FirmwareImage.h"
#include "seams/UserDialogs.h"

#include <QFileInfo>

namespace krv {

namespace {

// loadImageFile never passes Read here; it shares the NoData text.
QString readFailureText(FirmwareImage::ReadResult result)
{
    switch (result) {
    case FirmwareImage::ReadResult::OpenFailed:
        return QStringLiteral("Error opening file");
    case FirmwareImage::ReadResult::TooLarge:
        return QStringLiteral("File Size too large");
    case FirmwareImage::ReadResult::Misaligned:
        return QStringLiteral("Error: Data is not 32-bit alligned");
    case FirmwareImage::ReadResult::NoData:
    case FirmwareImage::ReadResult::Read:
        break;
    }
    return QStringLiteral("No Data Found");
}

const QString kNoFileLoaded = QStringLiteral("No File Loaded");

} // namespace

Outcome loadImageFile(KRVController& controller, const std::string& path, const QString& boardModel,
                      const ImageFileRules& rules)
{
    // Progress is reset before any work, so a failure also leaves it at zero.
    emit controller.progressValueChanged(0);

    const QString filePath = QString::fromStdString(path);
    FirmwareImage& image = FirmwareImage::instance();
    const FirmwareImage::ReadResult result = image.readFile(filePath);
    if (result != FirmwareImage::ReadResult::Read) {
        // A file that cannot be opened leaves the earlier image loaded and described. Any other failure has
        // unloaded it, so the description must stop naming it.
        if (result != FirmwareImage::ReadResult::OpenFailed)
            emit controller.firmwareInfoChanged(kNoFileLoaded);
        const QString text = readFailureText(result);
        UserDialogs::critical(nullptr, QString(), text);
        return Outcome::of(Outcome::Kind::BadInput, text);
    }

    if (!controller.identifyFirmwareImage()) {
        image.clear();
        UserDialogs::critical(nullptr, QString(), rules.invalidImageText);
        return Outcome::of(Outcome::Kind::BadInput, rules.invalidImageText);
    }
    image.store();

    QString timeStamp = image.timeStamp();
    // Example: time stamp T with date code 42 becomes "T (dcode 42)".
    if (rules.dateCodeInDescription)
        timeStamp += QStringLiteral(" (dcode %1)").arg(image.dateCode());
    // One multi-argument arg(): a revision or time stamp that holds "%1" is shown as it is.
    const QString description = QStringLiteral("%1\n%2 Bytes\nRevision: %3 - %4\nTime Stamp: %5")
                                    .arg(QFileInfo(filePath).fileName(), QString::number(image.length()),
                                         image.revision(), boardModel, timeStamp);
    emit controller.firmwareInfoChanged(description);
    return Outcome::done(description);
}

bool identifyLoadedImage(KRVController& controller, const image::TagSet& tags)
{
    // The announcement comes before the scan, so the description is blank whatever the scan finds;
    // on success, loadImageFile publishes the real description afterwards.
    emit controller.firmwareInfoChanged(kNoFileLoaded);
    return FirmwareImage::instance().identify(tags);
}

} // namespace krv

#pragma once

#include "comm/Outcome.h"
#include "firmware/FirmwareTags.h"

#include <QString>

#include <string>

namespace krv {

class KRVController;

// What differs between the drivers that load firmware image files (ZELTA, MERIDIANIX).
struct ImageFileRules
{
    QString invalidImageText;   // shown when the tags are missing
    bool dateCodeInDescription; // the description's time stamp carries " (dcode N)"
};

// loadFirmwareFile of those drivers, on the application's image (FirmwareImage::instance()): reads and
// checks `path` (UTF-8), calls controller.identifyFirmwareImage(), reports every failure in a critical box
// and describes the result through controller.firmwareInfoChanged. `boardModel` is the selected board's
// hardware model, which the description names. Done (with the description as its message) when an image is
// loaded, else BadInput.
Outcome loadImageFile(KRVController& controller, const std::string& path, const QString& boardModel,
                      const ImageFileRules& rules);

// identifyFirmwareImage of those drivers: announces "No File Loaded" and scans the image for `tags`.
bool identifyLoadedImage(KRVController& controller, const image::TagSet& tags);

} // namespace krv

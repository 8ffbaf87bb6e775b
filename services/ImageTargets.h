#pragma once

#include "protocol/DeviceRecord.h"

#include <QList>
#include <QString>

#include <optional>

namespace krv {

// Which scanned boards can take a firmware image, for a front end that programs many boards with one image.

// The board whose driver should load the image file at `path`: the first of `boards` that can be programmed
// and whose family the image's tags name. When the file names no family (unreadable, not an image), the first
// board that can be programmed, so that its driver tells the user why the file is refused. Nothing when no
// board can be programmed at all.
std::optional<DeviceRecord> imageLoaderFor(const QString& path, const QList<DeviceRecord>& boards);

// Why `board` cannot take the loaded image, in a few words for its row: its family takes no image, it is
// outside its adapter's network, the image is for another family, or its driver refuses this image (a build
// for another model, an unknown processor). Empty when it can; also empty when no image is loaded and
// nothing else stands in the way.
QString whyNotLoadedImage(const DeviceRecord& board);

} // namespace krv

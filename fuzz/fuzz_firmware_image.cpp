// Firmware image files, both families, through the drivers' own Load File: the file is read, checked,
// restored, check-summed, searched for its tags and brought back into stored form, and the numbers that
// programming takes from it (date code, version words, words, checksum) are computed as the drivers do.
//
// Input: the whole file.

#include "controllers/MERIDIANIX.h"
#include "controllers/ZELTA.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareStamp.h"
#include "protocol/DeviceRecord.h"
#include "support/FuzzEnvironment.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace krv;

struct Drivers
{
    fuzz::AnsweringDialogs dialogs;
    std::unique_ptr<ZELTA> zelta;
    std::unique_ptr<MERIDIANIX> meridianix;
};

Drivers* drivers = nullptr;

DeviceIdentity identity(const char* model)
{
    return DeviceIdentity{"127.0.0.2", "0242AC110002", model, "127.0.0.1", "3.13"};
}

// What programming reads from a loaded image; a failure here is a fault of the loader, not of the file.
void useLoadedImage()
{
    const FirmwareImage& image = FirmwareImage::instance();
    if (!image.isLoaded())
        return;
    if (image.length() % 4 != 0 || image.length() <= image::kHeaderSize || image.length() >= image::kBufferSize) {
        std::fprintf(stderr, "loaded image of %lld bytes passed the size checks\n", qlonglong(image.length()));
        std::abort();
    }
    quint32 sum = image.checksum() + image.dateCode();
    sum += image::versionWord(image.revision()) + image::hexVersionWord(image.revision());
    for (qsizetype i = 0; i <= image.wordCount(); ++i) // one past the end reads as 0
        sum += image.word(i);
    if (image.word(image.wordCount()) != 0 || image.word(-1) != 0)
        std::abort();
    volatile quint32 sink = sum;
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    fuzz::quietProcess();
    drivers = new Drivers;
    UserDialogs::install(&drivers->dialogs);
    drivers->zelta = std::make_unique<ZELTA>(identity("A410"));
    drivers->meridianix = std::make_unique<MERIDIANIX>(identity("F932"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::scratchFile(QStringLiteral("image.bin"),
                                           QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    drivers->zelta->loadFirmwareFile(path.toStdString());
    useLoadedImage();
    drivers->meridianix->loadFirmwareFile(path.toStdString());
    useLoadedImage();
    return 0;
}

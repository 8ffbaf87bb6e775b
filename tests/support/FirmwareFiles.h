#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QTemporaryDir;

namespace krv::test {

// Firmware image files made by the tests themselves.
using Texts = QList<QPair<int, QByteArray>>; // restored payload offset, bytes placed there

// A tag and its text as the firmware carries them: NUL-terminated.
QByteArray tagged(const char* tag, const char* text);

// A restored payload of `size` bytes: a filler that holds no zero (so texts end where the test puts the zero)
// and no tag, with `texts` placed at their offsets.
QByteArray restoredPayload(int size, const Texts& texts, char filler = 'x');

QByteArray storedForm(QByteArray bytes);
QByteArray restoredForm(QByteArray bytes);

// An image file: a header of 160 bytes (not zero, so that reading it as payload would show), then the payload
// in stored form.
QByteArray imageFile(const QByteArray& restored);

// A ZELTA image file of `fileSize` bytes for `model` ("PIC32++<model>" or, with `kcnc`, "KCNC++<model>"),
// revision `revision`, time stamp Mar 5 2025 (date code 64).
QByteArray zeltaImageFile(int fileSize, const char* model, const char* revision, bool kcnc = false);

// A gateway image file of `fileSize` bytes ("PIC32++F932", revision `revision`, time stamp Jan 1 2026), with
// `texts` placed in its restored payload as well.
QByteArray gatewayImageFile(int fileSize, const char* revision, const Texts& texts = {});

// Writes `contents` to `name` in `dir` and returns the path; aborts the test run when it cannot.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& contents);

} // namespace krv::test

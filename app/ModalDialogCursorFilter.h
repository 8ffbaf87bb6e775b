#pragma once

#include <QObject>

namespace krv {

// Long device operations show the wait cursor and often put up a modal box meanwhile. Installed on the
// application, this filter shows an arrow over such a box and gives the wait cursor back when it closes.
// Its only state is a mark on each dialog ("_krvArrowCursorPushed"), so several boxes keep their own.
class ModalDialogCursorFilter : public QObject
{
    Q_OBJECT

public:
    explicit ModalDialogCursorFilter(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace krv

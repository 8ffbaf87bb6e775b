/*
 * Pushes one arrow cursor over a modal dialog shown while the wait cursor is on top of the
 * override stack, and pops it when that dialog hides. A property on the dialog marks each push, so
 * each push is undone exactly once.
 */
#include "app/ModalDialogCursorFilter.h"

#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>

namespace krv {

namespace {
constexpr char kArrowPushedProperty[] = "_krvArrowCursorPushed";
}

ModalDialogCursorFilter::ModalDialogCursorFilter(QObject* parent) : QObject(parent) {}

bool ModalDialogCursorFilter::eventFilter(QObject* watched, QEvent* event)
{
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog)
        return false;

    if (event->type() == QEvent::Show) {
        const QCursor* current = QGuiApplication::overrideCursor();
        if (dialog->windowModality() != Qt::NonModal && current && current->shape() == Qt::WaitCursor &&
            !dialog->property(kArrowPushedProperty).toBool()) {
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
            dialog->setProperty(kArrowPushedProperty, true);
        }
    } else if (event->type() == QEvent::Hide) {
        // Whatever the modality or cursor is now: a mark means this dialog pushed one arrow.
        if (dialog->property(kArrowPushedProperty).toBool()) {
            dialog->setProperty(kArrowPushedProperty, false);
            QGuiApplication::restoreOverrideCursor();
        }
    }
    // No event is ever consumed: the dialog still handles its own show and hide.
    return false;
}

} // namespace krv

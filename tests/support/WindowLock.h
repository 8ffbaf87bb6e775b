#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QTabBar>
#include <QWidget>

namespace krv::test {

// Whether `window` is locked for a running operation: every control that could start one (buttons, fields,
// tables, tabs) is disabled, all but the Stop button beside the progress bar.
inline bool windowLocked(const QWidget& window)
{
    const QList<QWidget*> controls = window.findChildren<QWidget*>();
    for (const QWidget* control : controls) {
        const bool interactive =
            qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QLineEdit*>(control) ||
            qobject_cast<const QAbstractItemView*>(control) || qobject_cast<const QTabBar*>(control);
        if (interactive && control->objectName() != u"stopButton" && control->isEnabled())
            return false;
    }
    return true;
}

// Whether `window` is unlocked: the controls that are never disabled otherwise (Scan Network, Auto-Assign IP,
// Close, the tabs, Set New IP Addr) are enabled again.
inline bool windowUnlocked(const QWidget& window)
{
    for (const char* name : {"scanButton", "autoIpButton", "closeButton", "setNewIpButton"}) {
        const auto* button = window.findChild<QAbstractButton*>(QLatin1StringView(name));
        if (!button || !button->isEnabled())
            return false;
    }
    const auto* tabs = window.findChild<QTabBar*>();
    return tabs && tabs->isEnabled();
}

} // namespace krv::test

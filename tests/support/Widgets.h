#pragma once

#include <QPushButton>
#include <QWidget>

namespace krv::test {

// The push button named `name` below `parent`, or null.
inline QPushButton* buttonOf(const QWidget& parent, const char* name)
{
    return parent.findChild<QPushButton*>(QLatin1StringView(name));
}

} // namespace krv::test
